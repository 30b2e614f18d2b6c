#pragma once
// A surface that turns the scroll wheel and left-button drags over it into
// three callbacks: a zoom delta per scroll event, the translation since the
// button went down (in window coordinates, so moving the surface itself
// during a drag does not disturb it), and the end of a drag. Shows an open
// hand, and a closed hand while the button is down. Every event that
// reaches it ends here.
#include <QPointF>
#include <QSizeF>
#include <QWidget>
#include <functional>

namespace korvantis {

class CanvasInteraction : public QWidget {
  Q_OBJECT
 public:
  explicit CanvasInteraction(QWidget* parent = nullptr);

  std::function<void(double)> onScroll;
  std::function<void(QSizeF)> onPan;
  std::function<void()> onPanEnd;

  // The zoom delta of a wheel event: a pixel delta's y × 0.012; a
  // touchpad's fractional angle step (not a multiple of 120) y / 1200;
  // otherwise ±0.1 by the sign of y (0 gives −0.1).
  static double scrollDelta(QPointF pixelDelta, QPoint angleDelta);

 protected:
  void wheelEvent(QWheelEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  QPointF dragStart_;
};

}  // namespace korvantis
