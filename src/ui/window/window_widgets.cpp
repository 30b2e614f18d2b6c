/*
 * Makes and paints the window's small parts, and spares work that would give the same result
 * again. The measuring labels compare a LabelMeasure snapshot with the one their kept sizes came
 * from before they reuse those sizes. The painted widgets store their look in fields: a setter
 * changes the fields and calls update(), and paintEvent later draws from them. Symbols go through
 * tintedSymbol, for labels and buttons alike. The scroll bar puts its decision to repaint off to a
 * queued call, which compares its present look with the last one painted.
 */
#include "window_widgets.h"

#include "symbol_icon.h"

#include <QCursor>
#include <QGuiApplication>
#include <QStyle>
#include <QTextDocument>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionSlider>
#include <QVariantAnimation>

namespace korvantis {

QLabel* plainLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent) {
  auto* label = new OneLineLabel(parent);
  label->setTextFormat(Qt::PlainText);
  label->setText(text);
  label->setFont(font);
  setLabelColor(label, color);
  return label;
}

QLabel* wrappedLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent) {
  auto* label = new WrappedLabel(parent);
  label->setTextFormat(Qt::PlainText);
  label->setText(text);
  label->setFont(font);
  setLabelColor(label, color);
  return label;
}

QWidget* hairlineDivider(QWidget* parent, const QColor& color) {
  auto* line = new QWidget(parent);
  line->setFixedHeight(1);
  // A plain child widget does not fill itself from its palette unless this is set; without it the
  // line would not show.
  line->setAutoFillBackground(true);
  QPalette palette = line->palette();
  palette.setColor(QPalette::Window, color);
  line->setPalette(palette);
  return line;
}

// Changes a copy of the label's palette, so the roles not named here stay as they were.
void setLabelColor(QLabel* label, const QColor& color) {
  QPalette p = label->palette();
  p.setColor(QPalette::WindowText, color);
  p.setColor(QPalette::Text, color);
  p.setColor(QPalette::ButtonText, color);  // inside a button, labels draw with this role
  label->setPalette(p);
}

// Gives a pixmap of `size` logical pixels, made at the application's device pixel ratio: size 12
// at ratio 2 is 24 by 24 device pixels. The ratio is part of the text handed to the cache, which
// keeps pixmaps of different ratios apart. Without an application object the ratio is taken as 1.
QPixmap tintedSymbol(const QString& symbolName, const QColor& color, int size) {
  const qreal dpr = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
  return cachedSymbolPixmap(QStringLiteral("tinted@") + QString::number(dpr), symbolName, color, size, [&] {
    const QSize target = (QSizeF(size, size) * dpr).toSize();
    QPixmap base = symbolShape(symbolName, target);
    // A symbol without a shape becomes a transparent pixmap of the same size, so callers get
    // something they can draw and lay out.
    if (base.isNull()) {
      base = QPixmap(QSize(size, size) * dpr);
      base.fill(Qt::transparent);
    }
    QPixmap out(base.size());
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.drawPixmap(0, 0, base);
    // SourceIn keeps the alpha already painted and replaces its colour, so the fill colours the
    // shape and leaves the space around it clear.
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(out.rect(), color);
    p.end();
    // Set after the painting, which works in device pixels; set earlier, the painter would scale
    // its coordinates by the ratio.
    out.setDevicePixelRatio(dpr);
    return out;
  });
}

namespace {

// A symbol label draws its symbol when it is first shown, not when it is
// made: the symbols of views that stay hidden (an empty queue, a closed log)
// are never drawn. Being of a fixed size, it lays out the same either way.
class SymbolLabel final : public QLabel {
 public:
  SymbolLabel(const QString& symbolName, const QColor& color, int size, QWidget* parent)
      : QLabel(parent), symbolName_(symbolName), color_(color), size_(size) {}

 protected:
  void showEvent(QShowEvent* event) override {
    // Later shows keep the first pixmap; hiding and showing the label does not tint it again.
    if (!drawn_) {
      drawn_ = true;
      setPixmap(tintedSymbol(symbolName_, color_, size_));
    }
    QLabel::showEvent(event);
  }

 private:
  QString symbolName_;
  QColor color_;
  int size_;
  bool drawn_ = false;
};

}  // namespace

