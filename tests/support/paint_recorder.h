/*
 * Reports fixed metrics to QPainter and hands it an engine whose drawing functions only note a
 * kind of primitive and the area it covered. The engine's functions pass their logical bounds
 * through add(), which turns them into device pixels. Entries pile up in drawing order, and a
 * second painter on the same device adds to them, since begin() clears nothing.
 */
#pragma once
// A paint device that draws nothing and keeps what each call drew where.
#include <QList>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainterPath>
#include <QPair>
#include <QPolygonF>
#include <QRect>
#include <QString>

namespace korvantis::test {

class PaintRecorder : public QPaintDevice {
 public:
  explicit PaintRecorder(QSize size) : size_(size) {}
  QPaintEngine* paintEngine() const override { return &engine_; }
  // "image", "pixmap", "rects", "path", … with the device rect each covered.
  QList<QPair<QString, QRect>> calls() const { return engine_.calls; }

 protected:
  int metric(PaintDeviceMetric m) const override {
    switch (m) {
      case PdmWidth: return size_.width();
      case PdmHeight: return size_.height();
      case PdmDepth: return 32;
      case PdmDpiX: case PdmDpiY: case PdmPhysicalDpiX: case PdmPhysicalDpiY: return 96;
      case PdmDevicePixelRatio: return 1;
      // Qt carries fractional ratios as integers multiplied by this scale, so the bare scale means
      // a ratio of 1, in step with the case above.
      case PdmDevicePixelRatioScaled: return int(devicePixelRatioFScale());
      default: return QPaintDevice::metric(m);
    }
  }

 private:
  struct Engine : QPaintEngine {
    // Claiming every feature keeps QPainter from emulating transforms itself, so primitives arrive
    // in logical coordinates.
    Engine() : QPaintEngine(AllFeatures) {}
    QList<QPair<QString, QRect>> calls;
    void add(const char* what, const QRectF& r) {
      // Rounds outwards to whole pixels: under a scale of 2, (1.25, 1) sized 2x2 maps to (2.5, 2)
      // sized 4x4 and is kept as (2, 2) sized 5x4.
      calls.append({QString::fromLatin1(what), state->transform().mapRect(r).toAlignedRect()});
    }
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState&) override {}
    Type type() const override { return User; }
    void drawPixmap(const QRectF& r, const QPixmap&, const QRectF&) override { add("pixmap", r); }
    void drawImage(const QRectF& r, const QImage&, const QRectF&, Qt::ImageConversionFlags) override { add("image", r); }
    void drawTiledPixmap(const QRectF& r, const QPixmap&, const QPointF&) override { add("tiled", r); }
    void drawRects(const QRectF* rects, int n) override { for (int i = 0; i < n; ++i) add("rects", rects[i]); }
    void drawRects(const QRect* rects, int n) override { for (int i = 0; i < n; ++i) add("rects", rects[i]); }
    void drawPath(const QPainterPath& path) override { add("path", path.boundingRect()); }
    void drawPolygon(const QPointF* points, int n, PolygonDrawMode) override {
      add("polygon", QPolygonF(QList<QPointF>(points, points + n)).boundingRect());
    }
    // Only the text's position counts here; the 1x1 size keeps the rect from being empty.
    void drawTextItem(const QPointF& p, const QTextItem&) override { add("text", QRectF(p, QSizeF(1, 1))); }
  };
  QSize size_;
  mutable Engine engine_;
};

}  // namespace korvantis::test
