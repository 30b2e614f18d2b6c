#include "thread_priority.h"

#include <algorithm>
#include <cerrno>
#include <sys/resource.h>
#include <unistd.h>

namespace korvantis {

void runThisThreadInBackground() {
  thread_local bool done = false;
  if (done) return;
  done = true;
  // The nice value belongs to the thread on Linux; a thread starts with that
  // of the thread that made it.
  const id_t thread = id_t(::gettid());
  errno = 0;
  const int current = ::getpriority(PRIO_PROCESS, thread);
  if (current == -1 && errno != 0) return;
  ::setpriority(PRIO_PROCESS, thread, std::min(current + kBackgroundNiceSteps, 19));
}

}  // namespace korvantis
