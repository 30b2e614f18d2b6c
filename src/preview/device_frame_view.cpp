#include "device_frame_view.h"

#include "ui/window/theme.h"
#include "ui/window/window_widgets.h"

#include <QEasingCurve>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>
#include <algorithm>
#include <tuple>
#include <cmath>
#include <optional>
#include <vector>

namespace korvantis {

namespace {

constexpr int kInset = 32;         // the screen's margin to the space (16 a side)
constexpr int kLabelSpacing = 8;   // between the label and the screen
constexpr int kMoveMs = 200;
constexpr int kShadowSpread = 20;  // how far the shadow reaches past the screen

// The last few values made, by their key: the oldest goes when a new one
// comes to a full list.
template <typename Key, typename Value, std::size_t Count>
class LastKept {
 public:
  const Value* find(const Key& key) const {
    for (const auto& [kept, value] : entries_)
      if (kept == key) return &value;
    return nullptr;
  }
  const Value& keep(Key key, Value value) {
    if (entries_.size() == Count) entries_.erase(entries_.begin());
    entries_.emplace_back(std::move(key), std::move(value));
    return entries_.back().second;
  }

 private:
  std::vector<std::pair<Key, Value>> entries_;
};

QPainterPath roundedPath(const QRectF& rect, double radius) {
  QPainterPath path;
  path.addRoundedRect(rect, radius, radius);
  return path;
}

// The screen's rounded shape as a region, for the content's mask. The
// panels of an arena share their sizes, and a panel laid out again mostly
// keeps its own: the last few are kept (an unchanged mask is then not set
// again either).
QRegion screenMask(QSize size, double radius) {
  static LastKept<std::tuple<QSize, double>, QRegion, 8> kept;
  const std::tuple key(size, radius);
  if (const QRegion* region = kept.find(key)) return *region;
  return kept.keep(key, QRegion(roundedPath(QRectF(0, 0, size.width(), size.height()), radius)
                                    .toFillPolygon()
                                    .toPolygon()));
}

}  // namespace

// The outline over the content: drawn above it, letting the mouse through.
class DeviceFrameView::Outline : public QWidget {
 public:
  explicit Outline(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
  }
  void setStroke(const QColor& color, double width, double radius) {
    // Set again at every layout: an unchanged outline repaints nothing (the
    // page under it would be drawn again with it).
    if (color == color_ && width == width_ && radius == radius_) return;
    color_ = color;
    width_ = width;
    radius_ = radius;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    drawOutline(p, size(), color_, width_, std::max(0.0, radius_ - width_ / 2));
  }

 private:
  QColor color_;
  double width_ = 1;
  double radius_ = 8;
};

std::optional<QSize> DeviceFrameView::screenSize(WebDeviceFrame frame) {
  switch (frame) {
    case WebDeviceFrame::iphone: return QSize(390, 844);
    case WebDeviceFrame::ipad: return QSize(820, 1180);
    case WebDeviceFrame::desktop: return std::nullopt;
  }
  return std::nullopt;
}

double DeviceFrameView::cornerRadius(WebDeviceFrame frame) {
  static const double radii[] = {47, 18, 8};
  return radii[int(frame)];
}

QString DeviceFrameView::labelName(WebDeviceFrame frame) {
  switch (frame) {
    case WebDeviceFrame::iphone: return QStringLiteral("iPhone");
    case WebDeviceFrame::ipad: return QStringLiteral("iPad");
    case WebDeviceFrame::desktop: return QString();
  }
  return QString();
}

QString DeviceFrameView::sizeText(WebDeviceFrame frame) {
  const std::optional<QSize> size = screenSize(frame);
  if (!size) return QString();
  return QStringLiteral("%1×%2").arg(size->width()).arg(size->height());
}

QString DeviceFrameView::shownSizeText() const { return labelSize_->text(); }

DeviceFrameView::DeviceFrameView(WebDeviceFrame frame, QWidget* content, QWidget* parent)
    : QWidget(parent), frame_(frame), content_(content), move_(new QVariantAnimation(this)) {
  setObjectName(QStringLiteral("DeviceFrameView"));
  content_->setParent(this);
  outline_ = new Outline(this);
  label_ = new QWidget(this);
  auto* row = new QHBoxLayout(label_);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(6);
  labelIcon_ = new QLabel(label_);
  labelName_ = plainLabel(QString(), theme::font(theme::TextStyle::caption2, QFont::Medium), theme::muted(), label_);
  labelSize_ = plainLabel(QString(), theme::font(theme::TextStyle::caption2), theme::withAlpha(theme::muted(), 0.6),
                          label_);
  row->addWidget(labelIcon_);
  row->addWidget(labelName_);
  row->addWidget(labelSize_);
  move_->setDuration(kMoveMs);
  move_->setEasingCurve(QEasingCurve::InOutQuad);
  move_->setStartValue(0.0);
  move_->setEndValue(1.0);
  connect(move_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    const QRect from = move_->property("from").toRect();
    const QRect to = contentRect();
    const double t = value.toDouble();
    auto mix = [t](int a, int b) { return int(std::lround(a + (b - a) * t)); };
    placeContent(QRect(QPoint(mix(from.x(), to.x()), mix(from.y(), to.y())),
                       QSize(mix(from.width(), to.width()), mix(from.height(), to.height()))));
  });
  refreshLabel();
  relayout();
}

