#include "base/memory.h"

#include <QTest>
#include <cstdlib>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

using namespace korvantis;

namespace {

// The share of the pages of [p, p + size) that are resident.
double residentShare(const void* p, std::size_t size) {
  const auto page = std::size_t(sysconf(_SC_PAGESIZE));
  const auto first = reinterpret_cast<std::uintptr_t>(p) / page * page;
  const auto last = (reinterpret_cast<std::uintptr_t>(p) + size + page - 1) / page * page;
  std::vector<unsigned char> in((last - first) / page);
  if (mincore(reinterpret_cast<void*>(first), last - first, in.data()) != 0) return -1;
  std::size_t resident = 0;
  for (const unsigned char bit : in) resident += bit & 1;
  return double(resident) / double(in.size());
}

}  // namespace

class MemoryTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  // The thread makes the heap ahead resident while this thread allocates and
  // writes there: nothing written is lost, and the next block the heap hands
  // out is resident before it is touched.
  void heapFaultedInAhead() {
    tuneAllocator();
    faultInHeapAhead(16 << 20);
    std::vector<char*> blocks;
    for (int i = 0; i < 1500; ++i) {
      auto* block = static_cast<char*>(malloc(2000));
      QVERIFY(block);
      std::memset(block, char(i), 2000);
      blocks.push_back(block);
    }
    for (std::size_t i = 0; i < blocks.size(); i += 2) {
      free(blocks[i]);
      blocks[i] = nullptr;
    }
    endHeapFaultIn();
    auto* ahead = static_cast<char*>(malloc(100 * 1024));
    QVERIFY(ahead);
    QCOMPARE(residentShare(ahead, 100 * 1024), 1.0);
    free(ahead);
    for (std::size_t i = 1; i < blocks.size(); i += 2) {
      const char expected = char(i);
      for (int at = 0; at < 2000; at += 97) QCOMPARE(blocks[i][at], expected);
      free(blocks[i]);
    }
  }

  // Memory given back while the thread is at work waits for it, instead of
  // taking the pages it is reading from under it.
  void memoryGivenBackDuringTheFaultIn() {
    faultInHeapAhead(64 << 20);
    releaseFreedMemory();
    endHeapFaultIn();
    auto* block = static_cast<char*>(malloc(50 * 1024));
    QVERIFY(block);
    std::memset(block, 7, 50 * 1024);
    QCOMPARE(block[50 * 1024 - 1], char(7));
    free(block);
  }
};

QTEST_GUILESS_MAIN(MemoryTest)
#include "tst_memory.moc"
