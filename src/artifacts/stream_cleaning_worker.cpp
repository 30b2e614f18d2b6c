/*
 * Runs cleaning jobs on a serial worker and posts each result to its context as a queued call, so
 * done runs on the context's thread.
 */
#include "stream_cleaning_worker.h"

#include "model/serial_worker.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMetaObject>
#include <QPointer>

namespace korvantis {

namespace {

class ThreadCleaningWorker final : public StreamCleaningWorker {
 public:
  void run(QObject* context, std::function<CleanedChunk()> job, std::function<void(CleanedChunk)> done) override {
    worker_.run([context = QPointer<QObject>(context), job = std::move(job), done = std::move(done)] {
      CleanedChunk result = job();
      if (!context) return;
      QMetaObject::invokeMethod(
          context.data(), [done, result = std::move(result)] { done(result); }, Qt::QueuedConnection);
    });
  }

  void flush(QObject* context) override {
    // Waiting first makes sure the finished jobs have posted their results; the next line then
    // delivers those calls at once. It must be called on the context's thread.
    worker_.waitForIdle();
    QCoreApplication::sendPostedEvents(context, QEvent::MetaCall);
  }

 private:
  SerialWorker worker_;
};

}  // namespace

StreamCleaningWorker& StreamCleaningWorker::shared() {
  static ThreadCleaningWorker worker;
  return worker;
}

}  // namespace korvantis
