#pragma once
// Turns SIGTERM and SIGINT into a Qt signal on the main thread, so that a
// terminated application quits the same way as a closed one. Only the async-
// signal-safe write of one byte happens inside the handler.
#include <QObject>

class QSocketNotifier;

namespace korvantis {

class UnixSignalWatcher : public QObject {
  Q_OBJECT
 public:
  explicit UnixSignalWatcher(QObject* parent = nullptr);
  ~UnixSignalWatcher() override;
  bool isWatching() const { return notifier_ != nullptr; }

 Q_SIGNALS:
  void terminationRequested(int signalNumber);

 private:
  QSocketNotifier* notifier_ = nullptr;
};

}  // namespace korvantis
