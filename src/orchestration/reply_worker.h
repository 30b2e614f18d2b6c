#pragma once
// The thread on which the ends of command-line runs are worked out (their
// output cleaned, their reply read): one job at a time, in the order given,
// so that runs that end together still finish in the order they ended. The
// task waits for these jobs before it shows done: they run only a little
// below the window's thread.
#include "model/serial_worker.h"

namespace korvantis {

inline SerialWorker& replyWorker() {
  static SerialWorker worker(kAwaitedWorkNiceSteps);
  return worker;
}

}  // namespace korvantis
