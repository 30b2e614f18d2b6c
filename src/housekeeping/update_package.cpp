/*
 * Carries out the file system steps of an install, from staging folder to swapped-in program. The
 * caller makes a staging folder, unpacks the archive into it, looks there for the folder with the
 * program, and passes that to swapInstallFolder, which hands back the displaced install for
 * removePath. The functions share no state; paths and error texts are all that pass between them.
 * holdsProgram serves both ends, recognising the new program in staging and an earlier install at
 * the target.
 */
#include "update_package.h"

#include "base/ids.h"
#include "model/app_language.h"

#include <QCoroProcess>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace korvantis {

namespace {

// Ten minutes, 600000 ms; it limits the unpacking and, separately, the wait after a kill.
constexpr int kUnpackTimeoutMs = 10 * 60 * 1000;

QString moveText(const QString& from, const QString& to, const QString& reason) {
  return QStringLiteral("Could not move \"%1\" to \"%2\": %3").arg(from, to, reason);
}

}  // namespace

// For "/opt/korvantis" this gives something like "/opt/.korvantis-staging-AbCdEf". Sharing the
// parent matters because a rename cannot cross file systems.
QString makeStagingFolder(const QString& installFolder, QString* error) {
  const QFileInfo install(installFolder);
  const QString parent = install.absolutePath();
  if (!QDir().mkpath(parent)) {
    if (error) *error = QStringLiteral("Could not create \"%1\"").arg(parent);
    return QString();
  }
  QTemporaryDir staging(parent + QStringLiteral("/.") + install.fileName() + QStringLiteral("-staging-XXXXXX"));
  if (!staging.isValid()) {
    if (error) *error = staging.errorString();
    return QString();
  }
  // Otherwise the QTemporaryDir destructor would delete the folder on return; from here on the
  // caller has to remove it.
  staging.setAutoRemove(false);
  QFile::setPermissions(staging.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  return staging.path();
}

// The parameters are taken by value because the coroutine outlives the calling expression, and
// references could dangle across a suspension.
QCoro::Task<std::optional<QString>> unpackPackage(QString archive, QString folder) {
  QString tar = QStandardPaths::findExecutable(QStringLiteral("tar"));
  if (tar.isEmpty()) tar = QStringLiteral("tar");
  QProcess process;
  // With the null device as input, tar cannot stall waiting for an answer.
  process.setStandardInputFile(QProcess::nullDevice());
  process.setProcessChannelMode(QProcess::MergedChannels);
  const QStringList arguments = {QStringLiteral("-xzf"), archive, QStringLiteral("-C"), folder,
                                 QStringLiteral("--no-same-owner")};
  const bool started = co_await qCoro(process).start(tar, arguments);
  if (!started) co_return process.errorString();
  const bool finished = co_await qCoro(process).waitForFinished(kUnpackTimeoutMs);
  if (!finished) {
    process.kill();
    // Lets the killed process end while the coroutine is suspended, before `process` is destroyed.
    co_await qCoro(process).waitForFinished(kUnpackTimeoutMs);
    co_return QString::fromLatin1(kUnpackFailedText);
  }
  // The exit code means something only after a normal exit, so a crash is ruled out first.
  if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
    co_return QString::fromLatin1(kUnpackFailedText);
  co_return std::nullopt;
}

bool holdsProgram(const QString& folder) {
  const QFileInfo program(folder + QLatin1Char('/') + QLatin1String(kInstalledProgram));
  // isFile follows links, which is why a link needs its own test.
  return program.isFile() && !program.isSymLink() && program.isExecutable();
}

bool mayReplaceInstallFolder(const QString& installFolder) {
  const QFileInfo info(installFolder);
  // exists() follows links and is false for a dangling one; the second test keeps such a link from
  // passing as a free place.
  if (!info.exists() && !info.isSymLink()) return true;
  // A file, a dangling link or a folder that cannot be looked into is
  // nobody's to replace.
  if (!info.isDir() || !info.isReadable() || !info.isExecutable()) return false;
  // Hidden and System entries count, so a folder holding just a dotfile is not taken for empty.
  const QDir::Filters everything = QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;
  return QDir(installFolder).isEmpty(everything) || holdsProgram(installFolder);
}

QString installFolderRefusedText(const QString& installFolder) {
  return bilingual(
      appLanguageCurrent(),
      QStringLiteral("Update not installed: \"%1\" is neither empty nor an earlier Korvantis install").arg(installFolder),
      QStringLiteral("Обновление не установлено: «%1» — не пустая папка и не прежняя установка Korvantis")
          .arg(installFolder));
}

std::optional<QString> findProgramFolder(const QString& staging) {
  const QFileInfoList entries =
      QDir(staging).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
  for (const QFileInfo& entry : entries) {
    // A link could lead out of the staging folder, and the swap would then move the link rather
    // than a real folder.
    if (entry.isSymLink()) continue;
    if (holdsProgram(entry.absoluteFilePath())) return entry.absoluteFilePath();
  }
  return std::nullopt;
}

bool renamePath(const QString& from, const QString& to, QString* error) {
  if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0) return true;
  if (error) *error = moveText(from, to, QString::fromLocal8Bit(std::strerror(errno)));
  return false;
}

std::optional<QString> swapInstallFolder(const QString& newFolder, const QString& installFolder,
                                         const RenameFunction& rename, QString* displaced) {
  // Cleared first, so that after a refusal or a failed rename the caller finds nothing to remove.
  if (displaced) displaced->clear();
  if (!mayReplaceInstallFolder(installFolder)) return installFolderRefusedText(installFolder);
  // Unlike renamePath, the custom branch writes *error without a null test, so each call must pass
  // a string.
  const auto move = [&rename](const QString& from, const QString& to, QString* error) {
    if (!rename) return renamePath(from, to, error);
    if (rename(from, to)) return true;
    *error = moveText(from, to, QStringLiteral("refused"));
    return false;
  };
  QString error;
  QString old;
  if (QFileInfo::exists(installFolder) || QFileInfo(installFolder).isSymLink()) {
    // The old install has to leave first, as rename refuses a target folder with content.
    // "/opt/korvantis" becomes "/opt/korvantis.old-" plus eight characters, still in the same
    // parent.
    old = installFolder + QStringLiteral(".old-") + uuidText(newUuid()).left(8);
    if (!move(installFolder, old, &error)) return error;
  }
  if (!move(newFolder, installFolder, &error)) {
    // The old install goes back to its place.
    QString ignored;
    // A separate string takes this call's text, so `error` keeps the reason the new folder could
    // not be moved in.
    if (!old.isEmpty()) move(old, installFolder, &ignored);
    return error;
  }
  if (displaced) *displaced = old;
  return std::nullopt;
}

// A link to a folder is removed as a link and its target stays. The empty path is what
// swapInstallFolder reports when there was no old install.
void removePath(const QString& path) {
  if (path.isEmpty()) return;
  const QFileInfo info(path);
  if (info.isDir() && !info.isSymLink())
    QDir(path).removeRecursively();
  else if (info.exists() || info.isSymLink())
    QFile::remove(path);
}

}  // namespace korvantis
