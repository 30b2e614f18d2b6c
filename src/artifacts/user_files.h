#pragma once
// The user's own files, named by outside text (a diff, a code block, a save
// panel): confined lookups, bounded reads and atomic writes that keep the
// file's mode.
#include "model/app_language.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace korvantis {

// Largest file that is read as text for a diff.
inline constexpr qint64 kMaxUserTextFileBytes = 5 * 1024 * 1024;

// A relative path without an empty start ("/…"), a ".." component or a
// hidden component (".ssh/…"); a lone "." component is harmless and allowed.
bool isSafeRelativePath(const QString& path);

// True when `path` equals `folder` or lies below it (whole components).
bool isInsideFolder(const QString& path, const QString& folder);

// True when the canonical `path` lies below the canonical `root` and no
// component between them is hidden: a link may not lead into ".ssh/…".
bool isVisiblyInsideFolder(const QString& path, const QString& root);

// folder + "/" + relative, when something exists there and its canonical
// path (links resolved) stays visibly inside the folder's canonical path;
// the canonical path, or empty.
QString resolveInside(const QString& folder, const QString& relative);

// The text of a regular file of at most 5 MB that is valid UTF-8, a byte
// order mark at its start included (U+FEFF); absent otherwise, with the
// reason in *error.
std::optional<QString> readUserTextFile(const QString& path, QString* error = nullptr);

// Writes the bytes atomically (a temporary file beside the target, named as
// UserFileTemporaries says, renamed over it once every byte is on the disk;
// one that an earlier write left is removed first). A link is written
// through to its file. A folder at the path and a read-only file are
// refused; an existing file keeps its permissions. On failure (a full disk
// and a file-size limit too) the earlier file stays as it was and *error
// says why, in the given language.
bool writeUserFile(const QString& path, const QByteArray& bytes, AppLanguage language,
                   QString* error = nullptr);

}  // namespace korvantis
