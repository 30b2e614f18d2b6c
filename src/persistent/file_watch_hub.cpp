#include "file_watch_hub.h"

#include <QFile>
#include <QVarLengthArray>
#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>
#include <sys/inotify.h>
#include <unistd.h>

namespace korvantis {

namespace {
constexpr uint32_t kEvents = IN_MODIFY | IN_MOVE_SELF | IN_DELETE_SELF;
}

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
  const int descriptor = ::inotify_add_watch(fd_, QFile::encodeName(path).constData(), kEvents);
  if (descriptor < 0) {
    closeWhenIdle();
    return std::nullopt;
  }
  const quint64 handle = nextHandle_++;
  watches_.insert(handle, Watch{descriptor, std::make_shared<const Callback>(std::move(onEvent))});
  handlesByDescriptor_[descriptor].append(handle);
  return handle;
}

void FileWatchHub::unwatch(quint64 handle) {
  const auto it = watches_.find(handle);
  if (it == watches_.end()) return;
  const int descriptor = it->descriptor;
  watches_.erase(it);
  QList<quint64>& handles = handlesByDescriptor_[descriptor];
  handles.removeAll(handle);
  if (handles.isEmpty()) {
    handlesByDescriptor_.remove(descriptor);
    ::inotify_rm_watch(fd_, descriptor);
  }
  closeWhenIdle();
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
    // The files touched by this read, each once, and the watches the kernel
    // ended (the file is gone).
    QVarLengthArray<int, 16> touched;
    QVarLengthArray<int, 4> ended;
    for (ssize_t offset = 0; offset < length;) {
      const auto* event = reinterpret_cast<const struct inotify_event*>(buffer + offset);
      offset += ssize_t(sizeof(struct inotify_event)) + event->len;
      if (event->mask & IN_Q_OVERFLOW) {
        // Events were lost: every watched file counts as touched.
        for (auto it = handlesByDescriptor_.constBegin(); it != handlesByDescriptor_.constEnd(); ++it)
          if (!touched.contains(it.key())) touched.append(it.key());
        continue;
      }
      if ((event->mask & kEvents) && !touched.contains(event->wd)) touched.append(event->wd);
      if (event->mask & IN_IGNORED) ended.append(event->wd);
    }
    for (int descriptor : touched) {
      const auto found = handlesByDescriptor_.constFind(descriptor);
      if (found == handlesByDescriptor_.constEnd()) continue;
      // The handles as they are now: a callback may end watches.
      const QList<quint64> handles = *found;
      for (quint64 handle : handles) {
        const auto watch = watches_.constFind(handle);
        if (watch == watches_.constEnd()) continue;
        const std::shared_ptr<const Callback> callback = watch->onEvent;
        if (*callback) (*callback)();
      }
    }
    for (int descriptor : ended) {
      for (quint64 handle : handlesByDescriptor_.value(descriptor)) watches_.remove(handle);
      handlesByDescriptor_.remove(descriptor);
    }
    closeWhenIdle();
  }
}

}  // namespace korvantis
