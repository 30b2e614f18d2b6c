/*
 * Keeps one tween per integer key and moves them all with a single frame driver. setTarget records
 * where a value starts, where it goes and when, and starts the driver if it rests; each frame
 * calls step, which updates the values, emits stepped and stops the driver once none is moving.
 * Times are the driver's own, counted from its last start.
 */
#include "tween_set.h"

#include <QAbstractAnimation>

namespace korvantis {

// Runs for ever on the animation timer and hands on its time.
class TweenSet::Driver : public QAbstractAnimation {
 public:
  explicit Driver(TweenSet* owner) : QAbstractAnimation(owner), owner_(owner) {}
  // -1 is Qt's undefined duration: the animation runs until it is stopped.
  int duration() const override { return -1; }
  qint64 now() const { return state() == Running ? currentTime() : 0; }

 protected:
  void updateCurrentTime(int time) override { owner_->step(time); }

 private:
  TweenSet* owner_;
};

TweenSet::TweenSet(QObject* parent) : QObject(parent), driver_(new Driver(this)) {}

// The driver is a child and outlives tweens_, so it is stopped before the tweens go.
TweenSet::~TweenSet() { driver_->stop(); }

double TweenSet::value(int key) const {
  const auto it = tweens_.constFind(key);
  return it == tweens_.cend() ? 0 : it->current;
}

double TweenSet::target(int key) const {
  const auto it = tweens_.constFind(key);
  return it == tweens_.cend() ? 0 : it->to;
}

bool TweenSet::isMoving() const { return driver_->state() == QAbstractAnimation::Running; }

void TweenSet::jump(int key, double value) {
  Tween& t = tweens_[key];
  t = Tween();
  t.from = t.to = t.current = value;
  Q_EMIT stepped();
}

void TweenSet::setTarget(int key, double target, const Motion& motion, qint64 delayMs) {
  Tween& t = tweens_[key];
  // Repeating a target does not restart its motion. A new key begins at 0, so a first target of 0
  // does nothing.
  if (t.to == target && (t.moving || t.current == target)) return;
  if (!motion.isAnimated() && delayMs <= 0) {
    jump(key, target);
    return;
  }
  const bool running = driver_->state() == QAbstractAnimation::Running;
  // Starting from the current value lets a reversal halfway continue without a leap.
  t.from = t.current;
  t.to = target;
  t.motion = motion.isAnimated() ? motion : Motion::easeOut(0);
  // At driver time 500 a delay of 200 gives 700; a resting driver restarts at 0, so there the
  // delay alone is the start.
  t.start = (running ? driver_->now() : 0) + delayMs;
  t.moving = true;
  // Starting steps at once, so the tween is set up first.
  if (!running) driver_->start();
}

void TweenSet::finishAll() {
  for (Tween& t : tweens_) {
    t.current = t.to;
    t.moving = false;
  }
  driver_->stop();
  Q_EMIT stepped();
}

void TweenSet::step(qint64 now) {
  bool moving = false;
  for (Tween& t : tweens_) {
    if (!t.moving) continue;
    const qint64 elapsed = now - t.start;
    // Still within its delay: the value holds, but the driver must keep running.
    if (elapsed < 0) {
      moving = true;
      continue;
    }
    if (elapsed >= t.motion.totalMs()) {
      // Lands on the target itself, with no remainder from the curve.
      t.current = t.to;
      t.moving = false;
      continue;
    }
    t.current = t.from + (t.to - t.from) * t.motion.progressAt(elapsed);
    moving = true;
  }
  Q_EMIT stepped();
  if (!moving) driver_->stop();
}

}  // namespace korvantis
