#pragma once
// How a change of a view's state is animated: at once, eased over a time, or
// along a spring given as response (the period of the undamped oscillation,
// in seconds) and damping fraction (1 is critical damping). This is the one
// place where eases and springs become curves.
#include <QtGlobal>

namespace korvantis {

struct Motion {
  enum class Kind { none, easeOut, easeInOut, spring };
  Kind kind = Kind::none;
  double seconds = 0;   // duration of an ease; response of a spring
  double damping = 1;   // damping fraction of a spring
  int repeatCount = 1;  // runs of the curve (auto-reversed runs go back)
  bool autoreverses = false;

  static Motion none() { return {}; }
  static Motion easeOut(double seconds) { return {Kind::easeOut, seconds, 1, 1, false}; }
  static Motion easeInOut(double seconds) { return {Kind::easeInOut, seconds, 1, 1, false}; }
  static Motion spring(double response, double dampingFraction) {
    return {Kind::spring, response, dampingFraction, 1, false};
  }
  Motion repeated(int count, bool autoreverse) const {
    Motion m = *this;
    m.repeatCount = qMax(1, count);
    m.autoreverses = autoreverse;
    return m;
  }

  bool isAnimated() const { return kind != Kind::none; }
  // Length of one run of the curve; a spring runs until it has settled to
  // within a thousandth of its travel.
  qint64 runMs() const;
  // Length of all runs.
  qint64 totalMs() const;
  // Progress from the old value (0) towards the new one (1) after `ms`;
  // a spring overshoots 1 before it settles. 1 from totalMs() on.
  double progressAt(qint64 ms) const;

  bool operator==(const Motion&) const = default;
};

}  // namespace korvantis
