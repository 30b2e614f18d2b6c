#pragma once
// The text caret blinks while the user works and rests, shown steady, once
// no key has been pressed and no pointer button clicked for 10 s, as desktop
// text fields do: an idle window then wakes nobody twice a second. The next
// key or click makes it blink again. One per application, installed on it.
#include "base/clock.h"

#include <QObject>

namespace korvantis {

class CaretRest : public QObject {
  Q_OBJECT
 public:
  static constexpr qint64 kRestAfterMs = 10000;

  explicit CaretRest(Clock* clock, QObject* parent = nullptr);
  // Gives the caret its blinking back.
  ~CaretRest() override;
  bool isResting() const { return resting_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void setBlinking(bool on);
  void check();

  Clock* clock_;
  int flashTime_;
  bool resting_ = false;
  qint64 lastInput_ = 0;
  ScheduledCallHandle check_;
};

}  // namespace korvantis
