#pragma once
// Where the stores keep their files, and the program's user settings.
#include <QSettings>
#include <QString>
#include <QStringList>
#include <memory>

namespace korvantis {

// The path of a file (or folder) named `name` in the program's data folder.
// Creates nothing on disk.
QString appSupportFileURL(const QString& name);

// The program's user settings (organisation and application "Korvantis").
std::unique_ptr<QSettings> openSettings();

// The settings file that openSettings reads and writes.
QString settingsFilePath();

// Writes the changes made to `settings` to the file now. A write that fails
// is reported (StoreReports, settings); the changes stay in `settings` and
// are written again at its next write. False when it failed.
bool saveSettings(QSettings& settings);

// Before anything reads the settings: a settings file that cannot be read
// (not a regular file, no permission, a format that does not parse) is set
// aside as "<name>.unreadable-<stamp>", a fresh empty one written in its
// place and the user told (StoreReports), so that every later setting sticks.
// Returns the path it was kept at (empty when nothing was set aside).
QString checkSettingsFile();

// Removes what saves interrupted by a kill left of the program's own files:
// the stores in the data folder, the archived sessions and the settings
// file. Nothing else is touched. Returns the paths removed.
QStringList removeLeftoverTemporaries();

}  // namespace korvantis
