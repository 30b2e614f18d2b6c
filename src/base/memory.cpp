#include "memory.h"

#include <algorithm>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace korvantis {

namespace {

#if defined(__GLIBC__)
// The C library's own values of the settings the start changes for a while.
constexpr int kTopPad = 128 * 1024;
constexpr int kTrimThreshold = 128 * 1024;
#endif

// Whether the thread that faults the heap in is at work: the heap must not
// shrink under it.
struct HeapFaultIn {
  std::mutex mutex;
  std::condition_variable finished;
  bool running = false;
};

HeapFaultIn& heapFaultIn() {
  static HeapFaultIn state;
  return state;
}

#if defined(__GLIBC__)
void restoreHeapSettings() {
  mallopt(M_TOP_PAD, kTopPad);
  mallopt(M_TRIM_THRESHOLD, kTrimThreshold);
}
#endif

void waitForHeapFaultIn() {
  HeapFaultIn& state = heapFaultIn();
  std::unique_lock lock(state.mutex);
  state.finished.wait(lock, [&] { return !state.running; });
}

}  // namespace

void tuneAllocator() {
#if defined(__GLIBC__)
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
#endif
}

void faultInHeapAhead(std::size_t bytes) {
#if defined(__GLIBC__) && defined(__linux__)
#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif
  const auto page = std::size_t(sysconf(_SC_PAGESIZE));
  if (bytes < page) return;
  // The heap grows by `bytes` at once, at the next block it has no room for,
  // and gives nothing back until the pages are in. Blocks below the size
  // that gets pages of its own are taken until the heap has grown.
  mallopt(M_TRIM_THRESHOLD, INT_MAX);
  mallopt(M_TOP_PAD, int(bytes));
  std::vector<void*> probes;
  auto* const before = static_cast<char*>(sbrk(0));
  while (probes.size() < 8 && static_cast<char*>(sbrk(0)) == before) {
    void* probe = malloc(120 * 1024);
    if (!probe) break;
    probes.push_back(probe);
  }
  auto* const from = probes.empty() ? nullptr : static_cast<char*>(probes.front());
  auto* const to = static_cast<char*>(sbrk(0));
  for (void* probe : probes) free(probe);
  if (!from || to == before || to <= from) {
    restoreHeapSettings();
    return;
  }
  {
    std::lock_guard lock(heapFaultIn().mutex);
    heapFaultIn().running = true;
  }
  std::thread([from, to, page] {
    auto* begin = reinterpret_cast<char*>(reinterpret_cast<std::uintptr_t>(from) & ~(page - 1));
    // Sixty-four kilobytes at a time, from where the heap grows (the map of
    // the memory is locked meanwhile, and a short hold keeps the main
    // thread's own faults and maps from waiting): each piece is made
    // resident, then read once, which maps it for the whole process. The
    // read and the populate leave the contents alone, so the main thread may
    // be writing there already.
    constexpr std::size_t kStep = 64 * 1024;
    for (char* at = begin; at < to; at += kStep) {
      const std::size_t length = std::min<std::size_t>(kStep, std::size_t(to - at));
      if (madvise(at, length, MADV_POPULATE_WRITE) != 0) break;
      for (std::size_t offset = 0; offset < length; offset += page)
        static_cast<void>(*static_cast<volatile const char*>(at + offset));
    }
    HeapFaultIn& state = heapFaultIn();
    std::lock_guard lock(state.mutex);
    state.running = false;
    state.finished.notify_all();
  }).detach();
#else
  static_cast<void>(bytes);
#endif
}

void endHeapFaultIn() {
#if defined(__GLIBC__)
  // Waits for the thread, if it is still at work, before the heap may shrink.
  waitForHeapFaultIn();
  restoreHeapSettings();
#endif
}

void releaseFreedMemory() {
#if defined(__GLIBC__)
  waitForHeapFaultIn();
  malloc_trim(0);
#endif
}

}  // namespace korvantis