QLabel* symbolLabel(const QString& symbolName, const QColor& color, int size, QWidget* parent) {
  auto* label = new SymbolLabel(symbolName, color, size, parent);
  label->setFixedSize(size, size);
  // Keeps the name readable from outside, also before there is a pixmap.
  label->setProperty("symbol", symbolName);
  return label;
}

// Each time a run finishes, the direction is turned and the animation started again; started
// backward, it begins at its end value. While the owner is hidden the direction still turns but no
// run starts, so the owner has to call start() when it is shown again. The animation needs a
// finite loop count, since otherwise finished never comes. With the owner as context, the
// connection ends when the owner is destroyed.
void repeatBackAndForth(QVariantAnimation* animation, QWidget* owner) {
  QObject::connect(animation, &QVariantAnimation::finished, owner, [animation, owner] {
    animation->setDirection(animation->direction() == QAbstractAnimation::Forward ? QAbstractAnimation::Backward
                                                                                   : QAbstractAnimation::Forward);
    if (owner->isVisible()) animation->start();
  });
}

// "R&D" becomes "R&&D", which a button shows as "R&D" instead of making D a shortcut.
QString escapeMnemonic(QString text) { return text.replace(QLatin1Char('&'), QStringLiteral("&&")); }

WrappedLabel::WrappedLabel(QWidget* parent) : QLabel(parent) { setWordWrap(true); }

// Takes a snapshot for comparison by value. The picture is represented by its cache key, which
// spares comparing pixels. A property that comes to affect a label's size must be added both here
// and to the struct, or the labels would go on using old sizes.
LabelMeasure LabelMeasure::of(const QLabel& label) {
  LabelMeasure in;
  in.text = label.text();
  in.font = label.font();
  in.margins = label.contentsMargins();
  in.minimum = label.minimumSize();
  in.margin = label.margin();
  in.indent = label.indent();
  in.frame = label.frameWidth();
  in.pixmap = label.pixmap().cacheKey();
  in.alignment = label.alignment();
  in.format = label.textFormat();
  in.direction = label.layoutDirection();
  in.wrap = label.wordWrap();
  return in;
}

// Looks the width up among the heights kept, and lays the text out only when it is not there. The
// heights form a ring of eight: a ninth width overwrites the first one stored. The fields are
// mutable because Qt declares this method const.
int WrappedLabel::heightForWidth(int width) const {
  LabelMeasure now = LabelMeasure::of(*this);
  if (!(now == measured_)) {
    measured_ = std::move(now);
    // Resetting the counters is enough to forget the heights, as the search reads no further than
    // count_.
    count_ = next_ = 0;
  }
  for (int i = 0; i < count_; ++i)
    if (heights_[size_t(i)].first == width) return heights_[size_t(i)].second;
  const int height = QLabel::heightForWidth(width);
  heights_[size_t(next_)] = {width, height};
  next_ = (next_ + 1) % int(heights_.size());
  count_ = std::min(count_ + 1, int(heights_.size()));
  return height;
}

OneLineLabel::OneLineLabel(QWidget* parent) : QLabel(parent) {}

OneLineLabel::OneLineLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {}

bool OneLineLabel::isOneLine() const {
  // Text that is plain (or not taken as rich text), not wrapped and not
  // selectable; without "&" (which a buddy makes a shortcut). A label
  // without text (none yet, or a picture) measures as a QLabel.
  const QString& shown = text();
  if (shown.isEmpty() || shown.contains(QLatin1Char('&')) || wordWrap()) return false;
  if (textInteractionFlags() & (Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard)) return false;
  return textFormat() == Qt::PlainText || (textFormat() == Qt::AutoText && !Qt::mightBeRichText(shown));
}

