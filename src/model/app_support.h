#pragma once
// Where the stores keep their files, and the program's user settings.
#include <QSettings>
#include <QString>
#include <memory>

namespace korvantis {

// The path of a file (or folder) named `name` in the program's data folder.
// Creates nothing on disk.
QString appSupportFileURL(const QString& name);

// The program's user settings (organisation and application "Korvantis").
std::unique_ptr<QSettings> openSettings();

}  // namespace korvantis
