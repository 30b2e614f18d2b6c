/*
 * Points the environment at a fresh temporary folder for the life of one object. The constructor
 * makes the folders first, then passes each variable through setEnv, which keeps the earlier value
 * for the destructor to put back. The data folder override and the QSettings paths go below the
 * same home.
 */
#include "temp_home.h"

#include "base/paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace korvantis::test {

void TempHome::setEnv(const char* name, const QString& value) {
  // Only the first call for a name saves it: a second would save the test's own value as the
  // original.
  if (!saved_.contains(name)) {
    // qgetenv gives an empty array for an unset variable too, so this flag decides between qputenv
    // and qunsetenv at the end.
    hadValue_[name] = qEnvironmentVariableIsSet(name);
    saved_[name] = qgetenv(name);
  }
  qputenv(name, value.toUtf8());
}

TempHome::TempHome() {
  const QString home = dir_.path();
  QDir().mkpath(home + QStringLiteral("/.local/share"));
  QDir().mkpath(home + QStringLiteral("/.config"));
  QDir().mkpath(home + QStringLiteral("/.cache"));
  QDir().mkpath(home + QStringLiteral("/.run"));
  // The XDG rules want the runtime folder open to its owner alone (0700).
  QFile::setPermissions(home + QStringLiteral("/.run"),
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  setEnv("HOME", home);
  setEnv("XDG_DATA_HOME", home + QStringLiteral("/.local/share"));
  setEnv("XDG_CONFIG_HOME", home + QStringLiteral("/.config"));
  setEnv("XDG_CACHE_HOME", home + QStringLiteral("/.cache"));
  setEnv("XDG_RUNTIME_DIR", home + QStringLiteral("/.run"));
  setDataFolderOverride(dataFolder());
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, home + QStringLiteral("/.config"));
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, home + QStringLiteral("/.config"));
}

TempHome::~TempHome() {
  setDataFolderOverride(QString());
  for (auto it = saved_.constBegin(); it != saved_.constEnd(); ++it) {
    if (hadValue_.value(it.key()))
      qputenv(it.key().constData(), it.value());
    else
      qunsetenv(it.key().constData());
  }
}

QString TempHome::dataFolder() const { return dir_.path() + QStringLiteral("/.local/share/Korvantis"); }

QString TempHome::writeFile(const QString& relativePath, const QByteArray& bytes) const {
  const QString full = dir_.path() + QLatin1Char('/') + relativePath;
  QDir().mkpath(QFileInfo(full).absolutePath());
  QFile file(full);
  if (file.open(QIODevice::WriteOnly)) file.write(bytes);
  return full;
}

}  // namespace korvantis::test
