#pragma once
// A short plain-text description of a project folder for agent prompts: its
// name, path, a bounded folder tree and excerpts of its key files.
#include <QSet>
#include <QString>
#include <QStringList>

namespace korvantis {

// Folders that the tree leaves out with everything below them.
const QStringList& treeSkippedFolders();
// Folders that the key-file search does not enter.
const QStringList& fileScanSkippedFolders();
// File names whose contents are excerpted wherever they lie in the project.
const QSet<QString>& projectKeyFiles();

// The context text of the project folder at `projectPath`, at most
// `characterLimit` characters, with excerpts of at most `fileLimit` key files;
// empty when nothing exists at the path. Blocks on the file system; callable
// from any thread.
QString buildProjectContext(const QString& projectPath, int fileLimit, int characterLimit);

// The tree lines of a folder, `depth` levels deep, each line starting with
// `indent` (two more blanks per level), joined by "\n"; empty when the
// folder cannot be listed or shows nothing.
QString projectTreeText(const QString& folderPath, int depth, const QString& indent);

// Paths of the key files below the project folder, in the order the file
// system yields them, at most `fileLimit`; at most 5000 entries are looked at.
QStringList collectProjectFiles(const QString& projectPath, int fileLimit);

}  // namespace korvantis
