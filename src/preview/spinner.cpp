/*
 * Draws a faint ring with a brighter arc over it; the timer, which runs only between show and
 * hide, advances the angle and asks for a repaint.
 */
#include "spinner.h"

#include "ui/window/theme.h"

#include <QPainter>

namespace korvantis {

Spinner::Spinner(int diameter, QWidget* parent) : QWidget(parent), diameter_(diameter), color_(theme::muted()) {
  setFixedSize(diameter, diameter);
  // Twelve steps of 30 degrees make a turn, about 0.4 seconds.
  timer_.setInterval(33);
  connect(&timer_, &QTimer::timeout, this, [this] {
    angle_ = (angle_ + 30) % 360;
    update();
  });
}

void Spinner::setColor(const QColor& color) {
  color_ = color;
  update();
}

void Spinner::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const double pen = std::max(1.5, diameter_ / 8.0);
  const QRectF box = QRectF(rect()).adjusted(pen, pen, -pen, -pen);
  p.setPen(QPen(theme::withAlpha(color_, 0.25), pen));
  p.drawEllipse(box);
  p.setPen(QPen(color_, pen, Qt::SolidLine, Qt::RoundCap));
  // Qt counts sixteenths of a degree counter-clockwise, hence the minus for a clockwise turn.
  p.drawArc(box, -angle_ * 16, 100 * 16);
}

void Spinner::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  timer_.start();
}

void Spinner::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  timer_.stop();
}

}  // namespace korvantis
