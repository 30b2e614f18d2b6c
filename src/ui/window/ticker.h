#pragma once
// A repeating tick on a Clock, for views that redraw once a second while they
// are shown. Ticks only between start() and stop().
#include "base/clock.h"

#include <QObject>
#include <functional>

namespace korvantis {

class Ticker : public QObject {
  Q_OBJECT
 public:
  Ticker(Clock* clock, qint64 intervalMs, std::function<void()> onTick, QObject* parent = nullptr);
  ~Ticker() override;
  void start();
  void stop();
  bool isRunning() const { return bool(pending_); }

 private:
  void schedule();
  Clock* clock_;
  qint64 interval_;
  std::function<void()> onTick_;
  ScheduledCallHandle pending_;
};

}  // namespace korvantis
