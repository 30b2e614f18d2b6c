#include "files.h"

#include "log.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korvantis {

namespace {
bool makeFolders(const QString& folder) {
  if (QFileInfo(folder).isDir()) return true;
  const QString parent = QFileInfo(folder).path();
  if (parent != folder && !makeFolders(parent)) return false;
  if (!QDir().mkdir(folder) && !QFileInfo(folder).isDir()) return false;
  ::chmod(QFile::encodeName(folder).constData(), 0700);
  return true;
}
}  // namespace

bool writeFileAtomically(const QString& path, const QByteArray& bytes, QString* error) {
  AtomicFileWriter file(path);
  return file.open(error) && file.write(bytes, error) && file.commit(error);
}

AtomicFileWriter::AtomicFileWriter(QString path) : path_(std::move(path)) {}

// A save file dropped without a commit removes its temporary file.
AtomicFileWriter::~AtomicFileWriter() = default;

bool AtomicFileWriter::open(QString* error) {
  const QString folder = QFileInfo(path_).absolutePath();
  if (!makeFolders(folder)) {
    if (error) *error = QStringLiteral("Cannot create folder %1").arg(folder);
    return false;
  }
  file_ = std::make_unique<QSaveFile>(path_);
  if (!file_->open(QIODevice::WriteOnly)) {
    if (error) *error = file_->errorString();
    file_.reset();
    return false;
  }
  file_->setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  return true;
}

bool AtomicFileWriter::write(QByteArrayView bytes, QString* error) {
  if (!file_) return false;
#ifdef Q_OS_LINUX
  // The disk starts on what the earlier writes left while the rest is still
  // being made, so that the commit waits less. (A file written at once
  // goes to the disk at the commit, as before.)
  if (written_ - flushStarted_ >= kFlushStep) {
    ::sync_file_range(file_->handle(), flushStarted_, written_ - flushStarted_,
                      SYNC_FILE_RANGE_WRITE);
    flushStarted_ = written_;
  }
#endif
  if (file_->write(bytes.data(), bytes.size()) != bytes.size()) {
    if (error) *error = file_->errorString();
    cancel();
    return false;
  }
  written_ += bytes.size();
  return true;
}

bool AtomicFileWriter::commit(QString* error) {
  if (!file_) return false;
  const bool committed = file_->commit();
  if (!committed && error) *error = file_->errorString();
  file_.reset();
  return committed;
}

void AtomicFileWriter::cancel() {
  if (!file_) return;
  file_->cancelWriting();
  file_.reset();
}

bool openRegularFile(QFile& file) {
  const QByteArray path = QFile::encodeName(file.fileName());
  struct stat info {};
  // A NUL would end the path early, naming another file.
  if (path.isEmpty() || path.contains('\0')) return false;
  if (::stat(path.constData(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  // Non-blocking, so that a pipe put in place since the look above cannot
  // hold the open; the kind is checked again on what was opened.
  const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return false;
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return false;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
    ::close(fd);
    return false;
  }
  return true;
}

StoredFileState readStoredFile(const QString& path, QByteArray* bytes) {
  struct stat info {};
  if (::stat(QFile::encodeName(path).constData(), &info) != 0 && errno == ENOENT)
    return StoredFileState::missing;
  QFile file(path);
  if (!openRegularFile(file)) return StoredFileState::unreadable;
  *bytes = file.readAll();
  if (file.error() != QFileDevice::NoError) return StoredFileState::unreadable;
  return StoredFileState::read;
}

QString moveAsideUnreadable(const QString& path, const QString& logTag) {
  if (!QFileInfo::exists(path)) return QString();
  const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
  QString target = path + QStringLiteral(".unreadable-") + stamp;
  for (int i = 2; QFileInfo::exists(target); ++i)
    target = path + QStringLiteral(".unreadable-") + stamp + QLatin1Char('-') + QString::number(i);
  if (!QFile::rename(path, target)) return QString();
  logLine((logTag.isEmpty() ? QStringLiteral("[Store] ") : logTag) +
          QStringLiteral("Moved unreadable file aside: ") + target);
  return target;
}

}  // namespace korvantis
