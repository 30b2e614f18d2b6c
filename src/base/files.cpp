#include "files.h"

#include "log.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSaveFile>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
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

QString systemError(int code) { return qt_error_string(code); }

namespace {
// Syncs the folder opened as `fd` (-1: it could not be opened) and closes it.
bool syncOpenedFolder(int fd, QString* error) {
  if (fd < 0) return true;
  int result;
  do result = ::fsync(fd);
  while (result != 0 && errno == EINTR);
  const int code = errno;
  ::close(fd);
  if (result == 0 || code == EINVAL || code == ENOTSUP) return true;
  if (error) *error = systemError(code);
  return false;
}
}  // namespace
// Puts a rename in the folder on the disk. A folder that cannot be opened
// for reading, or a file system that cannot sync one (EINVAL), is left as
// it is: the file's bytes are on the disk already.
bool syncFolder(const QString& folder, QString* error) {
  return syncOpenedFolder(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC), error);
}
// Makes the rename in the folder held open as `folderFd` lasting, as
// syncFolder does for a folder named by its path.
bool syncFolderAt(int folderFd, QString* error) {
  return syncOpenedFolder(::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC), error);
}

bool writeAll(int fd, const QByteArray& bytes) {
  const char* data = bytes.constData();
  qint64 left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, data, size_t(qMin<qint64>(left, 1 << 30)));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    data += n;
    left -= n;
  }
  return true;
}
}  // namespace

bool writeFileAtomicallyIn(int folderFd, const QByteArray& name, const QByteArray& bytes, QString* error) {
  const auto failed = [error](int code) {
    if (error) *error = systemError(code);
    return false;
  };
  struct stat existing {};
  const bool exists = ::fstatat(folderFd, name.constData(), &existing, AT_SYMLINK_NOFOLLOW) == 0;
  // The temporary file: the name with a random ending, made only when no
  // such name is there.
  QByteArray temporary;
  int fd = -1;
  for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
    temporary = name + '.' + QByteArray::number(QRandomGenerator::global()->generate(), 36).right(6);
    fd = ::openat(folderFd, temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) return failed(errno);
  }
  if (fd < 0) return failed(EEXIST);
  if (!fillAndRenameIn(folderFd, fd, temporary, name, bytes, exists ? &existing : nullptr)) return failed(errno);
  return syncFolderAt(folderFd, error);
}

bool fillAndRenameIn(int folderFd, int fd, const QByteArray& temporary, const QByteArray& name,
                     const QByteArray& bytes, const struct stat* existing) {
  const auto discard = [&](int code) {
    if (fd >= 0) ::close(fd);
    ::unlinkat(folderFd, temporary.constData(), 0);
    errno = code;
    return false;
  };
  if (existing && S_ISREG(existing->st_mode)) ::fchmod(fd, existing->st_mode & 07777);
  // Every byte is handed on and looked at, and is on the disk before the
  // rename: a full disk or a file-size limit is a failure, never a short file.
  if (!writeAll(fd, bytes)) return discard(errno);
  int synced;
  do synced = ::fdatasync(fd);
  while (synced != 0 && errno == EINTR);
  if (synced != 0) return discard(errno);
  const int closed = ::close(fd);
  fd = -1;
  if (closed != 0 && errno != EINTR) return discard(errno);
  if (::renameat(folderFd, temporary.constData(), folderFd, name.constData()) != 0) return discard(errno);
  return true;
}

bool writeFileAtomically(const QString& path, const QByteArray& bytes, QString* error,
                         AtomicFileWriter::Kind kind) {
  AtomicFileWriter file(path, kind);
  return file.open(error) && file.write(bytes, error) && file.commit(error);
}

AtomicFileWriter::AtomicFileWriter(QString path, Kind kind) : path_(std::move(path)), kind_(kind) {}

// A save file dropped without a commit removes its temporary file.
AtomicFileWriter::~AtomicFileWriter() = default;

