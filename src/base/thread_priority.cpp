#include "thread_priority.h"

#include <algorithm>
#include <cerrno>
#include <sys/resource.h>
#include <unistd.h>

namespace korvantis {

namespace {

// A thread's own nice value (on Linux it belongs to the thread); absent when
// it cannot be read.
bool readNice(id_t thread, int* value) {
  errno = 0;
  const int nice = ::getpriority(PRIO_PROCESS, thread);
  if (nice == -1 && errno != 0) return false;
  *value = nice;
  return true;
}

void setNiceBelowMain(int steps) {
  // The process id names the main thread.
  int main = 0;
  if (!readNice(id_t(::getpid()), &main)) return;
  ::setpriority(PRIO_PROCESS, id_t(::gettid()), std::clamp(main + steps, -20, 19));
}

}  // namespace

void runThisThreadInBackground(int steps) {
  thread_local int done = -1;  // the steps set last on this thread
  if (done == steps) return;
  done = steps;
  setNiceBelowMain(steps);
}

}  // namespace korvantis
