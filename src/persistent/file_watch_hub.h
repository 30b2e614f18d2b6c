#pragma once
// Watches single files for writes, renames and deletion through one inotify
// descriptor read on the main thread. A watch stays on the file it was made
// on: after a rename it follows the file under its new name; once the file
// is deleted the watch ends and is not made again. Several watches on one
// file each get the file's events.
#include <QHash>
#include <QList>
#include <QObject>
#include <functional>
#include <memory>
#include <optional>

class QSocketNotifier;

namespace korvantis {

class FileWatchHub : public QObject {
  Q_OBJECT
 public:
  using Callback = std::function<void()>;
  // After a read, the next one waits this long (ms): a burst of events
  // wakes the thread a few times instead of at every event.
  static constexpr int kBatchPauseMs = 10;

  explicit FileWatchHub(QObject* parent = nullptr);
  ~FileWatchHub() override;

  // Starts a watch on the file at `path` (links followed); absent when the
  // file cannot be watched (missing, no permission, no descriptor left).
  // `onEvent` is called on this object's thread when the file had events:
  // once for each batch of events read together.
  std::optional<quint64> watch(const QString& path, Callback onEvent);
  // Ends the watch; an ended or unknown handle changes nothing.
  void unwatch(quint64 handle);

  // Watches that still receive events.
  int activeWatchCount() const { return int(watches_.size()); }
  // Kernel watches held (one per watched file).
  int kernelWatchCount() const { return int(handlesByDescriptor_.size()); }

 private:
  struct Watch {
    int descriptor = -1;
    std::shared_ptr<const Callback> onEvent;
  };
  void onReadable();
  void onPauseEnded();
  // Reads what is there; true when anything was.
  bool readEvents();
  void closeWhenIdle();

  int fd_ = -1;
  QSocketNotifier* notifier_ = nullptr;
  quint64 nextHandle_ = 1;
  QHash<quint64, Watch> watches_;
  QHash<int, QList<quint64>> handlesByDescriptor_;
};

}  // namespace korvantis
