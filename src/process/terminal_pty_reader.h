#pragma once
// Reads a terminal's master side on a thread of its own, decodes and renders
// what it reads there, and hands it to the window's thread. Whatever was read
// while the window's thread was busy is handed over in one go at its next
// turn, so a flood of output costs that thread one short turn now and then,
// not one per read. Reading pauses while too much waits to be taken.
#include "process/ansi_renderer.h"

#include <QList>
#include <functional>
#include <memory>
#include <thread>

class QObject;

namespace korvantis {

class PtyReader {
 public:
  // Output in order; a part that asks for a clear starts a part of its own,
  // so that the clear never erases less than the output read before it.
  // `finished` once the terminal has no other side any more.
  using Deliver = std::function<void(const QList<ANSIRendered>& parts, bool finished)>;

  // Calls `deliver` on the thread of `context`.
  PtyReader(int fd, QObject* context, Deliver deliver);
  // Stops the thread at once; nothing is delivered afterwards.
  ~PtyReader();
  PtyReader(const PtyReader&) = delete;
  PtyReader& operator=(const PtyReader&) = delete;

 private:
  struct Shared;
  void run(QObject* context, const Deliver& deliver);

  int fd_;
  int wakeFd_;
  std::shared_ptr<Shared> shared_;
  std::thread thread_;
};

// Lowers the calling thread's priority a little below the window's thread,
// so that work the window waits for never queues behind it for a core.
void runBelowWindowPriority();

}  // namespace korvantis
