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
#include <vector>

namespace korvantis {

namespace {

constexpr int kInset = 32;         // the screen's margin to the space (16 a side)
constexpr int kLabelSpacing = 8;   // between the label and the screen
constexpr int kMoveMs = 200;
constexpr int kShadowSpread = 20;  // how far the shadow reaches past the screen

QPainterPath roundedPath(const QRectF& rect, double radius) {
  QPainterPath path;
  path.addRoundedRect(rect, radius, radius);
  return path;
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
    color_ = color;
    width_ = width;
    radius_ = radius;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(color_, width_));
    p.setBrush(Qt::NoBrush);
    const double half = width_ / 2;
    p.drawPath(roundedPath(QRectF(rect()).adjusted(half, half, -half, -half), std::max(0.0, radius_ - half)));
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
    content_->setMask(QRegion(roundedPath(QRectF(0, 0, rect.width(), rect.height()), radius)
                                  .toFillPolygon()
                                  .toPolygon()));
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
// layers in a picture of their own, placed as they would be drawn around a
// screen at (kShadowSpread, kShadowSpread). The last few pictures of a
// settled screen are kept for the whole program (the passing sizes of a move
// are not): a frame made anew (a preview tab shown again, an arena panel) of
// a size seen before only copies one.
QImage DeviceFrameView::shadowPicture(QSize screen, double radius, qreal ratio, bool keep) {
  struct Entry {
    QSize screen;
    double radius;
    qreal ratio;
    QImage image;
  };
  static std::vector<Entry> kept;
  for (const Entry& entry : kept)
    if (entry.screen == screen && entry.radius == radius && entry.ratio == ratio) return entry.image;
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
  layers.end();
  if (!keep) return image;
  constexpr std::size_t kKept = 4;
  if (kept.size() == kKept) kept.erase(kept.begin());
  kept.push_back({screen, radius, ratio, image});
  return image;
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
