/*
 * Books calls on a fixed grid of the clock's time and runs those due together from one timer. at()
 * adds an entry and returns a handle to it, arm() keeps the timer on the earliest entry, and run()
 * takes out the due entries, calls them and arms again. The handles hold their entries weakly, so
 * cancelling after the call has run and its entry is gone does nothing.
 */
#include "frame_step.h"

#include <QPointer>
#include <algorithm>

namespace korvantis {

struct FrameStep::Entry {
  qint64 dueMs = 0;
  QPointer<QObject> context;
  std::function<void()> fn;
  bool cancelled = false;
};

class FrameStep::Call : public ScheduledCall {
 public:
  Call(QPointer<FrameStep> owner, std::weak_ptr<Entry> entry) : owner_(std::move(owner)), entry_(std::move(entry)) {}
  void cancel() override {
    const std::shared_ptr<Entry> entry = entry_.lock();
    if (!entry) return;
    // The flag matters while run() is under way: it has already taken the entry out of entries_,
    // where drop() no longer finds it.
    entry->cancelled = true;
    if (owner_) owner_->drop(entry.get());
  }

 private:
  QPointer<FrameStep> owner_;
  std::weak_ptr<Entry> entry_;
};

FrameStep::FrameStep(Clock& clock) : clock_(clock) {}

// The step's timer, if any, goes with it (its context).
FrameStep::~FrameStep() = default;

FrameStep& FrameStep::of(Clock& clock) {
  if (!clock.frameStep_) clock.frameStep_ = std::make_unique<FrameStep>(clock);
  return *clock.frameStep_;
}

ScheduledCallHandle FrameStep::next(QObject* context, std::function<void()> fn) {
  return at(stepAfter(clock_.monotonicMs()), context, std::move(fn));
}

ScheduledCallHandle FrameStep::nextSlow(QObject* context, std::function<void()> fn) {
  return at((clock_.monotonicMs() / kSlowStepMs + 1) * kSlowStepMs, context, std::move(fn));
}

ScheduledCallHandle FrameStep::at(qint64 atMs, QObject* context, std::function<void()> fn) {
  auto entry = std::make_shared<Entry>();
  // At 100 ms, a request for 50 rounds up to 66, which has passed, so the next step, 132, is used.
  entry->dueMs = std::max(stepAtOrAfter(atMs), stepAfter(clock_.monotonicMs()));
  entry->context = context;
  entry->fn = std::move(fn);
  entries_.push_back(entry);
  arm();
  return std::make_shared<Call>(QPointer<FrameStep>(this), entry);
}

void FrameStep::drop(const Entry* entry) {
  const auto it = std::find_if(entries_.begin(), entries_.end(), [entry](const auto& e) { return e.get() == entry; });
  if (it != entries_.end()) entries_.erase(it);
  arm();
}

// The timer waits for the earliest step any call waits for, and for none
// when no call waits.
void FrameStep::arm() {
  qint64 earliest = -1;
  for (const auto& e : entries_)
    if (earliest < 0 || e->dueMs < earliest) earliest = e->dueMs;
  // Further calls for a step already armed, or for a later one, leave the running timer as it is.
  if (earliest == armedFor_ && (earliest < 0 || timer_)) return;
  if (timer_) timer_->cancel();
  timer_.reset();
  armedFor_ = earliest;
  if (earliest < 0) return;
  timer_ = clock_.schedule(std::max<qint64>(0, earliest - clock_.monotonicMs()), this, [this] {
    timer_.reset();
    armedFor_ = -1;
    run();
  });
}

void FrameStep::run() {
  const qint64 now = clock_.monotonicMs();
  std::vector<std::shared_ptr<Entry>> due;
  for (auto it = entries_.begin(); it != entries_.end();) {
    if ((*it)->dueMs <= now) {
      due.push_back(*it);
      // Due entries leave the list before any call runs, so a call can book or cancel others
      // without upsetting this loop.
      it = entries_.erase(it);
    } else {
      ++it;
    }
  }
  // What the calls book now goes to a later step.
  for (const auto& e : due) {
    // A call of this step may cancel another of it.
    if (!e->context || e->cancelled) continue;
    e->fn();
  }
  arm();
}

}  // namespace korvantis
