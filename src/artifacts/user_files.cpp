#include "user_files.h"

#include "artifacts/user_file_temporaries.h"
#include "base/files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korvantis {

bool isSafeRelativePath(const QString& path) {
  if (path.isEmpty() || path.startsWith(QLatin1Char('/'))) return false;
  const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
  if (parts.isEmpty()) return false;
  for (const QString& part : parts) {
    if (part == QLatin1String(".")) continue;
    if (part.startsWith(QLatin1Char('.'))) return false;  // "..", ".ssh", ".env"
  }
  return true;
}

bool isInsideFolder(const QString& path, const QString& folder) {
  if (folder.isEmpty()) return false;
  if (path == folder) return true;
  const QString prefix = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
  return path.startsWith(prefix);
}

bool isVisiblyInsideFolder(const QString& path, const QString& root) {
  if (path == root || !isInsideFolder(path, root)) return false;
  return isSafeRelativePath(path.mid(root.size() + (root.endsWith(QLatin1Char('/')) ? 0 : 1)));
}

QString resolveInside(const QString& folder, const QString& relative) {
  if (!isSafeRelativePath(relative)) return QString();
  const QString root = QFileInfo(folder).canonicalFilePath();
  if (root.isEmpty()) return QString();
  const QString canonical = QFileInfo(folder + QLatin1Char('/') + relative).canonicalFilePath();
  if (canonical.isEmpty() || !isVisiblyInsideFolder(canonical, root)) return QString();
  return canonical;
}

std::optional<QString> readUserTextFile(const QString& path, QString* error) {
  auto fail = [&](const QString& why) -> std::optional<QString> {
    if (error) *error = why;
    return std::nullopt;
  };
  const QFileInfo info(path);
  if (!info.exists()) return fail(QStringLiteral("No such file"));
  if (!info.isFile()) return fail(QStringLiteral("Not a regular file"));
  if (info.size() > kMaxUserTextFileBytes) return fail(QStringLiteral("File is larger than 5 MB"));
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return fail(file.errorString());
  // Read at most one byte past the limit, in case the file grew meanwhile.
  const QByteArray bytes = file.read(kMaxUserTextFileBytes + 1);
  if (bytes.size() > kMaxUserTextFileBytes) return fail(QStringLiteral("File is larger than 5 MB"));
  // A byte order mark stays in the text, so that the text written back
  // keeps it.
  QStringDecoder decoder(QStringDecoder::Utf8,
                         QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
  QString text = decoder.decode(bytes);
  if (decoder.hasError()) return fail(QStringLiteral("File is not UTF-8 text"));
  return text;
}

namespace {

QString systemError(int code) { return qt_error_string(code); }

// The file a link leads to (the link itself stays), as far as links go.
QString linkTarget(const QString& path) {
  QFileInfo info(path);
  for (int depth = 0; depth < 128 && info.isSymLink(); ++depth) info.setFile(info.symLinkTarget());
  return info.isSymLink() ? path : info.absoluteFilePath();
}

// Writes the bytes to a temporary file of a recognisable name beside the
// target, noted until it is gone, and renames it over the target once
// every byte is on the disk; then the rename too. An existing file keeps
// its permissions, a new one gets the usual ones.
bool writeBeside(const QString& path, const QByteArray& bytes, QString* why) {
  const QFileInfo target(linkTarget(path));
  const QString folder = target.absolutePath();
  const int folderFd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folderFd < 0) {
    *why = systemError(errno);
    return false;
  }
  const QByteArray name = QFile::encodeName(target.fileName());
  struct stat existing {};
  const bool exists = ::fstatat(folderFd, name.constData(), &existing, AT_SYMLINK_NOFOLLOW) == 0;
  UserFileTemporaries& temporaries = UserFileTemporaries::shared();
  QString temporaryPath;
  QByteArray temporary;
  int fd = -1;
  for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
    const QString temporaryName = UserFileTemporaries::temporaryName(target.fileName());
    temporary = QFile::encodeName(temporaryName);
    temporaryPath = folder + QLatin1Char('/') + temporaryName;
    temporaries.begin(temporaryPath);
    fd = ::openat(folderFd, temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) break;
    const int code = errno;
    temporaries.end(temporaryPath);
    if (code != EEXIST) {
      ::close(folderFd);
      *why = systemError(code);
      return false;
    }
  }
  const auto failed = [&](int code) {
    temporaries.end(temporaryPath);
    ::close(folderFd);
    *why = systemError(code);
    return false;
  };
  if (fd < 0) {
    ::unlinkat(folderFd, temporary.constData(), 0);
    return failed(EEXIST);
  }
  if (!fillAndRenameIn(folderFd, fd, temporary, name, bytes, exists ? &existing : nullptr)) return failed(errno);
  temporaries.end(temporaryPath);
  // The rename too: a file reported saved is still there after a crash.
  int synced;
  do synced = ::fsync(folderFd);
  while (synced != 0 && errno == EINTR);
  const int code = errno;
  ::close(folderFd);
  if (synced != 0 && code != EINVAL && code != ENOTSUP) {
    *why = systemError(code);
    return false;
  }
  return true;
}

}  // namespace

bool writeUserFile(const QString& path, const QByteArray& bytes, AppLanguage language,
                   QString* error) {
  auto fail = [&](const QString& why) {
    if (error) *error = why;
    return false;
  };
  const QFileInfo info(path);
  if (info.isDir())
    return fail(
        bilingual(language, QStringLiteral("%1 is a folder"), QStringLiteral("%1 — это папка"))
            .arg(info.fileName()));
  if (info.exists()) {
    // The permission bits, not access(): a read-only file stays read-only
    // also for a user whom the system would let write.
    const auto writeBits = QFileDevice::WriteOwner | QFileDevice::WriteGroup | QFileDevice::WriteOther;
    if (!(info.permissions() & writeBits) || !info.isWritable())
      return fail(bilingual(language, QStringLiteral("%1 is read-only"),
                            QStringLiteral("%1 доступен только для чтения"))
                      .arg(info.fileName()));
  }
  // What an earlier write that was cut short left goes first.
  UserFileTemporaries::shared().removeLeftovers();
  QString why;
  if (!writeBeside(path, bytes, &why)) return fail(why);
  return true;
}

}  // namespace korvantis
