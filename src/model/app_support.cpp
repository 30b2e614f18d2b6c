/*
 * Locates the program's data and settings files and keeps them usable after interrupted saves or
 * damage. checkSettingsFile has to run before the settings are first read, since it may move the
 * file away and put an empty one in its place. It and saveSettings hand their outcomes to
 * StoreReports. removeLeftoverTemporaries goes through the data folder, the sessions folder and
 * the settings folder, each with its own test of which file names are the program's own.
 */
#include "app_support.h"

#include "base/files.h"
#include "base/ids.h"
#include "base/log.h"
#include "base/paths.h"
#include "model/store_reports.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace korvantis {

namespace {

const QString kOrganisation = QStringLiteral("Korvantis");
const QString kApplication = QStringLiteral("Korvantis");

// The names of the data folder's own files, whose interrupted saves leave
// "<name>.XXXXXX" beside them.
bool isDataFileName(const QString& name) {
  static const QStringList names{
      QStringLiteral("session.json"),       QStringLiteral("api_agents.json"),
      QStringLiteral("agent_prompts.json"), QStringLiteral("local_agents.json"),
      QStringLiteral("persistent_agents.json"), QStringLiteral("detected_projects.json"),
      QStringLiteral("tg_offset.txt"),
  };
  if (names.contains(name)) return true;
  const QString prefix = QStringLiteral("agent_memory_");
  const QString suffix = QStringLiteral(".json");
  // The prefix ends in an underscore and the suffix begins with a dot, so the two cannot overlap
  // and the length given to mid is zero or more: a name of 54 characters leaves 54 - 13 - 5 = 36
  // for the id.
  return name.startsWith(prefix) && name.endsWith(suffix) &&
         parseUuid(name.mid(prefix.size(), name.size() - prefix.size() - suffix.size())).has_value();
}

bool isArchiveFileName(const QString& name) {
  const QString suffix = QStringLiteral(".json");
  return name.endsWith(suffix) && parseUuid(name.left(name.size() - suffix.size())).has_value();
}

}  // namespace

QString appSupportFileURL(const QString& name) { return dataFolder() + QLatin1Char('/') + name; }

std::unique_ptr<QSettings> openSettings() {
  return std::make_unique<QSettings>(kOrganisation, kApplication);
}

QString settingsFilePath() {
  QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
  if (base.isEmpty()) base = QDir::homePath() + QStringLiteral("/.config");
  return base + QLatin1Char('/') + kOrganisation + QLatin1Char('/') + kApplication + QStringLiteral(".conf");
}

bool saveSettings(QSettings& settings) {
  settings.sync();
  // A format error does not count as a failed save here; only a refused access does.
  const bool saved = settings.status() != QSettings::AccessError;
  StoreReports::shared().saveFinished(
      StoreKind::settings,
      saved ? SaveOutcome() : SaveOutcome::failed(writeRefusal(settings.fileName())));
  return saved;
}

QString checkSettingsFile() {
  const QString path = settingsFilePath();
  struct stat info {};
  // Having no file yet is normal and sets nothing aside; other stat failures go on to the open
  // below, which decides.
  if (::stat(QFile::encodeName(path).constData(), &info) != 0 && errno == ENOENT) return QString();
  bool readable = false;
  {
    // Only a regular file is opened (a named pipe would hold the start).
    QFile file(path);
    readable = openRegularFile(file);
  }
  if (readable) {
    QSettings settings(path, QSettings::IniFormat);
    // Sections are parsed when first asked for: all of them are, so that a
    // format error anywhere shows.
    settings.allKeys();
    readable = settings.status() == QSettings::NoError;
  }
  if (readable) return QString();
  // When no path comes back, nothing is written over the old file; the report is filed either way.
  const QString keptAs = moveAsideUnreadable(path, QStringLiteral("[Settings] "));
  // A fresh file in its place, so that the first settings written stick.
  if (!keptAs.isEmpty()) writeFileAtomically(path, QByteArray());
  StoreReports::shared().fileSetAside({path, keptAs, -1});
  return keptAs;
}

QStringList removeLeftoverTemporaries() {
  QStringList removed;
  const auto removeIn = [&](const QString& folder, const std::function<bool(const QString&)>& own) {
    for (const QString& name : removeSaveLeftovers(folder, own)) removed.append(folder + QLatin1Char('/') + name);
  };
  removeIn(dataFolder(), isDataFileName);
  removeIn(appSupportFileURL(QStringLiteral("sessions")), isArchiveFileName);
  const QString settings = settingsFilePath();
  const QString settingsName = QFileInfo(settings).fileName();
  // An exact match, so that leftovers of other files in this folder stay.
  removeIn(QFileInfo(settings).absolutePath(), [&](const QString& name) { return name == settingsName; });
  return removed;
}

}  // namespace korvantis
