#pragma once
// The preview's file work, kept off the main thread: one worker runs the jobs
// one at a time, in the order they were given (the generated project's
// folder and files, the live preview's copy of its page).
#include "model/serial_worker.h"

#include <QHash>
#include <QMutex>
#include <QString>
#include <functional>

namespace korvantis {

class PreviewFileWorker {
 public:
  // Lives as long as the process; finishes its queued jobs at the end.
  static PreviewFileWorker& shared();

  // Runs job() on the worker; the future (awaitable) holds its result.
  template <typename Job>
  auto run(Job&& job) {
    return worker_.run(std::forward<Job>(job));
  }

  // Replaces the file at `path` with `text` in UTF-8, atomically; a failure
  // is ignored. Of the texts given for one path and not yet written only
  // the newest is written, so the file always ends with the newest.
  void writeLatest(const QString& path, const QString& text);

  // Blocks until every queued job has finished (tests).
  void waitForIdle() { worker_.waitForIdle(); }

  // Every file the preview writes goes through here, on the worker, just
  // before it is written. Tests watch it with an observer.
  static void aboutToWrite(const QString& path);
  static void setWriteObserver(std::function<void(const QString& path)> observer);

 private:
  PreviewFileWorker() = default;

  QMutex mutex_;
  QHash<QString, QString> latest_;  // texts waiting, by path
  SerialWorker worker_;             // last: finishes its jobs before latest_ goes
};

}  // namespace korvantis
