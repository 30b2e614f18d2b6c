#pragma once
// Whole-file reads and atomic writes for the stores.
#include <QByteArray>
#include <QString>

namespace korvantis {

// Writes the bytes to a temporary file beside `path` and renames it over
// `path`, so readers see the old or the new file, never half of one. Missing
// folders are created (mode 0700 for the ones made here); the file gets mode
// 0600. On failure returns false, leaves the old file untouched and puts the
// reason in *error when given.
bool writeFileAtomically(const QString& path, const QByteArray& bytes, QString* error = nullptr);

// Renames an existing file that could not be read or decoded to
// "<name>.unreadable-<yyyyMMdd-HHmmss>" beside it and logs a line, so that a
// later save does not destroy it. Returns the new path (empty when nothing
// was moved).
QString moveAsideUnreadable(const QString& path, const QString& logTag = QString());

}  // namespace korvantis
