/*
 * Keeps a terminal screen up to date on its own thread. Callers queue chunks and clears under the
 * mutex; the loop swaps the whole queue out, merges it into one pending edit, applies that to a
 * model local to the loop, and publishes the picture with its row counts under the same lock.
 * After a change is announced, no other is until the picture is taken.
 */
#include "terminal_screen_worker.h"

#include "process/terminal_pending_edit.h"
#include "process/terminal_pty_reader.h"

namespace korvantis {

TerminalScreenWorker::TerminalScreenWorker(std::function<void()> changed)
    : changed_(std::move(changed)) {
  thread_ = std::thread([this] { run(); });
}

TerminalScreenWorker::~TerminalScreenWorker() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  // A batch in progress finishes first, its changed_ call included; anything still queued is
  // dropped.
  thread_.join();
}

// Waking the worker costs a system call: it is woken only when it waits.
void TerminalScreenWorker::append(const StyledText& chunk) {
  if (chunk.isEmpty()) return;
  bool wake;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back(Item{false, chunk});
    // Read under the lock: if false, the worker will check the queue again before it sleeps, so no
    // wake is lost.
    wake = waiting_;
  }
  if (wake) wake_.notify_one();
}

void TerminalScreenWorker::clear() {
  bool wake;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back(Item{true, StyledText()});
    wake = waiting_;
  }
  if (wake) wake_.notify_one();
}

TerminalScreen TerminalScreenWorker::takeScreen(TerminalBlockRows* rows) {
  std::lock_guard<std::mutex> lock(mutex_);
  notified_ = false;
  if (rows) *rows = latestRows_;
  return latest_;
}

void TerminalScreenWorker::dispose(TerminalScreen screen) {
  bool wake;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    disposed_.push_back(std::move(screen));
    wake = waiting_;
  }
  if (wake) wake_.notify_one();
}

void TerminalScreenWorker::waitUntilApplied() {
  std::unique_lock<std::mutex> lock(mutex_);
  // An empty queue is not enough: a batch already swapped out may not be published yet.
  idle_.wait(lock, [this] { return queue_.empty() && !busy_; });
}

void TerminalScreenWorker::run() {
  runBelowWindowPriority();
  TerminalScreenModel model;
  TerminalPendingEdit pending(kCapLength, kKeptLength);
  TerminalRowIndex rowIndex;
  std::vector<Item> items;
  std::vector<TerminalScreen> disposed;
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      waiting_ = true;
      wake_.wait(lock, [this] { return stop_ || !queue_.empty() || !disposed_.empty(); });
      waiting_ = false;
      if (stop_) return;
      items.swap(queue_);
      disposed.swap(disposed_);
      busy_ = !items.empty();
    }
    disposed.clear();
    // Woken only to free old pictures, so there is nothing new to publish.
    if (items.empty()) continue;
    for (Item& item : items) {
      if (item.clear) {
        pending.clear();
      } else {
        pending.append(item.text);
      }
    }
    items.clear();
    pending.applyTo(model);
    TerminalScreen screen = model.screen();
    // Counting rows reads every new line: done here, it costs the window's
    // thread nothing however fast the output comes.
    TerminalBlockRows rows;
    if (const int columns = columns_.load(std::memory_order_relaxed); columns > 0) {
      rowIndex.update(screen, columns);
      rows = rowIndex.blockRows();
    }
    bool notify = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      std::swap(latest_, screen);
      std::swap(latestRows_, rows);
      busy_ = false;
      notify = !notified_;
      notified_ = true;
    }
    idle_.notify_all();
    // Called with the lock released, so the callback may itself call takeScreen().
    if (notify && changed_) changed_();
    // The old picture goes here, off the lock.
  }
}

}  // namespace korvantis
