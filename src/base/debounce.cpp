/*
 * Each limiter uses its scheduled-call handle as its state: while the handle is set, a debounce is
 * waiting or a throttle window is open. A new trigger replaces the debouncer's call, but leaves
 * the throttler's window alone and only notes that one more run is owed.
 */
#include "debounce.h"

#include "frame_step.h"

#include <QPointer>

namespace korvantis {

Debouncer::Debouncer(qint64 ms, std::function<void()> action, Clock& clock, QObject* parent)
    : QObject(parent), ms_(ms), action_(std::move(action)), clock_(clock) {}

void Debouncer::trigger() {
  if (pending_) pending_->cancel();
  pending_ = clock_.schedule(ms_, this, [this] {
    pending_.reset();
    action_();
  });
}

void Debouncer::cancel() {
  if (pending_) pending_->cancel();
  pending_.reset();
}

Throttler::Throttler(qint64 ms, std::function<void()> action, Clock& clock, QObject* parent)
    : QObject(parent), ms_(ms), action_(std::move(action)), clock_(clock) {}

void Throttler::trigger() {
  if (window_) {
    pending_ = true;
    return;
  }
  run();
}

void Throttler::run() {
  const qint64 started = clock_.monotonicMs();
  // The window opens before the action runs, so a trigger from inside the action waits for its end
  // instead of recursing.
  window_ = FrameStep::of(clock_).at(started + ms_, this, [this] { windowEnded(); });
  if (costShare_ <= 0) {
    action_();
    return;
  }
  const QPointer<Throttler> self(this);
  action_();
  if (!self || !window_) return;  // the action took this away, or cancelled the window
  const qint64 ended = clock_.monotonicMs();
  // With ms_ 100 and a share of 4, a run from 1000 to 1050 moves the end to 1250; one ending at
  // 1010 gives 1050 and keeps the first window.
  const qint64 end = ended + costShare_ * (ended - started);
  if (end <= started + ms_) return;
  window_->cancel();
  window_ = FrameStep::of(clock_).at(end, this, [this] { windowEnded(); });
}

void Throttler::windowEnded() {
  window_.reset();
  if (pending_) {
    pending_ = false;
    run();
  }
}

void Throttler::cancel() {
  if (window_) window_->cancel();
  window_.reset();
  pending_ = false;
}

}  // namespace korvantis
