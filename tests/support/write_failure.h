#pragma once
// Writes that fail part-way, on demand, for the tests of the writers:
//   sizeLimit  a file-size limit (RLIMIT_FSIZE) for this whole process while
//              armed; SIGXFSZ is ignored meanwhile, so a write past the limit
//              fails (EFBIG) instead of ending the process;
//   fullDisk   a small tmpfs mounted on the folder while this lives, filled
//              when armed;
//   readOnly   the folder bound on itself while this lives, read-only while
//              armed (a folder's mode alone does not stop root).
// Mounting needs root: elsewhere unavailable() says why, and the test skips
// that case.
// Arm just around the write under test and disarm before looking at the
// result: while armed, every file this process writes is bounded.
#include <QString>
#include <QTest>
#include <sys/resource.h>
#include <csignal>

namespace korvantis::test {

class WriteFailure {
 public:
  enum Kind { sizeLimit, fullDisk, readOnly };

  // `folder` is made when missing; for a full disk the tmpfs of `diskBytes`
  // is mounted on it (mode 0700).
  WriteFailure(Kind kind, const QString& folder, qint64 diskBytes = 1 << 20);
  ~WriteFailure();
  WriteFailure(const WriteFailure&) = delete;
  WriteFailure& operator=(const WriteFailure&) = delete;

  // Empty when the failure can be made here; otherwise why not.
  const QString& unavailable() const { return unavailable_; }

  // From now on, at most about `room` bytes fit in a file: the size limit,
  // or the free space of the disk (whole pages); nothing at all for a
  // read-only folder.
  bool arm(qint64 room);
  void disarm();

  static const char* name(Kind kind) {
    return kind == sizeLimit ? "size limit" : kind == fullDisk ? "full disk" : "read-only";
  }
  // What a write that meets the failure names as its cause.
  static QString cause(Kind kind) {
    return QString::fromLatin1(kind == sizeLimit  ? "File too large"
                               : kind == fullDisk ? "No space left on device"
                                                  : "Read-only file system");
  }

 private:
  bool remount(bool readOnlyNow);
  Kind kind_;
  QString folder_;
  QString filler_;
  QString unavailable_;
  bool mounted_ = false;
  bool armed_ = false;
  rlimit savedLimit_{};
  struct sigaction savedAction_ {};
};

// The two kinds as the rows of a table: a column "failure" (int, the Kind).
inline void addWriteFailureRows(const char* prefix = "") {
  for (WriteFailure::Kind kind : {WriteFailure::sizeLimit, WriteFailure::fullDisk})
    QTest::newRow((QByteArray(prefix) + WriteFailure::name(kind)).constData()) << int(kind);
}

}  // namespace korvantis::test
