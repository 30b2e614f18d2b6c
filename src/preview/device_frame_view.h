#pragma once
// A device frame around any content: an iPhone or iPad screen of its
// nominal width (narrower when the space is), with a label above it, rounded
// corners, a faint white outline and a shadow; or a plain desktop pane that
// fills the space. A change of frame moves the content over 0.2 s.
#include "preview/preview_manager.h"

#include <QImage>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QWidget>

class QLabel;
class QPainter;
class QVariantAnimation;

namespace korvantis {

class DeviceFrameView : public QWidget {
  Q_OBJECT
 public:
  DeviceFrameView(WebDeviceFrame frame, QWidget* content, QWidget* parent = nullptr);

  WebDeviceFrame frame() const { return frame_; }
  void setFrame(WebDeviceFrame frame, bool animated = false);
  QWidget* content() const { return content_; }
  // Where the content sits for the current size and frame (the end of a
  // running move).
  QRect contentRect() const;

  // The nominal screen size (none for the desktop), the corner radius and
  // the label name of a frame.
  static std::optional<QSize> screenSize(WebDeviceFrame frame);
  static double cornerRadius(WebDeviceFrame frame);
  static QString labelName(WebDeviceFrame frame);
  // "390×844"; empty for the desktop.
  static QString sizeText(WebDeviceFrame frame);
  QString shownSizeText() const;

  // The shadow around a screen of this size and corner, as a picture that
  // reaches 20 points past the screen on every side (for tests,
  // both ways of making it).
  static QImage shadowPicture(QSize screen, double radius, qreal ratio, bool keep);
  static QImage drawnShadowPicture(QSize screen, double radius, qreal ratio);

  // A rounded outline along the inside of a rectangle of this size: a pen
  // of `width` whose middle runs `width / 2` in from the edges, with corners
  // of `radius`. One wider than a hairline is stroked once for a size, look
  // and scale and kept (the panels of an arena share theirs), then copied
  // wherever it is drawn: only the bands along the edges, where it lies.
  static void drawOutline(QPainter& painter, QSize size, const QColor& color, double width, double radius);
  // The same drawn with the pen, for tests.
  static void strokeOutline(QPainter& painter, QSize size, const QColor& color, double width, double radius);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  class Outline;
  void relayout();
  void placeContent(const QRect& rect);
  void refreshLabel();
  QRect labelRect() const;
  void prepareShadow();

  WebDeviceFrame frame_;
  QPointer<QWidget> content_;
  Outline* outline_;
  QWidget* label_;
  QLabel* labelIcon_;
  QLabel* labelName_;
  QLabel* labelSize_;
  QVariantAnimation* move_;
  QRect shownRect_;
  // The shadow drawn once for a screen of one size and corner (a repaint of
  // the frame, at every panel arrival of the arena, only copies it).
  QImage shadow_;
  QSize shadowScreen_;
  double shadowRadius_ = -1;
};

}  // namespace korvantis
