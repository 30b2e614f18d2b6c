/*
 * Works out where data, temporary files and modules belong. The data folder is computed anew at
 * each call, from the mutex-guarded override or the standard location, and also holds the
 * temporary folder when the usual one cannot be used.
 */
#include "paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QStandardPaths>
#include <sys/stat.h>
#include <unistd.h>

namespace korvantis {

namespace {
QMutex overrideMutex;
QString& overrideFolder() {
  static QString folder;
  return folder;
}
}  // namespace

QString dataFolder() {
  {
    QMutexLocker lock(&overrideMutex);
    if (!overrideFolder().isEmpty()) return overrideFolder();
  }
  QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
  if (base.isEmpty()) base = QDir::homePath() + QStringLiteral("/.local/share");
  return base + QStringLiteral("/Korvantis");
}

void setDataFolderOverride(const QString& folder) {
  QMutexLocker lock(&overrideMutex);
  overrideFolder() = folder;
}

bool ensurePrivateFolder(const QString& folder) {
  if (!QDir().mkpath(folder)) return false;
  // An existing folder has its mode reset too, and a failed chmod also gives false.
  return ::chmod(QFile::encodeName(folder).constData(), 0700) == 0;
}

QString privateTempFolder() {
  QString base = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  QString folder;
  if (!base.isEmpty() && QFileInfo(base).isDir()) {
    folder = base + QStringLiteral("/korvantis");
  } else {
    folder = QDir::tempPath() + QStringLiteral("/korvantis-") + QString::number(::getuid());
  }
  // The result is not needed: the lstat check below decides whether the folder can be used.
  QDir().mkpath(folder);
  struct stat st {};
  const QByteArray path = QFile::encodeName(folder);
  // lstat does not follow a symbolic link, so a link under this name fails S_ISDIR and leads to
  // the fallback, as another user's folder does.
  if (::lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid()) {
    ::chmod(path.constData(), 0700);
    return folder;
  }
  // Someone else owns that name: fall back to a folder inside the data folder.
  folder = dataFolder() + QStringLiteral("/tmp");
  ensurePrivateFolder(folder);
  return folder;
}

QString homeFolder() { return QDir::homePath(); }

QStringList moduleCandidates(const QString& file, const QString& buildPath) {
  const QDir programDir(QCoreApplication::applicationDirPath());
  QStringList candidates{programDir.absoluteFilePath(file),
                         QDir::cleanPath(programDir.absoluteFilePath(QStringLiteral("../lib/korvantis/") + file))};
  if (!buildPath.isEmpty()) candidates << buildPath;
  // Keeps the first of equal paths, so the search order stands.
  candidates.removeDuplicates();
  return candidates;
}

}  // namespace korvantis