void DeviceFrameView::setFrame(WebDeviceFrame frame, bool animated) {
  if (frame == frame_) return;
  frame_ = frame;
  refreshLabel();
  if (animated && isVisible()) {
    if (screenSize(frame_)) label_->setGeometry(labelRect());
    move_->stop();
    move_->setProperty("from", shownRect_);
    move_->start();
    update();
    return;
  }
  relayout();
}

void DeviceFrameView::refreshLabel() {
  const bool device = screenSize(frame_).has_value();
  label_->setVisible(device);
  if (!device) return;
  const QString symbol = frame_ == WebDeviceFrame::ipad ? QStringLiteral("ipad") : QStringLiteral("iphone");
  labelIcon_->setPixmap(tintedSymbol(symbol, theme::muted(), 12));
  labelIcon_->setProperty("symbol", symbol);
  labelName_->setText(labelName(frame_));
  labelSize_->setText(sizeText(frame_));
  label_->adjustSize();
}

QRect DeviceFrameView::labelRect() const {
  const QSize hint = label_->sizeHint();
  const int screenHeight = std::max(0, height() - kInset);
  const int stack = hint.height() + kLabelSpacing + screenHeight;
  const int top = std::max(0, (height() - stack) / 2);
  return QRect((width() - hint.width()) / 2, top, hint.width(), hint.height());
}

QRect DeviceFrameView::contentRect() const {
  const std::optional<QSize> screen = screenSize(frame_);
  if (!screen) return rect();
  const int w = std::max(0, std::min(width() - kInset, screen->width()));
  const int h = std::max(0, height() - kInset);
  const QRect label = labelRect();
  return QRect((width() - w) / 2, label.bottom() + 1 + kLabelSpacing, w, h);
}

void DeviceFrameView::placeContent(const QRect& rect) {
  shownRect_ = rect;
  if (!content_) return;
  content_->setGeometry(rect);
  const double radius = cornerRadius(frame_);
  if (rect.isEmpty()) {
    content_->clearMask();
  } else {
    content_->setMask(screenMask(rect.size(), radius));
  }
  outline_->setGeometry(rect);
  if (frame_ == WebDeviceFrame::desktop) outline_->setStroke(theme::hairline(), 1, radius);
  else outline_->setStroke(theme::withAlpha(Qt::white, 0.15), 3, radius);
  outline_->raise();
  update();
}

void DeviceFrameView::relayout() {
  if (move_->state() == QAbstractAnimation::Running) move_->stop();
  if (screenSize(frame_)) label_->setGeometry(labelRect());
  placeContent(contentRect());
  // Made with the layout (for a frame laid out before it shows, well before
  // its first paint), not by the paint that shows it.
  if (frame_ != WebDeviceFrame::desktop && !shownRect_.isEmpty()) prepareShadow();
}

