/*
 * Makes writes fail on demand in one of three ways. The constructor does the lasting part, the
 * mount, and notes in unavailable_ why it could not; arm() and disarm() then switch the failure on
 * and off, with armed_ keeping them in pairs. The size limit needs no mount and acts on the whole
 * process, while the other two act on the folder.
 */
#include "write_failure.h"

#include <QDir>
#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

namespace korvantis::test {

namespace {
constexpr qint64 kPage = 4096;
}

WriteFailure::WriteFailure(Kind kind, const QString& folder, qint64 diskBytes)
    : kind_(kind), folder_(folder) {
  QDir().mkpath(folder_);
  if (kind_ == sizeLimit) return;
  if (::geteuid() != 0) {
    unavailable_ = kind_ == fullDisk ? QStringLiteral("a full disk needs a small tmpfs, and mounting one needs root")
                                     : QStringLiteral("a read-only folder needs a bind mount, and that needs root");
    return;
  }
  if (kind_ == readOnly) {
    const QByteArray path = QFile::encodeName(folder_);
    if (::mount(path.constData(), path.constData(), nullptr, MS_BIND, nullptr) != 0) {
      unavailable_ = QStringLiteral("cannot bind the folder on itself: ") + qt_error_string(errno);
      return;
    }
    // Now that the folder is a mount point of its own, remount() can change its flags.
    mounted_ = true;
    return;
  }
  const QByteArray options = "size=" + QByteArray::number(diskBytes) + ",mode=0700";
  if (::mount("tmpfs", QFile::encodeName(folder_).constData(), "tmpfs", MS_NOSUID | MS_NODEV,
              options.constData()) != 0) {
    unavailable_ = QStringLiteral("cannot mount a small tmpfs: ") + qt_error_string(errno);
    return;
  }
  mounted_ = true;
  // Out of the way of the files under test, which sit in the folder itself.
  QDir().mkpath(folder_ + QStringLiteral("/.filler"));
  filler_ = folder_ + QStringLiteral("/.filler/bytes");
}

WriteFailure::~WriteFailure() {
  disarm();
  // MNT_DETACH takes the mount out of the tree even while a file in it is still open.
  if (mounted_) ::umount2(QFile::encodeName(folder_).constData(), MNT_DETACH);
}

bool WriteFailure::arm(qint64 room) {
  if (!unavailable_.isEmpty() || armed_) return false;
  if (kind_ == readOnly) {
    armed_ = remount(true);
    return armed_;
  }
  if (kind_ == sizeLimit) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    // The signal is ignored before the limit drops, so that no write can meet the limit while
    // SIGXFSZ still ends the process.
    if (::sigaction(SIGXFSZ, &ignore, &savedAction_) != 0) return false;
    ::getrlimit(RLIMIT_FSIZE, &savedLimit_);
    rlimit limit = savedLimit_;
    // Only the soft limit is lowered: with the hard one untouched, disarm() may raise it again
    // without root.
    limit.rlim_cur = rlim_t(room);
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) {
      ::sigaction(SIGXFSZ, &savedAction_, nullptr);
      return false;
    }
    armed_ = true;
    return true;
  }
  // Fill the disk, then give back the room, in whole pages.
  const int fd = ::open(QFile::encodeName(filler_).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const QByteArray block(kPage, 'f');
  qint64 size = 0;
  for (;;) {
    const ssize_t n = ::write(fd, block.constData(), size_t(block.size()));
    if (n <= 0) break;
    size += n;
  }
  // Rounded up to whole pages: a room of 5000 gives 2 pages, so the filler loses its last 8192
  // bytes.
  const qint64 pages = (room + kPage - 1) / kPage;
  // errno is still that of the write that ended the loop, so no call that may change it can go in
  // between. A room larger than the filler empties it.
  const bool given = errno == ENOSPC && ::ftruncate(fd, qMax<qint64>(0, size - pages * kPage)) == 0;
  ::close(fd);
  armed_ = given;
  if (!given) QFile::remove(filler_);
  return given;
}

bool WriteFailure::remount(bool readOnlyNow) {
  const QByteArray path = QFile::encodeName(folder_);
  // MS_BIND with MS_REMOUNT changes the flags of this mount alone, not those of the file system
  // beneath it.
  const unsigned long flags = MS_BIND | MS_REMOUNT | (readOnlyNow ? MS_RDONLY : 0);
  return ::mount(nullptr, path.constData(), nullptr, flags, nullptr) == 0;
}

void WriteFailure::disarm() {
  // Makes a second call harmless, such as the destructor's after the test has disarmed.
  if (!armed_) return;
  armed_ = false;
  if (kind_ == sizeLimit) {
    ::setrlimit(RLIMIT_FSIZE, &savedLimit_);
    ::sigaction(SIGXFSZ, &savedAction_, nullptr);
  } else if (kind_ == readOnly) {
    remount(false);
  } else {
    QFile::remove(filler_);
  }
}

}  // namespace korvantis::test
