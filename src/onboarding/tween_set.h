#pragma once
// Drawn values that follow their targets along a Motion: a view sets the
// target of each value it animates and reads the current values when it
// paints. One frame driver (Qt's animation timer) steps them while any of
// them moves and stops when they rest, so a view at rest costs nothing.
#include "onboarding/motion.h"

#include <QHash>
#include <QObject>

class QAbstractAnimation;

namespace korvantis {

class TweenSet : public QObject {
  Q_OBJECT
 public:
  explicit TweenSet(QObject* parent = nullptr);
  ~TweenSet() override;

  // The current value (the target when it does not move; 0 when never set).
  double value(int key) const;
  double target(int key) const;
  // Moves the value towards `target` along `motion`, from where it is now,
  // after `delayMs`; at once for Motion::none() without a delay.
  void setTarget(int key, double target, const Motion& motion, qint64 delayMs = 0);
  // Sets the value at once.
  void jump(int key, double value);
  // Every value at its target at once.
  void finishAll();
  bool isMoving() const;

 Q_SIGNALS:
  // Values changed; the view repaints.
  void stepped();

 private:
  class Driver;
  struct Tween {
    double from = 0;
    double to = 0;
    double current = 0;
    Motion motion;
    qint64 start = 0;  // driver time at which the motion begins
    bool moving = false;
  };
  void step(qint64 now);

  QHash<int, Tween> tweens_;
  Driver* driver_;
};

}  // namespace korvantis
