#pragma once
// The longest time the main thread was busy while alive: a probe timer asks
// to run every millisecond, and the longest gap between two of its runs,
// less that millisecond, is the longest stretch of other work. On a shared
// machine a gap also holds the time the thread waited for a core, so the
// thread's own CPU time over the same gap is kept beside it.
// KORVANTIS_STEP_LOG set: each step over a frame is written to stderr as
// "STEP start end cpu" in CLOCK_MONOTONIC seconds, to match with a profile
// recorded on that clock (perf record -k CLOCK_MONOTONIC), and the main
// thread's own CPU time in it, in milliseconds.
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace korvantis::bench {

// CPU time of the calling thread, in nanoseconds.
inline qint64 threadCpuNs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

class MainThreadSteps {
 public:
  MainThreadSteps() {
    clock_.start();
    last_ = 0;
    lastCpu_ = threadCpuNs();
    probe_.setTimerType(Qt::PreciseTimer);
    probe_.setInterval(1);
    QObject::connect(&probe_, &QTimer::timeout, [this] {
      const qint64 now = clock_.nsecsElapsed();
      const qint64 cpu = threadCpuNs();
      if (std::getenv("KORVANTIS_STEP_LOG") && now - last_ > 16000000) {
        timespec t{};
        clock_gettime(CLOCK_MONOTONIC, &t);
        const double end = double(t.tv_sec) + t.tv_nsec / 1e9;
        std::fprintf(stderr, "STEP %.6f %.6f %.2f\n", end - (now - last_) / 1e9, end, (cpu - lastCpu_) / 1e6);
      }
      longest_ = std::max(longest_, now - last_);
      longestCpu_ = std::max(longestCpu_, cpu - lastCpu_);
      last_ = now;
      lastCpu_ = cpu;
      ++turns_;
    });
    probe_.start();
  }
  double longestMs() const { return std::max(0.0, double(longest_) / 1e6 - 1.0); }
  // The most CPU time the main thread spent between two probe runs.
  double longestCpuMs() const { return double(longestCpu_) / 1e6; }
  qint64 turns() const { return turns_; }

 private:
  QElapsedTimer clock_;
  QTimer probe_;
  qint64 last_ = 0;
  qint64 lastCpu_ = 0;
  qint64 longest_ = 0;
  qint64 longestCpu_ = 0;
  qint64 turns_ = 0;
};

}  // namespace korvantis::bench
