#pragma once
// Time as the program sees it. Code that waits, times out, retries or
// debounces takes a Clock, so tests drive time with ManualClock instead of
// sleeping.
#include "cancel_token.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QCoroTask>
#include <functional>
#include <memory>
#include <vector>

namespace korvantis {

class FrameStep;

class ScheduledCall {
 public:
  virtual ~ScheduledCall() = default;
  virtual void cancel() = 0;
};
using ScheduledCallHandle = std::shared_ptr<ScheduledCall>;

class Clock {
 public:
  Clock();
  Clock(const Clock&) = delete;
  Clock& operator=(const Clock&) = delete;
  virtual ~Clock();
  virtual QDateTime now() const = 0;
  // Milliseconds on a monotonic clock (only differences mean anything).
  virtual qint64 monotonicMs() const = 0;
  // Runs fn on the context's thread after ms milliseconds, unless the handle
  // is cancelled or the context is destroyed first.
  virtual ScheduledCallHandle schedule(qint64 ms, QObject* context, std::function<void()> fn) = 0;

  // The real clock, backed by QTimer.
  static Clock& system();

 private:
  friend class FrameStep;
  std::unique_ptr<FrameStep> frameStep_;
};

// Waits ms milliseconds on the clock. Returns true when the time passed and
// false when the token was cancelled first (at once when already cancelled).
QCoro::Task<bool> sleepFor(Clock& clock, qint64 ms, CancelToken token = CancelToken());

// A clock that moves only when told. Scheduled calls run synchronously inside
// advance(), in order of their due time.
class ManualClock : public Clock {
 public:
  explicit ManualClock(QDateTime start = QDateTime(QDate(2025, 3, 1), QTime(9, 30), Qt::UTC));
  QDateTime now() const override;
  qint64 monotonicMs() const override { return elapsed_; }
  ScheduledCallHandle schedule(qint64 ms, QObject* context, std::function<void()> fn) override;

  void advance(qint64 ms);
  // Number of scheduled calls still waiting.
  int pendingCount() const;
  // Delays (ms from scheduling) of every call scheduled so far, in order.
  const std::vector<qint64>& scheduledDelays() const { return delays_; }

 private:
  struct Entry;
  QDateTime start_;
  qint64 elapsed_ = 0;
  quint64 sequence_ = 0;
  std::vector<std::shared_ptr<Entry>> entries_;
  std::vector<qint64> delays_;
};

}  // namespace korvantis
