#include "circular_progress.h"

#include "base/frame_step.h"
#include "theme.h"

#include <QConicalGradient>
#include <QEasingCurve>
#include <QPainter>
#include <cmath>

namespace korvantis {

CircularProgress::CircularProgress(QWidget* parent, Clock* clock)
    : QWidget(parent), color_(theme::accent()), clock_(clock) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

bool CircularProgress::isAnimating() const { return bool(step_); }

void CircularProgress::redraw() {
  drawn_ = shown_;
  update();
}

void CircularProgress::setProgress(double progress) {
  const double p = qBound(0.0, progress, 1.0);
  if (p == target_) return;
  target_ = p;
  stopEasing();
  if (isVisible() && std::abs(p - drawn_) >= kRedrawStep) {
    easeFrom_ = shown_;
    easeStartMs_ = clock_->monotonicMs();
    step_ = FrameStep::of(*clock_).nextSlow(this, [this] { easeStep(); });
  } else {
    // Hidden, or too small a change to see: taken in as it is, drawn with
    // the next change that shows.
    shown_ = p;
    if (!isVisible()) redraw();
  }
}

void CircularProgress::easeStep() {
  step_.reset();
  const double t = qBound(0.0, double(clock_->monotonicMs() - easeStartMs_) / kEaseMs, 1.0);
  shown_ = t >= 1 ? target_ : easeFrom_ + (target_ - easeFrom_) * QEasingCurve(QEasingCurve::InOutQuad).valueForProgress(t);
  // A step too small to see is drawn with the next; the last is drawn as it is.
  if (std::abs(shown_ - drawn_) >= kRedrawStep || (shown_ == target_ && shown_ != drawn_)) redraw();
  if (t < 1) step_ = FrameStep::of(*clock_).nextSlow(this, [this] { easeStep(); });
}

void CircularProgress::stopEasing() {
  if (step_) step_->cancel();
  step_.reset();
}

// A hidden ring does not ease: it shows where it was going when next shown.
void CircularProgress::hideEvent(QHideEvent* event) {
  if (step_) {
    stopEasing();
    shown_ = target_;
    redraw();
  }
  QWidget::hideEvent(event);
}

void CircularProgress::setColor(const QColor& color) {
  if (color == color_) return;
  color_ = color;
  update();
}

namespace {

constexpr double kStroke = 2.5;

QRectF ringRect(QSize size) {
  const double side = qMin(size.width(), size.height());
  return QRectF((size.width() - side) / 2 + kStroke / 2, (size.height() - side) / 2 + kStroke / 2, side - kStroke,
                side - kStroke);
}

}  // namespace

const QPixmap& CircularProgress::stillParts() {
  const qreal ratio = devicePixelRatioF();
  if (!still_.isNull() && still_.deviceIndependentSize() == QSizeF(size()) && still_.devicePixelRatio() == ratio &&
      stillColor_ == color_)
    return still_;
  still_ = QPixmap((QSizeF(size()) * ratio).toSize());
  still_.setDevicePixelRatio(ratio);
  still_.fill(Qt::transparent);
  stillColor_ = color_;
  QPainter p(&still_);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF r = ringRect(size());
  p.setPen(QPen(theme::withAlpha(color_, 0.15), kStroke, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
  p.drawEllipse(r);
  // The dot lies inside the ring, clear of the arc drawn over the track.
  p.setPen(Qt::NoPen);
  p.setBrush(theme::withAlpha(color_, 0.5));
  p.drawEllipse(r.center(), 3, 3);
  p.setBrush(color_);
  p.drawEllipse(r.center(), 2, 2);
  return still_;
}

void CircularProgress::paintEvent(QPaintEvent*) {
  const QPixmap& still = stillParts();
  QPainter p(this);
  p.drawPixmap(QPointF(0, 0), still);
  if (shown_ > 0) {
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = ringRect(size());
    // Angular gradient from the top, clockwise.
    QConicalGradient g(r.center(), 90);
    g.setColorAt(0, color_);
    g.setColorAt(1.0 - shown_, color_);
    g.setColorAt(1.0, theme::withAlpha(color_, 0.4));
    p.setPen(QPen(QBrush(g), kStroke, Qt::SolidLine, Qt::RoundCap));
    p.drawArc(r, 90 * 16, -int(shown_ * 360 * 16));
  }
}

}  // namespace korvantis