bool AtomicFileWriter::fail(const QString& why, QString* error) {
  if (error) *error = why;
  cancel();
  return false;
}

QString writeRefusal(const QString& path) {
  const QString folder = QFileInfo(path).absolutePath();
  const QByteArray folderName = QFile::encodeName(folder);
  struct statvfs disk {};
  if (::statvfs(folderName.constData(), &disk) == 0) {
    if (disk.f_flag & ST_RDONLY) return systemError(EROFS);
    if (disk.f_bavail == 0) return systemError(ENOSPC);
  }
  if (::access(folderName.constData(), W_OK) != 0) return systemError(errno);
  const QByteArray file = QFile::encodeName(path);
  if (::access(file.constData(), F_OK) == 0 && ::access(file.constData(), W_OK) != 0) return systemError(errno);
  return QString();
}

bool AtomicFileWriter::open(QString* error) {
  written_ = flushStarted_ = 0;
  buffer_.clear();
  if (kind_ == Kind::privateData) {
    const QString folder = QFileInfo(path_).absolutePath();
    if (!makeFolders(folder)) {
      if (error) *error = QStringLiteral("Cannot create folder %1").arg(folder);
      return false;
    }
  }
  file_ = std::make_unique<QSaveFile>(path_);
  if (!file_->open(QIODevice::WriteOnly)) {
    // The save file names the file and not the cause ("Existing file ... is
    // not writable"); the cause is named where it can be told.
    if (error) {
      const QString cause = writeRefusal(path_);
      *error = cause.isEmpty() ? file_->errorString() : cause;
    }
    file_.reset();
    return false;
  }
  // (A user's file that exists keeps its permissions: the save file copies them.)
  if (kind_ == Kind::privateData) file_->setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  return true;
}

// The bytes go to the temporary file's descriptor here rather than through
// the save file's own buffer: a write the system cuts short and then refuses
// (a full disk, a file-size limit) leaves Qt no reason to give, while errno
// names it.
bool AtomicFileWriter::handOn(QByteArrayView bytes, QString* error) {
  const int fd = file_->handle();
  const char* data = bytes.data();
  qint64 left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, data, size_t(qMin<qint64>(left, 1 << 30)));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return fail(systemError(n < 0 ? errno : EIO), error);
    data += n;
    left -= n;
    written_ += n;
  }
#ifdef Q_OS_LINUX
  // The disk starts on what the earlier writes left while the rest is still
  // being made, so that the commit waits less. (A file written at once
  // goes to the disk at the commit, as before.)
  if (written_ - flushStarted_ >= kFlushStep) {
    ::sync_file_range(fd, flushStarted_, written_ - flushStarted_, SYNC_FILE_RANGE_WRITE);
    flushStarted_ = written_;
  }
#endif
  return true;
}

bool AtomicFileWriter::write(QByteArrayView bytes, QString* error) {
  if (!file_) return false;
  if (buffer_.size() + bytes.size() <= kBufferBytes) {
    buffer_.append(bytes);
    return true;
  }
  if (!buffer_.isEmpty()) {
    const bool handed = handOn(buffer_, error);
    buffer_.resize(0);  // keeps its room for the next parts
    if (!handed) return false;
  }
  if (bytes.size() < kBufferBytes) {
    buffer_.append(bytes);
    return true;
  }
  return handOn(bytes, error);
}

bool AtomicFileWriter::commit(QString* error) {
  if (!file_) return false;
  // Every byte is handed on and looked at here, and is on the disk before
  // the rename: the save file's commit would rename a short file all the same.
  if (!buffer_.isEmpty()) {
    const bool handed = handOn(buffer_, error);
    buffer_.clear();
    if (!handed) return false;
  }
  int synced;
  do synced = ::fdatasync(file_->handle());
  while (synced != 0 && errno == EINTR);
  if (synced != 0) return fail(systemError(errno), error);
  const bool committed = file_->commit();
  if (!committed && error) *error = file_->errorString();
  file_.reset();
  if (!committed) return false;
  // The rename too: a file reported saved is still there after a crash.
  const QString target = QFileInfo(path_).canonicalFilePath();
  return syncFolder(QFileInfo(target.isEmpty() ? path_ : target).absolutePath(), error);
}

