#pragma once
// The program's own folders.
#include <QString>
#include <QStringList>

namespace korvantis {

// XDG data home + "/Korvantis" (or the override). Not created here.
QString dataFolder();
// Tests point the data folder elsewhere; an empty text restores the default.
void setDataFolderOverride(const QString& folder);

// Creates the folder (and missing parents) and sets mode 0700 on it.
// Returns false when it cannot be created.
bool ensurePrivateFolder(const QString& folder);

// A per-user private temporary folder (mode 0700), under the runtime folder
// when there is one, else under the system temporary folder with the user id
// in its name. Created on demand; never shared with other users.
QString privateTempFolder();

// The user's home folder.
QString homeFolder();

// Where a module of the program (a library loaded on first use) is looked
// for, in order: next to the program, in ../lib/korvantis (installed), and
// at its build path when there is one.
QStringList moduleCandidates(const QString& file, const QString& buildPath = QString());

}  // namespace korvantis
