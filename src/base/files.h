#pragma once
// Whole-file reads and atomic writes for the stores.
#include <QByteArray>
#include <QByteArrayView>
#include <QFile>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class QSaveFile;
struct stat;

namespace korvantis {

// The same write in parts, for bytes that are made while they are written:
// open(), write() as often as needed, then commit() renames the temporary
// file over `path`. Every step returns false on failure (the reason in
// *error when given); after a failure, a cancel() or the writer's end
// without a commit, the temporary file is gone and the old file untouched.
// A commit hands every byte to the disk and waits until the disk has them
// before the rename, and until the rename is on the disk after it: a full
// disk or a file-size limit met on the way is a failure, never a short file.
// A failure's reason names its cause as the system gives it ("No space left
// on device", "File too large").
class AtomicFileWriter {
 public:
  enum class Kind {
    // The program's own data: missing folders are created (mode 0700 for
    // the ones made here) and the file gets mode 0600.
    privateData,
    // A file of the user's: its folder must exist, an existing file keeps
    // its permissions and a new one gets the usual ones.
    userFile,
  };

  explicit AtomicFileWriter(QString path, Kind kind = Kind::privateData);
  ~AtomicFileWriter();
  AtomicFileWriter(const AtomicFileWriter&) = delete;
  AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

  bool open(QString* error = nullptr);
  bool write(QByteArrayView bytes, QString* error = nullptr);
  bool commit(QString* error = nullptr);
  void cancel();

 private:
  bool fail(const QString& why, QString* error);
  bool handOn(QByteArrayView bytes, QString* error);

  static constexpr qint64 kFlushStep = 1 << 20;
  static constexpr qsizetype kBufferBytes = 64 * 1024;
  QString path_;
  Kind kind_;
  std::unique_ptr<QSaveFile> file_;
  QByteArray buffer_;  // small writes, gathered before they are handed on
  qint64 written_ = 0;  // bytes handed to the system
  qint64 flushStarted_ = 0;
};

// Writes the bytes to a temporary file beside `path` and renames it over
// `path`, so readers see the old or the new file, never half of one, and
// the new one only once it is whole on the disk. On failure returns false,
// leaves the old file untouched and puts the reason in *error when given.
bool writeFileAtomically(const QString& path, const QByteArray& bytes, QString* error = nullptr,
                         AtomicFileWriter::Kind kind = AtomicFileWriter::Kind::privateData);

// The same write as a user's file named `name` in the folder held open as
// `folderFd` (a descriptor of any kind, O_PATH too): the temporary file is
// made in that folder and renamed over `name` there, so that nothing done
// to the folder's path meanwhile can send the bytes elsewhere. An existing
// file keeps its permissions, a new one gets the usual ones.
bool writeFileAtomicallyIn(int folderFd, const QByteArray& name, const QByteArray& bytes,
                           QString* error = nullptr);

// The end of such a write: puts `bytes` in the new temporary file open as
// `fd`, named `temporary` in the folder held open as `folderFd`, gives it the
// permissions of `existing` (the file it replaces, when a regular one is
// there), waits until the disk has every byte and renames it over `name`.
// Closes `fd`. On failure the temporary file is gone, the old file untouched,
// and errno holds the cause. The rename itself is left to the caller to sync.
bool fillAndRenameIn(int folderFd, int fd, const QByteArray& temporary, const QByteArray& name,
                     const QByteArray& bytes, const struct stat* existing);

// Why the file at `path` cannot be written, as the system names it ("Read-only
// file system", "No space left on device", "Permission denied"), for a writer
// that gives no cause of its own; empty when none of these is found.
QString writeRefusal(const QString& path);

// Opens `file` (its name set) read-only when its path names a regular file,
// following symbolic links. A folder, a named pipe, a device or a socket is
// refused without waiting for a writer and without reading from it.
bool openRegularFile(QFile& file);

// What reading a store's file found.
enum class StoredFileState { missing, unreadable, read };
// Reads the whole regular file at `path` into *bytes. "unreadable" when
// something is there that is not a regular file or cannot be read.
StoredFileState readStoredFile(const QString& path, QByteArray* bytes);

// Renames an existing file that could not be read or decoded to
// "<name>.unreadable-<yyyyMMdd-HHmmss>" beside it and logs a line, so that a
// later save does not destroy it. Returns the new path (empty when nothing
// was moved).
QString moveAsideUnreadable(const QString& path, const QString& logTag = QString());

// Writes `bytes` (what the file at `path` held) to a new file
// "<name>.unreadable-<yyyyMMdd-HHmmss>" beside it, for a file of which only a
// part could be used, and logs a line. Returns the new path (empty when it
// could not be written).
QString keepCopyAside(const QString& path, const QByteArray& bytes, const QString& logTag = QString());

// Whether `name` is what an atomic save of the file `base` leaves behind when
// the program is killed inside it: "<base>." and six letters of the save
// file's random kind (upper and lower case mixed).
bool isSaveLeftover(const QString& name, const QString& base);

// Removes the regular files in `folder` that an atomic save of one of the
// program's own files left behind (isSaveLeftover of a base that `ownFile`
// accepts). Nothing else is touched. Returns the names removed.
QStringList removeSaveLeftovers(const QString& folder, const std::function<bool(const QString& base)>& ownFile);

}  // namespace korvantis
