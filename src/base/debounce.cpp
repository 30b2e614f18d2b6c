#include "debounce.h"

#include "frame_step.h"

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
  openWindow();
  action_();
}

void Throttler::openWindow() {
  window_ = FrameStep::of(clock_).at(clock_.monotonicMs() + ms_, this, [this] { windowEnded(); });
}

void Throttler::windowEnded() {
  window_.reset();
  if (pending_) {
    pending_ = false;
    openWindow();
    action_();
  }
}

void Throttler::cancel() {
  if (window_) window_->cancel();
  window_.reset();
  pending_ = false;
}

}  // namespace korvantis