void AtomicFileWriter::cancel() {
  buffer_.clear();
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
  if (::stat(QFile::encodeName(path).constData(), &info) != 0 && (errno == ENOENT || errno == ENOTDIR))
    return StoredFileState::missing;
  QFile file(path);
  if (!openRegularFile(file)) return StoredFileState::unreadable;
  *bytes = file.readAll();
  if (file.error() != QFileDevice::NoError) return StoredFileState::unreadable;
  return StoredFileState::read;
}

namespace {
// "<path>.unreadable-<stamp>", with a number added when that is taken.
QString unreadableAsideName(const QString& path) {
  const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
  QString target = path + QStringLiteral(".unreadable-") + stamp;
  for (int i = 2; QFileInfo::exists(target) || QFileInfo(target).isSymLink(); ++i)
    target = path + QStringLiteral(".unreadable-") + stamp + QLatin1Char('-') + QString::number(i);
  return target;
}

QString storeLogTag(const QString& logTag) { return logTag.isEmpty() ? QStringLiteral("[Store] ") : logTag; }
}  // namespace

QString moveAsideUnreadable(const QString& path, const QString& logTag) {
  if (!QFileInfo::exists(path)) return QString();
  const QString target = unreadableAsideName(path);
  if (!QFile::rename(path, target)) {
    logLine(storeLogTag(logTag) + QStringLiteral("Could not move an unreadable file aside: ") + path);
    return QString();
  }
  logLine(storeLogTag(logTag) + QStringLiteral("Moved unreadable file aside: ") + target);
  return target;
}

QString keepCopyAside(const QString& path, const QByteArray& bytes, const QString& logTag) {
  const QString target = unreadableAsideName(path);
  QString why;
  if (!writeFileAtomically(target, bytes, &why)) {
    logLine(storeLogTag(logTag) + QStringLiteral("Could not keep a damaged file aside: ") + path +
            QStringLiteral(": ") + why);
    return QString();
  }
  logLine(storeLogTag(logTag) + QStringLiteral("Kept a damaged file aside: ") + target);
  return target;
}

bool isSaveLeftover(const QString& name, const QString& base) {
  constexpr int kRandomLetters = 6;
  if (name.size() != base.size() + 1 + kRandomLetters || !name.startsWith(base) ||
      name.at(base.size()) != QLatin1Char('.'))
    return false;
  bool upper = false;
  bool lower = false;
  for (qsizetype i = base.size() + 1; i < name.size(); ++i) {
    const QChar c = name.at(i);
    if (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
      upper = true;
    else if (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
      lower = true;
    else
      return false;
  }
  // A word of the user's ("backup", "BACKUP") is all one case; the save
  // file's six random letters almost never are.
  return upper && lower;
}

QStringList removeSaveLeftovers(const QString& folder, const std::function<bool(const QString& base)>& ownFile) {
  QStringList removed;
  const QFileInfoList entries = QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks | QDir::System);
  for (const QFileInfo& entry : entries) {
    const QString name = entry.fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0) continue;
    const QString base = name.left(dot);
    if (!isSaveLeftover(name, base) || !ownFile(base)) continue;
    struct stat info {};
    // Regular files only, as they are now.
    if (::lstat(QFile::encodeName(entry.absoluteFilePath()).constData(), &info) != 0 || !S_ISREG(info.st_mode))
      continue;
    if (::unlink(QFile::encodeName(entry.absoluteFilePath()).constData()) == 0) removed.append(name);
  }
  if (!removed.isEmpty())
    logLine(QStringLiteral("[Store] Removed what interrupted saves left in ") + folder + QStringLiteral(": ") +
            removed.join(QStringLiteral(", ")));
  return removed;
}

}  // namespace korvantis
