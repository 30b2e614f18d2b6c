/*
 * Runs callbacks after a delay, either on real time through one QTimer per call or on a time that
 * stands still until advance() moves it. A coroutine waits by suspending in an awaiter that
 * schedules a call on the clock and listens to the cancel token; whichever comes first resumes it
 * and shuts off the other. Both clocks tie a callback to a context object and drop it when that
 * object dies.
 */
#include "clock.h"

#include "frame_step.h"

#include <coroutine>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>

namespace korvantis {

namespace {

class TimerCall : public ScheduledCall {
 public:
  explicit TimerCall(QTimer* timer) : timer_(timer) {}
  ~TimerCall() override = default;
  void cancel() override {
    // The timer may be gone already, after it fired or with its context; a late cancel then does
    // nothing.
    if (timer_) {
      timer_->stop();
      timer_->deleteLater();
    }
  }

 private:
  QPointer<QTimer> timer_;
};

class SystemClock : public Clock {
 public:
  SystemClock() { monotonic_.start(); }
  QDateTime now() const override { return QDateTime::currentDateTimeUtc(); }
  qint64 monotonicMs() const override { return monotonic_.elapsed(); }
  ScheduledCallHandle schedule(qint64 ms, QObject* context, std::function<void()> fn) override {
    auto* timer = new QTimer(context);
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    // A QTimer waits at most INT_MAX ms (about 24.8 days); longer waits go
    // round again until the deadline.
    const qint64 deadline = monotonicMs() + std::max<qint64>(ms, 0);
    QObject::connect(timer, &QTimer::timeout, context, [this, timer, deadline, fn = std::move(fn)] {
      const qint64 left = deadline - monotonicMs();
      // 30 days are 2,592,000,000 ms: the first timeout comes after 2,147,483,647 and the timer
      // restarts for the remaining 444,516,353. That interval is below the maximum, so the next
      // timeout runs fn.
      if (left > 0 && timer->interval() == std::numeric_limits<int>::max()) {
        timer->start(int(std::min<qint64>(left, std::numeric_limits<int>::max())));
        return;
      }
      // deleteLater() leaves the timer, whose connection owns fn, in place while fn starts.
      timer->deleteLater();
      fn();
    });
    timer->start(int(std::clamp<qint64>(ms, 0, std::numeric_limits<int>::max())));
    return std::make_shared<TimerCall>(timer);
  }

 private:
  QElapsedTimer monotonic_;
};

}  // namespace

// Defined here, after frame_step.h: clock.h just declares FrameStep, and destroying the unique_ptr
// needs the full type.
Clock::Clock() = default;
Clock::~Clock() = default;

Clock& Clock::system() {
  static SystemClock clock;
  return clock;
}

namespace {

// Suspends the awaiting coroutine until the clock fires or the token is
// cancelled, and resumes it directly from there.
class SleepAwaiter {
 public:
  SleepAwaiter(Clock& clock, qint64 ms, CancelToken token)
      : clock_(clock), ms_(ms), token_(std::move(token)) {}
  ~SleepAwaiter() {
    // The awaiter can be destroyed from inside a slot call on context_, so that object is left for
    // the event loop to delete.
    if (context_) context_->deleteLater();
  }
  bool await_ready() const { return token_.isCancelled(); }
  void await_suspend(std::coroutine_handle<> handle) {
    context_ = new QObject;
    auto finish = [this, handle](bool completed) {
      if (done_) return;
      done_ = true;
      completed_ = completed;
      QObject::disconnect(cancelConnection_);
      if (timer_) timer_->cancel();
      // Comes last, since the coroutine may run on and destroy this awaiter before resume()
      // returns.
      handle.resume();
    };
    timer_ = clock_.schedule(ms_, context_, [finish] { finish(true); });
    cancelConnection_ = QObject::connect(token_.state(), &CancelState::cancelled, context_,
                                         [finish] { finish(false); });
  }
  bool await_resume() const { return completed_; }

 private:
  Clock& clock_;
  qint64 ms_;
  CancelToken token_;
  QObject* context_ = nullptr;
  ScheduledCallHandle timer_;
  QMetaObject::Connection cancelConnection_;
  bool done_ = false;
  bool completed_ = false;
};

}  // namespace

QCoro::Task<bool> sleepFor(Clock& clock, qint64 ms, CancelToken token) {
  co_return co_await SleepAwaiter(clock, ms, std::move(token));
}

struct ManualClock::Entry : ScheduledCall {
  qint64 due = 0;
  quint64 sequence = 0;
  QPointer<QObject> context;
  std::function<void()> fn;
  bool cancelled = false;
  void cancel() override { cancelled = true; }
};

ManualClock::ManualClock(QDateTime start) : start_(std::move(start)) {}

QDateTime ManualClock::now() const { return start_.addMSecs(elapsed_); }

ScheduledCallHandle ManualClock::schedule(qint64 ms, QObject* context, std::function<void()> fn) {
  auto entry = std::make_shared<Entry>();
  entry->due = elapsed_ + std::max<qint64>(ms, 0);
  entry->sequence = sequence_++;
  entry->context = context;
  entry->fn = std::move(fn);
  entries_.push_back(entry);
  delays_.push_back(ms);
  return entry;
}

void ManualClock::advance(qint64 ms) {
  const qint64 target = elapsed_ + std::max<qint64>(ms, 0);
  // Picks the earliest due call anew each round, since a callback may add or cancel others. With
  // advance(100) from zero, a call that reschedules itself every 30 ms runs at 30, 60 and 90.
  for (;;) {
    std::shared_ptr<Entry> next;
    for (const auto& e : entries_) {
      if (e->cancelled || !e->context || e->due > target) continue;
      if (!next || e->due < next->due || (e->due == next->due && e->sequence < next->sequence))
        next = e;
    }
    if (!next) break;
    elapsed_ = std::max(elapsed_, next->due);
    // Taken out before it runs, so the callback can change entries_ and pendingCount() no longer
    // counts it.
    next->cancelled = true;
    entries_.erase(std::remove(entries_.begin(), entries_.end(), next), entries_.end());
    next->fn();
  }
  elapsed_ = target;
  entries_.erase(std::remove_if(entries_.begin(), entries_.end(),
                                [](const auto& e) { return e->cancelled || !e->context; }),
                 entries_.end());
}

int ManualClock::pendingCount() const {
  return int(std::count_if(entries_.begin(), entries_.end(),
                           [](const auto& e) { return !e->cancelled && e->context; }));
}

}  // namespace korvantis

