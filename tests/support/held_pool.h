#pragma once
// A pool of one thread held busy until released: work started on it waits
// in the queue, so that a test sees what the starter did before the work
// began, then lets it run.
#include <QSemaphore>
#include <QThreadPool>

namespace korvantis::test {

class HeldPool {
 public:
  HeldPool() {
    pool_.setMaxThreadCount(1);
    pool_.start([this] { gate_.acquire(); });
  }
  ~HeldPool() {
    release();
    pool_.waitForDone();
  }
  HeldPool(const HeldPool&) = delete;
  HeldPool& operator=(const HeldPool&) = delete;

  QThreadPool* pool() { return &pool_; }
  void release() {
    if (released_) return;
    released_ = true;
    gate_.release();
  }

 private:
  QThreadPool pool_;
  QSemaphore gate_;
  bool released_ = false;
};

}  // namespace korvantis::test
