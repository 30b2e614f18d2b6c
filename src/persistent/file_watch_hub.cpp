#include "file_watch_hub.h"

#include <QFile>
#include <QFileInfo>
#include <QVarLengthArray>
#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>
#include <sys/inotify.h>
#include <unistd.h>

namespace korvantis {

namespace {
// On the file: what changes it, or takes it from its name. On its folder:
// what puts a file at its name or takes one away. (Added to what a watch of
// the same file or folder asks already: the kernel keeps one per file.)
constexpr uint32_t kFileEvents = IN_MODIFY | IN_MOVE_SELF | IN_DELETE_SELF;
constexpr uint32_t kFolderEvents = IN_CREATE | IN_MOVED_TO | IN_DELETE | IN_MOVED_FROM;
constexpr uint32_t kNewFileEvents = IN_CREATE | IN_MOVED_TO;
}  // namespace

FileWatchHub::FileWatchHub(QObject* parent) : QObject(parent) {}

FileWatchHub::~FileWatchHub() {
  delete notifier_;
  if (fd_ >= 0) ::close(fd_);
}

std::optional<quint64> FileWatchHub::watch(const QString& path, Callback onEvent) {
  if (path.isEmpty()) return std::nullopt;
  if (fd_ < 0) {
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0) return std::nullopt;
    notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &FileWatchHub::onReadable);
  }
  Watch watch;
  watch.path = QFile::encodeName(path);
  watch.fileDescriptor = ::inotify_add_watch(fd_, watch.path.constData(), kFileEvents | IN_MASK_ADD);
  if (watch.fileDescriptor < 0) {
    closeWhenIdle();
    return std::nullopt;
  }
  // The folder as the path names it (its links not followed), so that its
  // events name the file as the path does.
  const QFileInfo info(path);
  watch.name = QFile::encodeName(info.fileName());
  if (!watch.name.isEmpty())
    watch.folderDescriptor = ::inotify_add_watch(fd_, QFile::encodeName(info.absolutePath()).constData(),
                                                 kFolderEvents | IN_MASK_ADD | IN_ONLYDIR);
  watch.onEvent = std::make_shared<const Callback>(std::move(onEvent));
  const quint64 handle = nextHandle_++;
  handlesByDescriptor_[watch.fileDescriptor].append(handle);
  if (watch.folderDescriptor >= 0) handlesByDescriptor_[watch.folderDescriptor].append(handle);
  watches_.insert(handle, std::move(watch));
  return handle;
}

void FileWatchHub::unwatch(quint64 handle) {
  const auto it = watches_.constFind(handle);
  if (it == watches_.cend()) return;
  const int file = it->fileDescriptor;
  const int folder = it->folderDescriptor;
  if (file >= 0) release(handle, file);
  if (folder >= 0 && folder != file) release(handle, folder);
  watches_.remove(handle);
  closeWhenIdle();
}

void FileWatchHub::release(quint64 handle, int descriptor, bool ended) {
  const auto found = handlesByDescriptor_.find(descriptor);
  if (found != handlesByDescriptor_.end()) {
    found->removeAll(handle);
    if (found->isEmpty()) {
      handlesByDescriptor_.erase(found);
      if (!ended) ::inotify_rm_watch(fd_, descriptor);
    }
  }
  const auto watch = watches_.find(handle);
  if (watch == watches_.end()) return;
  if (watch->fileDescriptor == descriptor) watch->fileDescriptor = -1;
  if (watch->folderDescriptor == descriptor) watch->folderDescriptor = -1;
}

void FileWatchHub::rearm(quint64 handle) {
  const auto it = watches_.constFind(handle);
  if (it == watches_.cend()) return;
  const int descriptor = ::inotify_add_watch(fd_, it->path.constData(), kFileEvents | IN_MASK_ADD);
  // Nothing there (already gone again), or the file watched already.
  if (descriptor < 0 || descriptor == it->fileDescriptor) return;
  if (it->fileDescriptor >= 0) release(handle, it->fileDescriptor);
  QList<quint64>& handles = handlesByDescriptor_[descriptor];
  if (!handles.contains(handle)) handles.append(handle);
  watches_[handle].fileDescriptor = descriptor;
}

