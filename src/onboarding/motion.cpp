/*
 * Turns a Motion into numbers: how long it runs and how far it has got after a given number of
 * milliseconds. progressAt() takes the run length from runMs(), finds the position inside the
 * current run, and then puts it through the ease curve or the spring formula. The only state kept
 * between calls is the two curves, built once on first use.
 */
#include "motion.h"

#include <QEasingCurve>
#include <QPointF>
#include <cmath>

namespace korvantis {

namespace {

// The platform's ease curves as cubic Béziers.
const QEasingCurve& easeOutCurve() {
  static const QEasingCurve curve = [] {
    QEasingCurve c(QEasingCurve::BezierSpline);
    c.addCubicBezierSegment(QPointF(0, 0), QPointF(0.58, 1), QPointF(1, 1));
    return c;
  }();
  return curve;
}

const QEasingCurve& easeInOutCurve() {
  static const QEasingCurve curve = [] {
    QEasingCurve c(QEasingCurve::BezierSpline);
    c.addCubicBezierSegment(QPointF(0.42, 0), QPointF(0.58, 1), QPointF(1, 1));
    return c;
  }();
  return curve;
}

constexpr double kTwoPi = 6.283185307179586;

// The floor of 0.01 s keeps the division finite for a zero or negative response.
double omega(double response) { return kTwoPi / std::max(response, 0.01); }

// A mass on a spring released at 0 towards 1, at rest at the start.
double springAt(double t, double response, double zeta) {
  const double w = omega(response);
  if (zeta >= 1) return 1 - std::exp(-w * t) * (1 + w * t);
  const double wd = w * std::sqrt(1 - zeta * zeta);
  return 1 - std::exp(-zeta * w * t) * (std::cos(wd * t) + zeta * w / wd * std::sin(wd * t));
}

}  // namespace

qint64 Motion::runMs() const {
  switch (kind) {
    case Kind::none: return 0;
    case Kind::easeOut:
    case Kind::easeInOut: return qint64(std::llround(seconds * 1000));
    case Kind::spring: {
      // The envelope e^(-ζωt) falls below 0.001.
      const double zeta = std::clamp(damping, 0.05, 1.0);
      // A response of 0.5 s at damping 1 gives 550 ms.
      return qint64(std::ceil(std::log(1000.0) / (zeta * omega(seconds)) * 1000));
    }
  }
  return 0;
}

qint64 Motion::totalMs() const { return runMs() * repeatCount; }

double Motion::progressAt(qint64 ms) const {
  const qint64 run = runMs();
  // An even count of auto-reversed runs ends back at the old value, hence 0.
  if (run <= 0 || ms >= totalMs()) return autoreverses && repeatCount % 2 == 0 ? 0 : 1;
  if (ms <= 0) return 0;
  const qint64 index = ms / run;
  double t = double(ms - index * run) / double(run);
  // Odd runs play backwards: with 200 ms runs, 250 ms is 0.25 into run 1 and becomes 0.75.
  if (autoreverses && index % 2 == 1) t = 1 - t;
  switch (kind) {
    case Kind::none: return 1;
    case Kind::easeOut: return easeOutCurve().valueForProgress(t);
    case Kind::easeInOut: return easeInOutCurve().valueForProgress(t);
    case Kind::spring: return springAt(t * run / 1000.0, seconds, std::clamp(damping, 0.05, 1.0));
  }
  return 1;
}

}  // namespace korvantis
