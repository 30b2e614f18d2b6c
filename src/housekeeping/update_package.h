#pragma once
// The platform's part of installing an update package: a private staging
// folder beside the install folder, unpacking with tar (an argument list,
// no shell), finding the folder that holds bin/korvantis, and swapping it in
// with two renames so that the old install stays until the new one is in
// place and comes back when the second rename fails.
//
// The install folder is a setting and may name any folder: only one that is
// missing, empty or holds an earlier install is ever replaced.
#include <QCoroTask>
#include <QString>
#include <functional>
#include <optional>

namespace korvantis {

inline constexpr const char* kUnpackFailedText = "Package unpack failed";
inline constexpr const char* kProgramNotFoundText = "Program not found in package";
// The program inside an install folder.
inline constexpr const char* kInstalledProgram = "bin/korvantis";

using RenameFunction = std::function<bool(const QString& from, const QString& to)>;

// A new private folder (mode 0700) beside `installFolder`, whose parent is
// created when missing; empty with the reason in *error when it cannot be.
QString makeStagingFolder(const QString& installFolder, QString* error);
// Whether `folder` holds an installed program: an executable bin/korvantis
// of its own (not a link).
bool holdsProgram(const QString& folder);
// Whether an update may take the place of `installFolder`: nothing is
// there, or an empty folder, or an earlier install.
bool mayReplaceInstallFolder(const QString& installFolder);
// Why an update does not replace `installFolder`, in the interface
// language.
QString installFolderRefusedText(const QString& installFolder);
// Unpacks the gzip tar archive into `folder`; none on success, else the
// failure's text.
QCoro::Task<std::optional<QString>> unpackPackage(QString archive, QString folder);
// The first folder (by name) at the top of `staging` that holds an
// executable bin/korvantis; none when there is none.
std::optional<QString> findProgramFolder(const QString& staging);
// Puts `newFolder` in the place of `installFolder`, when that may be
// replaced; none on success, else the failure's text (the old install is
// then where it was). The old install, moved aside, is left in *displaced
// (empty when there was none) for the caller to remove.
std::optional<QString> swapInstallFolder(const QString& newFolder, const QString& installFolder,
                                         const RenameFunction& rename, QString* displaced);
// Renames a file or folder; false with the reason in *error.
bool renamePath(const QString& from, const QString& to, QString* error);
// Removes a file or a whole folder; nothing when it is not there.
void removePath(const QString& path);

}  // namespace korvantis
