#pragma once
// Applies a terminal's output to its screen model on a thread of its own:
// carriage returns, backspaces, clears and the cap are worked out there, and
// the window's thread only takes finished pictures of the text to paint,
// with the rows their lines take at the view's width already counted.
// Output handed in while the thread is busy is gathered and applied in one
// go, with what the cap would cut anyway dropped first, so however fast a
// command prints, the thread keeps up and holds no more than the cap.
#include "process/ansi_renderer.h"
#include "process/terminal_row_index.h"
#include "process/terminal_screen_model.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace korvantis {

class TerminalScreenWorker {
 public:
  // Text beyond this many UTF-16 units is cut back to the last kKeptLength.
  static constexpr qsizetype kCapLength = 200001;
  static constexpr qsizetype kKeptLength = 150000;

  // `changed` runs on the worker's thread when the text has changed since
  // the last takeScreen(), once until the next takeScreen().
  explicit TerminalScreenWorker(std::function<void()> changed);
  ~TerminalScreenWorker();
  TerminalScreenWorker(const TerminalScreenWorker&) = delete;
  TerminalScreenWorker& operator=(const TerminalScreenWorker&) = delete;

  // Hands in one rendered chunk of output, or a request to erase everything
  // shown so far; applied in the order handed in. Any thread.
  void append(const StyledText& chunk);
  void clear();

  // The number of columns the view shows: the rows of each picture are
  // counted at it from the next one on (none are while it is 0). Any thread.
  void setColumns(int columns) { columns_.store(columns, std::memory_order_relaxed); }

  // The text as the worker last left it, and in `rows` (when given) the
  // rows its blocks take at the columns they were counted at.
  TerminalScreen takeScreen(TerminalBlockRows* rows = nullptr);
  // Takes back a picture the caller is done with: the lines that only it
  // still holds (all the output cut away since it was taken) are freed on
  // the worker's thread, not the caller's.
  void dispose(TerminalScreen screen);
  // Blocks until everything handed in so far is applied. For tests and
  // benchmarks: the program itself never waits for the worker.
  void waitUntilApplied();

 private:
  struct Item {
    bool clear = false;
    StyledText text;
  };
  void run();

  std::function<void()> changed_;
  std::mutex mutex_;
  std::condition_variable wake_, idle_;
  std::vector<Item> queue_;
  std::vector<TerminalScreen> disposed_;
  bool busy_ = false;
  bool waiting_ = false;  // the worker waits for something to do
  bool stop_ = false;
  bool notified_ = false;
  std::atomic<int> columns_{0};
  TerminalScreen latest_;
  TerminalBlockRows latestRows_;
  std::thread thread_;
};

}  // namespace korvantis
