/*
 * Keeps a JSON list on disk of temporary files being written, so that those an interrupted run
 * left behind can be deleted later. begin notes a path and end strikes it out; removeLeftovers
 * goes through what remains. The disk list outlives the process, while underWay_ lives in memory
 * and marks the writes still running in this one. A path has to be noted before its file is
 * created, or a crash in between leaves a file that nobody knows of.
 */
#include "user_file_temporaries.h"

#include "base/background_pool.h"
#include "base/files.h"
#include "base/json.h"
#include "base/log.h"
#include "model/app_support.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QThreadPool>
#include <algorithm>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace korvantis {

namespace {

const QLatin1String kInfix(".korvantis-tmp-");
constexpr int kEndingLength = 6;

// Accepts the same 36 units temporaryName draws from; if the two drift apart, removeLeftovers no
// longer recognises the program's own files.
bool isEndingUnit(QChar c) {
  const char16_t u = c.unicode();
  return (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'z');
}

}  // namespace

UserFileTemporaries& UserFileTemporaries::shared() {
  static UserFileTemporaries list{QString()};
  return list;
}

QString UserFileTemporaries::listPath() const {
  return listPath_.isEmpty() ? appSupportFileURL(QStringLiteral("user_file_temporaries.json")) : listPath_;
}

UserFileTemporaries::UserFileTemporaries(QString listPath) : listPath_(std::move(listPath)) {}

// "notes.txt" becomes, for example, "notes.txt.korvantis-tmp-0a1b2c". Six draws from 36 units
// allow about 2.2 billion endings.
QString UserFileTemporaries::temporaryName(const QString& name) {
  static const char kUnits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  QString ending;
  for (int i = 0; i < kEndingLength; ++i)
    ending += QLatin1Char(kUnits[QRandomGenerator::global()->bounded(36)]);
  return name + kInfix + ending;
}

bool UserFileTemporaries::isTemporaryName(QStringView fileName) {
  // For the 30 units of "notes.txt.korvantis-tmp-0a1b2c" this is 30 - 6 - 15 = 9. A value below 1
  // means the name is too short or has nothing before the infix.
  const qsizetype infixAt = fileName.size() - kEndingLength - kInfix.size();
  if (infixAt < 1 || fileName.mid(infixAt, kInfix.size()) != kInfix) return false;
  const QStringView ending = fileName.right(kEndingLength);
  return std::all_of(ending.begin(), ending.end(), isEndingUnit);
}

// Takes no lock itself; callers hold mutex_. A list that is absent, unreadable or not a JSON array
// reads as empty, and entries that are not strings are passed over.
QStringList UserFileTemporaries::read() const {
  QByteArray bytes;
  if (readStoredFile(listPath(), &bytes) != StoredFileState::read) return {};
  const std::optional<QJsonArray> array = parseJsonArray(bytes);
  if (!array) return {};
  QStringList paths;
  for (const QJsonValue& value : *array)
    if (value.isString()) paths << value.toString();
  return paths;
}

bool UserFileTemporaries::write(const QStringList& paths) {
  if (paths.isEmpty()) {
    // Nothing left to note: no file either.
    const QString path = listPath();
    return !QFileInfo::exists(path) || QFile::remove(path);
  }
  QString error;
  const QByteArray bytes = QJsonDocument(QJsonArray::fromStringList(paths)).toJson(QJsonDocument::Compact);
  if (writeFileAtomically(listPath(), bytes, &error)) return true;
  logLine(QStringLiteral("[Files] the list of temporary files could not be written: ") + error);
  return false;
}

bool UserFileTemporaries::begin(const QString& path) {
  // Held over both the read and the write, so that two threads changing the list cannot lose each
  // other's entry.
  QMutexLocker lock(&mutex_);
  underWay_.insert(path);
  QStringList paths = read();
  if (!paths.contains(path)) paths << path;
  return write(paths);
}

void UserFileTemporaries::end(const QString& path) {
  QMutexLocker lock(&mutex_);
  underWay_.remove(path);
  QStringList paths = read();
  // If this write fails, the stale entry does little harm: removeLeftovers drops it once the file
  // is gone.
  if (paths.removeAll(path) > 0) write(paths);
}

int UserFileTemporaries::removeLeftovers() {
  QMutexLocker lock(&mutex_);
  const QStringList paths = read();
  if (paths.isEmpty()) return 0;
  QStringList kept;
  int removed = 0;
  for (const QString& path : paths) {
    // A write still running in this process needs its file, so the file is left alone and its
    // entry stays.
    if (underWay_.contains(path)) {
      kept << path;
      continue;
    }
    // Only a file of the form this program makes, and no link.
    struct stat info {};
    const QByteArray name = QFile::encodeName(path);
    // The name test guards against deleting a user's own file that got into the list. lstat looks
    // at the link itself, not its target. Entries that fail here leave the list, their files
    // untouched.
    if (!isTemporaryName(QFileInfo(path).fileName()) || ::lstat(name.constData(), &info) != 0) continue;
    if (!S_ISREG(info.st_mode)) continue;
    if (::unlink(name.constData()) == 0) {
      ++removed;
      // ENOENT means the file vanished after the lstat, so there is nothing to retry and the entry
      // goes.
      logLine(QStringLiteral("[Files] removed the temporary file left by an earlier write: ") + path);
    } else if (errno != ENOENT) {
      kept << path;  // tried again next time
    }
  }
  // kept preserves the order of paths, so the two differ only when an entry was dropped; otherwise
  // the disk is not touched.
  if (kept != paths) write(kept);
  return removed;
}

void UserFileTemporaries::removeLeftoversInBackground() {
  QThreadPool* pool = &backgroundPool();
  // The task captures this, so the object must outlive it.
  pool->start([this] { removeLeftovers(); });
}

QStringList UserFileTemporaries::noted() const {
  QMutexLocker lock(&mutex_);
  return read();
}

}  // namespace korvantis
