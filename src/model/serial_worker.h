#pragma once
// An executor whose jobs run one at a time, in the order given, on a thread of
// its own; results come back as futures (awaitable with QCoro).
#include <QFuture>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

namespace korvantis {

class SerialWorker {
 public:
  SerialWorker() {
    pool_.setMaxThreadCount(1);
    pool_.setExpiryTimeout(-1);
  }
  // Finishes the jobs still queued.
  ~SerialWorker() { pool_.waitForDone(); }
  SerialWorker(const SerialWorker&) = delete;
  SerialWorker& operator=(const SerialWorker&) = delete;

  template <typename Job>
  auto run(Job&& job) {
    return QtConcurrent::run(&pool_, std::forward<Job>(job));
  }

  // Blocks until every queued job has finished.
  void waitForIdle() { pool_.waitForDone(); }

 private:
  QThreadPool pool_;
};

}  // namespace korvantis