// QLabel's measure of a line of text, which is the same at every width: the
// text's bounding rectangle, its indent, margin and contents margins, at
// least the minimum size.
QSize OneLineLabel::measure() const {
  // Polishing can change the font, so it has to come before the snapshot is taken.
  ensurePolished();
  LabelMeasure now = LabelMeasure::of(*this);
  if (measured_ && *measured_ == now) return size_;
  const QFontMetrics metrics = fontMetrics();
  const int align = QStyle::visualAlignment(now.direction, now.alignment);
  int hextra = 2 * now.margin;
  int vextra = hextra;
  int indent = now.indent;
  // A negative indent means automatic: with a frame it is the width of "x" less twice the margin,
  // so 7 and a margin of 1 give 5. Without a frame it stays negative and adds nothing.
  if (indent < 0 && now.frame) indent = metrics.horizontalAdvance(QLatin1Char('x')) - now.margin * 2;
  if (indent > 0) {
    if ((align & Qt::AlignLeft) || (align & Qt::AlignRight)) hextra += indent;
    if ((align & Qt::AlignTop) || (align & Qt::AlignBottom)) vextra += indent;
  }
  const QSize margins(now.margins.left() + now.margins.right(), now.margins.top() + now.margins.bottom());
  // Centring would only move the rectangle, and just its size is used.
  const int flags = align & ~(Qt::AlignVCenter | Qt::AlignHCenter);
  const QRect bounds =
      metrics.boundingRect(0, 0, 2000 - (hextra + margins.width()), 2000, flags, now.text);
  // The minimum applies to the whole, margins included, so it is taken last.
  size_ = (QSize(bounds.width() + hextra, bounds.height() + vextra) + margins).expandedTo(now.minimum);
  measured_ = std::move(now);
  return size_;
}

QSize OneLineLabel::sizeHint() const { return isOneLine() ? measure() : QLabel::sizeHint(); }

QSize OneLineLabel::minimumSizeHint() const { return isOneLine() ? measure() : QLabel::minimumSizeHint(); }

ElidedLabel::ElidedLabel(QWidget* parent) : QLabel(parent) {
  setTextFormat(Qt::PlainText);
  // Ignored lets a layout make the label narrower than its text; the text is then cut to fit.
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

ElidedLabel::ElidedLabel(const QFont& font, const QColor& color, QWidget* parent) : ElidedLabel(parent) {
  setFont(font);
  setLabelColor(this, color);
}

// QLabel holds the cut text, and full_ the whole one. The size hint is measured from full_, so the
// layout has to be told when it changes.
void ElidedLabel::setFullText(const QString& text) {
  if (text == full_) return;
  full_ = text;
  refresh();
  updateGeometry();
}

QSize ElidedLabel::minimumSizeHint() const { return {0, fontMetrics().height()}; }

// Two pixels more than the text's advance leave room for the text to stand uncut at this width.
QSize ElidedLabel::sizeHint() const {
  return {fontMetrics().horizontalAdvance(full_) + 2, fontMetrics().height()};
}

// Cuts from full_ again at each resize, so a label made wider gets back the text it had lost.
void ElidedLabel::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  refresh();
}

void ElidedLabel::refresh() {
  QString line = full_;
  // A line break would make the label draw several lines, so it becomes a blank first.
  line.replace(QLatin1Char('\n'), QLatin1Char(' '));
  setText(fontMetrics().elidedText(line, Qt::ElideRight, qMax(0, width())));
}

namespace {

// A negative radius means half the height: a rectangle 20 high gets corners of 10, which makes a
// capsule.
QPainterPath roundedPath(const QRectF& r, double radius) {
  QPainterPath path;
  const double rad = radius < 0 ? r.height() / 2 : radius;
  path.addRoundedRect(r, rad, rad);
  return path;
}

}  // namespace

RoundedFrame::RoundedFrame(QWidget* parent) : QWidget(parent) {}

void RoundedFrame::setFill(const QColor& fill) {
  // With a gradient set, an equal top colour is no reason to stop, as the gradient still has to
  // go.
  if (fill == fill_ && !fill2_.isValid()) return;
  fill_ = fill;
  fill2_ = QColor();
  update();
}
// The bottom colour must be valid: paintEvent tells a gradient from a plain fill by that alone.
void RoundedFrame::setFillGradient(const QColor& top, const QColor& bottom) {
  fill_ = top;
  fill2_ = bottom;
  update();
}
void RoundedFrame::setOutline(const QColor& outline) {
  if (outline == outline_) return;
  outline_ = outline;
  update();
}
void RoundedFrame::setRadius(double radius) {
  radius_ = radius;
  update();
}

