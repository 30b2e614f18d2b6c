#include "memory.h"

#include <QThreadPool>
#include <atomic>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace korvantis {

void tuneAllocator() {
#if defined(__GLIBC__)
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
#endif
}

void releaseFreedMemory() {
#if defined(__GLIBC__)
  // On a thread of the pool: after a long reply the heap holds thousands of
  // freed blocks, each given back by a call of its own (a quarter of a
  // second and more on a virtual machine). A release asked for while one
  // runs is that one.
  static std::atomic<bool> running{false};
  if (running.exchange(true)) return;
  QThreadPool::globalInstance()->start([] {
    malloc_trim(0);
    running = false;
  });
#endif
}

}  // namespace korvantis
