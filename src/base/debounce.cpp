#include "debounce.h"

#include "frame_step.h"

#include <QPointer>
#include <algorithm>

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
  if (window_ || running_) {
    pending_ = true;
    return;
  }
  run();
}

void Throttler::run() {
  const qint64 started = clock_.monotonicMs();
  running_ = true;
  const QPointer<Throttler> self(this);
  action_();
  if (!self) return;  // the action took its owner, and this, away
  running_ = false;
  const qint64 ended = clock_.monotonicMs();
  const qint64 end = std::max(started + ms_, ended + costShare_ * (ended - started));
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
