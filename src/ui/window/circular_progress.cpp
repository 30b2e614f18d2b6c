#include "circular_progress.h"

#include "theme.h"

#include <QConicalGradient>
#include <QPainter>
#include <QVariantAnimation>

namespace korvantis {

CircularProgress::CircularProgress(QWidget* parent)
    : QWidget(parent), color_(theme::accent()), animation_(new QVariantAnimation(this)) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  animation_->setDuration(400);
  animation_->setEasingCurve(QEasingCurve::InOutQuad);
  connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    shown_ = v.toDouble();
    update();
  });
}

void CircularProgress::setProgress(double progress) {
  const double p = qBound(0.0, progress, 1.0);
  if (p == target_) return;
  target_ = p;
  animation_->stop();
  if (isVisible()) {
    animation_->setStartValue(shown_);
    animation_->setEndValue(p);
    animation_->start();
  } else {
    shown_ = p;
  }
  update();
}

void CircularProgress::setColor(const QColor& color) {
  if (color == color_) return;
  color_ = color;
  update();
}

void CircularProgress::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const double side = qMin(width(), height());
  const double stroke = 2.5;
  const QRectF r((width() - side) / 2 + stroke / 2, (height() - side) / 2 + stroke / 2, side - stroke,
                 side - stroke);
  p.setPen(QPen(theme::withAlpha(color_, 0.15), stroke, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
  p.drawEllipse(r);
  if (shown_ > 0) {
    // Angular gradient from the top, clockwise.
    QConicalGradient g(r.center(), 90);
    g.setColorAt(0, color_);
    g.setColorAt(1.0 - shown_, color_);
    g.setColorAt(1.0, theme::withAlpha(color_, 0.4));
    p.setPen(QPen(QBrush(g), stroke, Qt::SolidLine, Qt::RoundCap));
    p.drawArc(r, 90 * 16, -int(shown_ * 360 * 16));
  }
  p.setPen(Qt::NoPen);
  p.setBrush(theme::withAlpha(color_, 0.5));
  p.drawEllipse(r.center(), 3, 3);
  p.setBrush(color_);
  p.drawEllipse(r.center(), 2, 2);
}

}  // namespace korvantis
