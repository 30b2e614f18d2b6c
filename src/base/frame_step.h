#pragma once
// One step shared by the animations that run on a clock. Each view that
// moves on its own (a sliding strip, a pulsing bar, a line typed out, a feed
// filled in turns) books its next change on the step rather than on a timer
// of its own: the steps fall on one grid of the clock's time, so all that
// change at one step change in the same turn of the event loop and the
// window paints them in one pass, rather than once for each of them at
// times of their own. The step's timer runs only while some call waits.
#include "base/clock.h"

#include <QObject>
#include <functional>
#include <memory>
#include <vector>

namespace korvantis {

class FrameStep : public QObject {
 public:
  // About thirty steps a second.
  static constexpr qint64 kStepMs = 33;
  // Every other step, for what only catches the eye and moves slowly (a
  // pulse, a strip sliding, a ring easing): each step that moves something
  // is a pass over the window, dear however little it paints, and these
  // need no more than fifteen a second. They fall on the even steps, so
  // that they still share their passes with each other and with the views
  // that move at those steps.
  static constexpr qint64 kSlowStepMs = 2 * kStepMs;

  explicit FrameStep(Clock& clock);
  ~FrameStep() override;

  // The step of this clock (made at first use, gone with the clock).
  static FrameStep& of(Clock& clock);

  // The first step after now on the grid, and the first at or after a time
  // (both on the clock's monotonic milliseconds).
  static qint64 stepAfter(qint64 ms) { return (ms / kStepMs + 1) * kStepMs; }
  static qint64 stepAtOrAfter(qint64 ms) { return ((ms + kStepMs - 1) / kStepMs) * kStepMs; }

  // Runs fn at the next step, unless the handle is cancelled or the context
  // is destroyed first.
  ScheduledCallHandle next(QObject* context, std::function<void()> fn);
  // The same at the next of the every-other steps (kSlowStepMs).
  ScheduledCallHandle nextSlow(QObject* context, std::function<void()> fn);
  // Runs fn at the first step at or after atMs (at the next one when that
  // time has passed).
  ScheduledCallHandle at(qint64 atMs, QObject* context, std::function<void()> fn);

  // Calls waiting for a step.
  int waiting() const { return int(entries_.size()); }

 private:
  struct Entry;
  class Call;
  void arm();
  void run();
  void drop(const Entry* entry);

  Clock& clock_;
  std::vector<std::shared_ptr<Entry>> entries_;
  ScheduledCallHandle timer_;
  qint64 armedFor_ = -1;
};

}  // namespace korvantis
