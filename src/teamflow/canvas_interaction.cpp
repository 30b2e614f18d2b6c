/*
 * A press stores the drag's origin, and moves with the left button held report the whole offset
 * from it, so a listener replaces its running offset rather than adding to it.
 */
#include "canvas_interaction.h"

#include <QMouseEvent>
#include <QWheelEvent>

namespace korvantis {

CanvasInteraction::CanvasInteraction(QWidget* parent) : QWidget(parent) {
  setCursor(Qt::OpenHandCursor);
  setFocusPolicy(Qt::ClickFocus);
}

double CanvasInteraction::scrollDelta(QPointF pixelDelta, QPoint angleDelta) {
  if (!pixelDelta.isNull()) return pixelDelta.y() * 0.012;
  const int y = angleDelta.y();
  // An angle of 30 gives 0.025, while 120 and 240 both give 0.1.
  if (y % 120 != 0) return y / 1200.0;
  return y > 0 ? 0.1 : -0.1;
}

void CanvasInteraction::wheelEvent(QWheelEvent* event) {
  event->accept();
  if (onScroll) onScroll(scrollDelta(QPointF(event->pixelDelta()), event->angleDelta()));
}

void CanvasInteraction::mousePressEvent(QMouseEvent* event) {
  event->accept();
  if (event->button() != Qt::LeftButton) return;
  dragStart_ = event->scenePosition();
  setCursor(Qt::ClosedHandCursor);
}

void CanvasInteraction::mouseMoveEvent(QMouseEvent* event) {
  event->accept();
  if (!(event->buttons() & Qt::LeftButton)) return;
  const QPointF moved = event->scenePosition() - dragStart_;
  if (onPan) onPan(QSizeF(moved.x(), moved.y()));
}

void CanvasInteraction::mouseReleaseEvent(QMouseEvent* event) {
  event->accept();
  if (event->button() != Qt::LeftButton) return;
  // Runs even after a click without movement, when no onPan came before.
  if (onPanEnd) onPanEnd();
  setCursor(Qt::OpenHandCursor);
}

// Qt sends a double click's second press here, not to mousePressEvent; unforwarded, a drag begun
// with it would measure from the first press.
void CanvasInteraction::mouseDoubleClickEvent(QMouseEvent* event) { mousePressEvent(event); }

}  // namespace korvantis
