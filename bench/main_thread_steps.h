#pragma once
// The longest time the main thread was busy while alive: a probe timer asks
// to run every millisecond, and the longest gap between two of its runs,
// less that millisecond, is the longest stretch of other work.
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>

namespace korvantis::bench {

class MainThreadSteps {
 public:
  MainThreadSteps() {
    clock_.start();
    last_ = 0;
    probe_.setTimerType(Qt::PreciseTimer);
    probe_.setInterval(1);
    QObject::connect(&probe_, &QTimer::timeout, [this] {
      const qint64 now = clock_.nsecsElapsed();
      longest_ = std::max(longest_, now - last_);
      last_ = now;
      ++turns_;
    });
    probe_.start();
  }
  double longestMs() const { return std::max(0.0, double(longest_) / 1e6 - 1.0); }
  qint64 turns() const { return turns_; }

 private:
  QElapsedTimer clock_;
  QTimer probe_;
  qint64 last_ = 0;
  qint64 longest_ = 0;
  qint64 turns_ = 0;
};

}  // namespace korvantis::bench
