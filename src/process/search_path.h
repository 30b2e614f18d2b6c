#pragma once
// One extended search path for the whole program, and one way to find an
// executable on it. A program started from a desktop session inherits a short
// PATH, so the folders where package and version managers put command-line
// agents are added here. Nothing is cached: every call reads the disk afresh.
#include "base/paths.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace korvantis {

// The program's own "PATH" (empty when unset), read at every call.
QString currentProcessPATH();

// The given search path (entries separated by ":") followed by the default
// folders and the existing nvm "bin" folders; "~" and "~/" are expanded to
// `home`, entries are trimmed, empty ones dropped and exact repeats skipped.
QStringList searchPathDirectories(const QString& searchPath, const QString& home = homeFolder());

// Expands a "*" or "?" in the second-to-last component of `entry` against the
// folder listing, in listing order, keeping only paths that exist. An entry
// without "*" comes back unchanged as the only element.
QStringList expandGlobPathEntry(const QString& entry);

// The full path of an executable regular file named `command` on the search
// path, or absent. A name containing "/" is taken as a path and not searched.
// Absent means "not installed".
std::optional<QString> resolveExecutable(const QString& command,
                                         const QString& searchPath = currentProcessPATH(),
                                         const QString& home = homeFolder());

// True when `path` names a regular file (symbolic links followed) that this
// process may execute.
bool isExecutableFile(const QString& path);

}  // namespace korvantis