void FileWatchHub::closeWhenIdle() {
  if (fd_ < 0 || !handlesByDescriptor_.isEmpty()) return;
  // Possibly called from the notifier's own signal: it goes on a later turn.
  notifier_->setEnabled(false);
  notifier_->deleteLater();
  notifier_ = nullptr;
  ::close(fd_);
  fd_ = -1;
}

void FileWatchHub::onReadable() {
  if (!readEvents() || !notifier_) return;
  // A busy file is read again after a pause instead of at every event: the
  // events meanwhile arrive in one batch.
  notifier_->setEnabled(false);
  QTimer::singleShot(kBatchPauseMs, this, &FileWatchHub::onPauseEnded);
}

void FileWatchHub::onPauseEnded() {
  if (!notifier_) return;
  if (readEvents() && notifier_) {
    QTimer::singleShot(kBatchPauseMs, this, &FileWatchHub::onPauseEnded);
    return;
  }
  if (notifier_) notifier_->setEnabled(true);
}

bool FileWatchHub::readEvents() {
  alignas(struct inotify_event) char buffer[16384];
  bool readAny = false;
  for (;;) {
    if (fd_ < 0) return readAny;
    const ssize_t length = ::read(fd_, buffer, sizeof buffer);
    if (length <= 0) {
      if (length < 0 && errno == EINTR) continue;
      return readAny;
    }
    readAny = true;
    // The watches whose files this read touched, each once; those with a
    // new file at their path; and the kernel's watches that ended (their
    // file or folder is gone).
    QVarLengthArray<quint64, 16> touched;
    QVarLengthArray<quint64, 4> renewed;
    QVarLengthArray<int, 4> ended;
    const auto add = [](auto& list, auto value) {
      if (!list.contains(value)) list.append(value);
    };
    for (ssize_t offset = 0; offset < length;) {
      const auto* event = reinterpret_cast<const struct inotify_event*>(buffer + offset);
      offset += ssize_t(sizeof(struct inotify_event)) + event->len;
      if (event->mask & IN_Q_OVERFLOW) {
        // Events were lost: every watched file counts as touched, and may
        // have been put in place anew.
        for (auto it = watches_.cbegin(); it != watches_.cend(); ++it) {
          add(touched, it.key());
          if (it->folderDescriptor >= 0) add(renewed, it.key());
        }
        continue;
      }
      if (event->mask & IN_IGNORED) add(ended, event->wd);
      const auto found = handlesByDescriptor_.constFind(event->wd);
      if (found == handlesByDescriptor_.cend()) continue;
      for (const quint64 handle : *found) {
        const auto watch = watches_.constFind(handle);
        if (watch == watches_.cend()) continue;
        if (watch->fileDescriptor == event->wd && (event->mask & kFileEvents)) add(touched, handle);
        if (watch->folderDescriptor == event->wd && (event->mask & kFolderEvents) && event->len > 0 &&
            watch->name == QByteArrayView(static_cast<const char*>(event->name))) {
          add(touched, handle);
          if (event->mask & kNewFileEvents) add(renewed, handle);
        }
      }
    }
    for (const quint64 handle : touched) {
      // Looked up at each call: a callback may end watches.
      const auto watch = watches_.constFind(handle);
      if (watch == watches_.constEnd()) continue;
      const std::shared_ptr<const Callback> callback = watch->onEvent;
      if (*callback) (*callback)();
    }
    for (const int descriptor : ended) {
      for (const quint64 handle : handlesByDescriptor_.value(descriptor)) release(handle, descriptor, true);
      handlesByDescriptor_.remove(descriptor);
    }
    for (const quint64 handle : renewed) rearm(handle);
    // A watch with neither its file nor its folder left ends.
    for (auto it = watches_.begin(); it != watches_.end();)
      it = it->fileDescriptor < 0 && it->folderDescriptor < 0 ? watches_.erase(it) : std::next(it);
    closeWhenIdle();
  }
}

}  // namespace korvantis
