#pragma once
// Watches single files for writes, renames and deletion through one inotify
// descriptor read on the main thread. A watch is on the file it was made on
// and on the folder that holds it: the file is followed under a new name
// after a rename, and a file that later appears at the watched path (an
// editor's save that writes a new file and renames it over the old one, a
// file deleted and made again) is reported and then watched in its place.
// A watch ends only when neither the file nor its folder can be watched
// any longer. Several watches on one file each get the file's events.
#include <QByteArray>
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
  // Kernel watches held (one per watched file and one per folder).
  int kernelWatchCount() const { return int(handlesByDescriptor_.size()); }

 private:
  struct Watch {
    QByteArray path;        // as the system names it
    QByteArray name;        // its last component, as its folder's events name it
    int fileDescriptor = -1;    // the kernel's watch of the file; -1 when none
    int folderDescriptor = -1;  // of the folder; -1 when none
    std::shared_ptr<const Callback> onEvent;
  };
  void onReadable();
  void onPauseEnded();
  // Reads what is there; true when anything was.
  bool readEvents();
  // Watches the file now at the watch's path in place of the one watched.
  void rearm(quint64 handle);
  // The handle no longer uses the kernel's watch `descriptor`, which goes
  // when no handle uses it; `ended`: the kernel removed it already.
  void release(quint64 handle, int descriptor, bool ended = false);
  void closeWhenIdle();

  int fd_ = -1;
  QSocketNotifier* notifier_ = nullptr;
  quint64 nextHandle_ = 1;
  QHash<quint64, Watch> watches_;
  // Every handle under the file's descriptor and under its folder's.
  QHash<int, QList<quint64>> handlesByDescriptor_;
};

}  // namespace korvantis