void DeviceFrameView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  relayout();
}

// The devices' shadow: black at 0.3, about 20 wide, 8 below the screen; its
// layers drawn into a picture of their own, placed as they would be drawn
// around a screen at (kShadowSpread, kShadowSpread).
QImage DeviceFrameView::drawnShadowPicture(QSize screen, double radius, qreal ratio) {
  constexpr int kSteps = 10;
  const QSizeF logical = QSizeF(screen) + QSizeF(2 * kShadowSpread, 2 * kShadowSpread);
  QImage image((logical * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(ratio);
  image.fill(Qt::transparent);
  QPainter layers(&image);
  layers.setRenderHint(QPainter::Antialiasing);
  layers.setPen(Qt::NoPen);
  const QRectF local(QPointF(kShadowSpread, kShadowSpread), QSizeF(screen));
  for (int i = kSteps; i >= 1; --i) {
    const double grow = double(kShadowSpread) * i / kSteps;
    const double fade = 1.0 - double(i) / (kSteps + 1);
    layers.setBrush(QColor(0, 0, 0, int(255 * 0.3 * fade * fade / kSteps * 2.2)));
    layers.drawPath(roundedPath(local.adjusted(-grow, -grow, grow, grow), radius + grow));
  }
  return image;
}

namespace {

// The shadow of a screen whose sides reach past its corners is the same,
// pixel for pixel, as that of the smallest such screen with its middle row
// and column repeated: every layer grows by whole points, so that its
// corners end where the screen's do and it runs straight in between. The
// corners of that smallest shadow are drawn once for a corner and scale;
// a screen of any other size only copies them.
// The smallest screen whose shadow has a straight middle (a side of one
// point between its corners), for a corner of this radius; none when its
// layers would not grow by whole pixels.
std::optional<int> cornerScreenSide(double radius, qreal ratio) {
  const int ratioPixels = int(ratio);
  if (ratioPixels < 1 || ratioPixels != ratio) return std::nullopt;
  return 2 * int(std::ceil(radius)) + 1;
}

}  // namespace

// The shadow picture for a screen of this size: copied together from the
// corners' picture when the screen is wide and tall enough for a straight
// middle, drawn otherwise. The last few pictures of a settled screen are
// kept for the whole program (the passing sizes of a move are not): a frame
// made anew (a preview tab shown again, an arena panel) of a size seen
// before takes one as it is.
QImage DeviceFrameView::shadowPicture(QSize screen, double radius, qreal ratio, bool keep) {
  static LastKept<std::tuple<QSize, double, qreal>, QImage, 4> kept;
  const std::tuple key(screen, radius, ratio);
  if (const QImage* image = kept.find(key)) return *image;
  QImage image;
  const std::optional<int> side = cornerScreenSide(radius, ratio);
  if (!side || screen.width() < *side || screen.height() < *side) {
    image = drawnShadowPicture(screen, radius, ratio);
  } else {
    static LastKept<std::tuple<double, qreal>, QImage, 8> corners;
    const QImage* cornersPicture = corners.find({radius, ratio});
    const QImage& source = cornersPicture ? *cornersPicture
                                          : corners.keep({radius, ratio},
                                                         drawnShadowPicture(QSize(*side, *side), radius, ratio));
    const int k = int(ratio);
    // In device pixels: the corners' part on either side, and the middle
    // row and column of the source between them.
    const int edge = k * (kShadowSpread + *side / 2);
    const int middle = edge;
    const QSize logical = screen + QSize(2 * kShadowSpread, 2 * kShadowSpread);
    image = QImage(logical * k, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    const int width = image.width(), height = image.height();
    const int sourceWidth = source.width(), sourceHeight = source.height();
    for (int y = 0; y < height; ++y) {
      const int sy = y < edge ? y : y >= height - edge ? y - (height - sourceHeight) : middle;
      const auto* from = reinterpret_cast<const quint32*>(source.constScanLine(sy));
      auto* to = reinterpret_cast<quint32*>(image.scanLine(y));
      std::copy(from, from + edge, to);
      std::fill(to + edge, to + width - edge, from[middle]);
      std::copy(from + sourceWidth - edge, from + sourceWidth, to + width - edge);
    }
  }
  if (!keep) return image;
  return kept.keep(key, image);
}

void DeviceFrameView::strokeOutline(QPainter& painter, QSize size, const QColor& color, double width,
                                    double radius) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(color, width));
  painter.setBrush(Qt::NoBrush);
  const double half = width / 2;
  painter.drawPath(roundedPath(QRectF(QPointF(), QSizeF(size)).adjusted(half, half, -half, -half), radius));
  painter.restore();
}

void DeviceFrameView::drawOutline(QPainter& painter, QSize size, const QColor& color, double width, double radius) {
  if (size.isEmpty()) return;
  // A hairline is drawn by a pen that may go over a pixel twice, which a
  // copy would not blend the same; it is cheap to draw anyway.
  if (width <= 1) {
    strokeOutline(painter, size, color, width, radius);
    return;
  }
  const QPaintDevice* device = painter.device();
  const qreal ratio = device ? device->devicePixelRatioF() : 1.0;
  static LastKept<std::tuple<QSize, QRgb, double, double, qreal>, QImage, 8> kept;
  const std::tuple key(size, color.rgba(), width, radius, ratio);
  const QImage* stroked = kept.find(key);
  if (!stroked) {
    // Stroked onto nothing, the outline's pixels are what the pen leaves
    // of its colour; laid over anything later, they blend with it as the
    // pen would have.
    QImage image((QSizeF(size) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QPainter stroke(&image);
    strokeOutline(stroke, size, color, width, radius);
    stroke.end();
    stroked = &kept.keep(key, std::move(image));
  }
  const QImage& image = *stroked;
  // The outline lies within its width of the sides, and within its corners'
  // reach of the top and bottom: the rest of the picture is empty.
  const int side = int(std::ceil(width)) + 1;
  const int band = int(std::ceil(width + radius)) + 1;
  const int w = size.width(), h = size.height();
  const auto part = [&](const QRect& r) {
    painter.drawImage(QRectF(r), image, QRectF(QPointF(r.topLeft()) * ratio, QSizeF(r.size()) * ratio));
  };
  if (2 * band >= h || 2 * side >= w) {
    part(QRect(0, 0, w, h));
    return;
  }
  part(QRect(0, 0, w, band));
  part(QRect(0, h - band, w, band));
  part(QRect(0, band, side, h - 2 * band));
  part(QRect(w - side, band, side, h - 2 * band));
}

// The shadow for the screen as it is placed now, made when it is not the one
// at hand.
void DeviceFrameView::prepareShadow() {
  const double radius = cornerRadius(frame_);
  const qreal ratio = devicePixelRatioF();
  if (!shadow_.isNull() && shadowScreen_ == shownRect_.size() && shadowRadius_ == radius &&
      shadow_.devicePixelRatio() == ratio)
    return;
  shadow_ = shadowPicture(shownRect_.size(), radius, ratio, move_->state() != QAbstractAnimation::Running);
  shadowScreen_ = shownRect_.size();
  shadowRadius_ = radius;
}

void DeviceFrameView::paintEvent(QPaintEvent*) {
  if (frame_ == WebDeviceFrame::desktop || shownRect_.isEmpty()) return;
  prepareShadow();
  QPainter p(this);
  // The content covers the shadow under it (a web view's part of the window
  // is cleared for its own picture): only what shows around it is drawn.
  if (content_ && content_->isVisible() && content_->geometry() == shownRect_) {
    const QRegion mask = content_->mask();
    p.setClipRegion(QRegion(rect()) - (mask.isEmpty() ? QRegion(shownRect_) : mask.translated(shownRect_.topLeft())));
  }
  p.drawImage(QPointF(shownRect_.topLeft()) + QPointF(-kShadowSpread, 8 - kShadowSpread), shadow_);
}

}  // namespace korvantis
