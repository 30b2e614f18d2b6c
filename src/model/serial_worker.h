#pragma once
// An executor whose jobs run one at a time, in the order given, on a thread of
// its own, below the window's thread (runThisThreadInBackground, so many
// nice steps below); results come back as futures (awaitable with QCoro).
#include "base/thread_priority.h"

#include <QFuture>
#include <QThreadPool>
#include <atomic>
#include <QtConcurrent/QtConcurrentRun>

namespace korvantis {

class SerialWorker {
 public:
  explicit SerialWorker(int niceSteps = kBackgroundNiceSteps) : niceSteps_(niceSteps) {
    pool_.setMaxThreadCount(1);
    pool_.setExpiryTimeout(-1);
  }
  // Finishes the jobs still queued.
  ~SerialWorker() { pool_.waitForDone(); }
  SerialWorker(const SerialWorker&) = delete;
  SerialWorker& operator=(const SerialWorker&) = delete;

  template <typename Job>
  auto run(Job&& job) {
    ++queued_;
    return QtConcurrent::run(&pool_, [this, job = std::forward<Job>(job)]() mutable {
      struct Done {
        std::atomic<int>& queued;
        ~Done() { --queued; }
      } done{queued_};
      runThisThreadInBackground(niceSteps_);
      return job();
    });
  }

  // Whether a job is queued or running.
  bool busy() const { return queued_.load() > 0; }

  // Blocks until every queued job has finished.
  void waitForIdle() { pool_.waitForDone(); }

 private:
  const int niceSteps_;
  QThreadPool pool_;
  std::atomic<int> queued_{0};
};

}  // namespace korvantis
