#pragma once
// Rate limits for bursts of changes, on an injectable clock.
#include "clock.h"

#include <QObject>
#include <functional>

namespace korvantis {

// Runs the action once the triggers have paused for `ms` (the latest burst
// wins; the caller keeps the latest value itself).
class Debouncer : public QObject {
 public:
  Debouncer(qint64 ms, std::function<void()> action, Clock& clock = Clock::system(),
            QObject* parent = nullptr);
  void trigger();
  void cancel();
  bool isPending() const { return static_cast<bool>(pending_); }

 private:
  qint64 ms_;
  std::function<void()> action_;
  Clock& clock_;
  ScheduledCallHandle pending_;
};

// Runs the action at once on the first trigger, then at most once per `ms`:
// triggers inside a window produce one run at its end (the latest value).
// A window ends at the clock's first frame step at or after `ms` (FrameStep)
// rather than on a timer of its own: the run it brings falls in the turn of
// the event loop that the views moving meanwhile take anyway, instead of
// waking the main thread once more.
class Throttler : public QObject {
 public:
  Throttler(qint64 ms, std::function<void()> action, Clock& clock = Clock::system(),
            QObject* parent = nullptr);
  void trigger();
  void cancel();
  // With a share, a window also lasts `share` times the run's own time after
  // the run: however much a run has to do (a view that grows with what it
  // shows), it takes a bounded part of the thread. 0 (the default): `ms` only.
  void setCostShare(int share) { costShare_ = share; }

 private:
  void windowEnded();
  void run();
  qint64 ms_;
  std::function<void()> action_;
  Clock& clock_;
  ScheduledCallHandle window_;
  int costShare_ = 0;
  bool pending_ = false;
};

}  // namespace korvantis