void RoundedFrame::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // A pen one pixel wide lies half on each side of its path. Moved in by half a pixel, the outline
  // covers whole pixels and stays inside: a width of 100 runs from 0.5 to 99.5.
  const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  const QPainterPath path = roundedPath(r, radius_);
  if (fill2_.isValid()) {
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, fill_);
    g.setColorAt(1, fill2_);
    p.fillPath(path, g);
  } else if (fill_.alpha() > 0) {
    p.fillPath(path, fill_);
  }
  if (outline_.alpha() > 0) {
    p.setPen(QPen(outline_, 1));
    p.drawPath(path);
  }
}

OnOffPill::OnOffPill(QWidget* parent) : QAbstractButton(parent) {
  setCursor(Qt::PointingHandCursor);
  setFont(theme::font(theme::TextStyle::caption2, QFont::DemiBold));
  setText(QStringLiteral("OFF"));
}

// The state changes here and not on a click; whoever handles the click calls this with the new
// value.
void OnOffPill::setOn(bool on) {
  on_ = on;
  setText(on ? QStringLiteral("ON") : QStringLiteral("OFF"));
  updateGeometry();
  update();
}

// Measured with "OFF" in both states, so the pill keeps its width when switched.
QSize OnOffPill::sizeHint() const {
  const QFontMetrics fm(font());
  return {fm.horizontalAdvance(QStringLiteral("OFF")) + 14, fm.height() + 6};
}

void OnOffPill::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor c = on_ ? theme::green() : theme::muted();
  const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  const QPainterPath path = roundedPath(r, -1);
  p.fillPath(path, theme::withAlpha(c, 0.13));
  p.setPen(QPen(theme::hairline(), 1));
  p.drawPath(path);
  p.setPen(c);
  p.setFont(font());
  p.drawText(rect(), Qt::AlignCenter, text());
}

// The widget is a square that leaves four pixels around the dot, or more if the halo needs it:
// diameter 8 gives 16, and with a halo of 20 it gives 20. A glow reaching further is cut at the
// edge. Mouse events pass through to what lies beneath.
Dot::Dot(int diameter, int haloDiameter, QWidget* parent)
    : QWidget(parent), diameter_(diameter), halo_(haloDiameter) {
  const int side = qMax(diameter + 8, haloDiameter);
  setFixedSize(side, side);
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void Dot::setColor(const QColor& color) {
  if (color == color_) return;
  color_ = color;
  update();
}

// Painted from back to front: halo, glow, then the dot, which covers the middle of both.
void Dot::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QPointF c = QRectF(rect()).center();
  p.setPen(Qt::NoPen);
  if (halo_ > 0) {
    // The halo fades with the dot: opacity 0.14 and a colour at half alpha give 0.07.
    p.setBrush(theme::withAlpha(color_, haloOpacity_ * color_.alphaF()));
    p.drawEllipse(c, halo_ / 2.0, halo_ / 2.0);
  }
  if (glow_.alpha() > 0 && glowRadius_ > 0) {
    QRadialGradient g(c, diameter_ / 2.0 + glowRadius_);
    // The glow is at full strength up to 0.4 of its radius, then fades to nothing. Diameter 8 and
    // glow radius 4 make a circle of radius 8, full up to 3.2.
    g.setColorAt(0.4, glow_);
    g.setColorAt(1, Qt::transparent);
    p.setBrush(g);
    p.drawEllipse(c, diameter_ / 2.0 + glowRadius_, diameter_ / 2.0 + glowRadius_);
  }
  p.setBrush(color_);
  p.drawEllipse(c, diameter_ / 2.0, diameter_ / 2.0);
}

SymbolButton::SymbolButton(const QString& symbol, QSize size, double radius, QWidget* parent)
    : QAbstractButton(parent), symbol_(symbol), size_(size), radius_(radius) {
  setFixedSize(size);
  setCursor(Qt::PointingHandCursor);
}

void SymbolButton::setSymbol(const QString& symbol) {
  if (symbol == symbol_) return;
  symbol_ = symbol;
  update();
}

void SymbolButton::setColors(const QColor& symbolColor, const QColor& fill, const QColor& outline) {
  symbolColor_ = symbolColor;
  fill_ = fill;
  outline_ = outline;
  update();
}

void SymbolButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  const QPainterPath path = roundedPath(r, radius_);
  // The lighter fill under the pointer is worked out at each paint, so fill_ keeps the colour that
  // was set.
  p.fillPath(path, underMouse() ? fill_.lighter(140) : fill_);
  if (outline_.alpha() > 0) {
    p.setPen(QPen(outline_, 1));
    p.drawPath(path);
  }
  if (symbol_.isEmpty()) return;
  const QPixmap pm = tintedSymbol(symbol_, symbolColor_, symbolSize_);
  // Centred in logical pixels, as the pixmap carries its own ratio: in a button 34 wide, a symbol
  // of 12 starts at 11.
  const QPointF at = r.center() - QPointF(symbolSize_ / 2.0, symbolSize_ / 2.0);
  p.drawPixmap(at, pm);
}

// Asks the style for the handle's rectangle in whole pixels, so a change of value too small to
// move the handle compares equal.
SteadyScrollBar::Look SteadyScrollBar::look() const {
  QStyleOptionSlider option;
  initStyleOption(&option);
  Look l;
  l.handle = style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this);
  l.movable = minimum() != maximum();
  l.atStart = sliderPosition() == minimum();
  l.atEnd = sliderPosition() == maximum();
  return l;
}

// Changes of range, value or steps are weighed after the other events of
// this turn and before its paint pass (which comes in an event of low
// priority): they ask for a paint only when the bar no longer looks as it
// was painted. Any other change, and any repaint the widget gets otherwise
// (hover, press, resize), paints as usual.
void SteadyScrollBar::sliderChange(SliderChange change) {
  // A change of orientation, or one before the first paint, has no earlier look to be compared
  // with and takes the usual way.
  if (change == SliderOrientationChange || !painted_) {
    QScrollBar::sliderChange(change);
    return;
  }
  // One queued call answers for all changes made until it runs.
  if (weighing_) return;
  weighing_ = true;
  QMetaObject::invokeMethod(this, &SteadyScrollBar::weighChanges, Qt::QueuedConnection);
}

void SteadyScrollBar::weighChanges() {
  // Cleared first, so a change made from here on queues a new call.
  weighing_ = false;
  if (!painted_ || *painted_ != look()) update();
}

// Painted in bands of fewer rows than Qt's raster engine hands to its
// thread pool: a fill of a hundred rows or more (the groove, the handle) is
// split over the pool's threads, and the window's thread waits for them, at
// every move of the handle while output grows. Each band is the bar drawn
// by the style, as QScrollBar draws it, into an image of the band, then
// copied in. The part pressed is the one under the pointer while a button
// is down (QScrollBar keeps which it is to itself).
void SteadyScrollBar::paintEvent(QPaintEvent* event) {
  // Noted before drawing, as the look later changes are compared with.
  painted_ = look();
  QStyleOptionSlider option;
  initStyleOption(&option);
  option.subControls = QStyle::SC_All;
  const bool pointed = underMouse() || isSliderDown();
  const QStyle::SubControl under =
      pointed ? style()->hitTestComplexControl(QStyle::CC_ScrollBar, &option, mapFromGlobal(QCursor::pos()), this)
              : QStyle::SC_None;
  // While the handle is dragged it stays drawn as pressed, even when the pointer has left it.
  if (isSliderDown()) {
    option.activeSubControls = QStyle::SC_ScrollBarSlider;
    option.state |= QStyle::State_Sunken;
  } else if (under != QStyle::SC_None) {
    option.activeSubControls = under;
    if (QGuiApplication::mouseButtons() & Qt::LeftButton) option.state |= QStyle::State_Sunken;
  }
  constexpr int kBandRows = 80;
  const QRect exposed = event->rect() & rect();
  const qreal ratio = devicePixelRatioF();
  QPainter painter(this);
  for (int top = exposed.top(); top <= exposed.bottom(); top += kBandRows) {
    // QRect's bottom is the last row inside, hence the 1: 200 exposed rows give bands of 80, 80
    // and 40.
    const QRect band(exposed.left(), top, exposed.width(), std::min(kBandRows, exposed.bottom() + 1 - top));
    QImage image((QSizeF(band.size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    {
      // The inner block ends this painter before the image is drawn. The shift lets the style draw
      // in the bar's own coordinates, and the clip holds it to the band.
      QPainter bandPainter(&image);
      bandPainter.translate(-band.topLeft());
      bandPainter.setClipRect(band);
      style()->drawComplexControl(QStyle::CC_ScrollBar, &option, &bandPainter, this);
    }
    painter.drawImage(band.topLeft(), image);
  }
}

}  // namespace korvantis
