#include "live_output_feed_view.h"

#include "artifacts/markdown_text_view.h"
#include "artifacts/smart_code_block.h"
#include "artifacts/theme.h"
#include "base/frame_step.h"
#include "base/text.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QPaintEvent>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace korvantis {

namespace {

// The colour that shows through a widget: that of the nearest widget under
// it that fills its background.
QColor backdropOf(const QWidget* widget) {
  for (const QWidget* w = widget->parentWidget(); w; w = w->parentWidget())
    if (w->autoFillBackground()) return w->palette().color(w->backgroundRole());
  return widget->palette().color(QPalette::Window);
}

// It paints all of itself, the backdrop at its rounded ends included: a
// pulse step, fifteen a second, paints the bar alone, not the feed, the
// scroll view and the panel down its whole height as well.
//
// A paint copies the rows it exposes from a column composed off screen, in
// one pass down the window's backing store. Filled and blended there, the
// bar went down it twice, a row at a time (each row on a memory page of its
// own), and Qt's raster engine hands a fill that tall to its paint threads
// and waits for them. The column is composed again, pixel by pixel, when the
// pulse moves, from the gradient with its rounded ends, made once for its
// height.
class StreamBar : public QWidget {
 public:
  explicit StreamBar(QWidget* parent) : QWidget(parent) {
    setFixedWidth(3);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    setAttribute(Qt::WA_OpaquePaintEvent);
  }
  void setOpacity(double opacity) {
    if (opacity == opacity_) return;
    opacity_ = opacity;
    update();
  }

 protected:
  void paintEvent(QPaintEvent* event) override {
    const QImage& shown = column();
    if (shown.isNull()) return;
    const QRect exposed = event->rect() & rect();
    const qreal ratio = shown.devicePixelRatio();
    const QRect source((QPointF(exposed.topLeft()) * ratio).toPoint(), (QSizeF(exposed.size()) * ratio).toSize());
    QPainter(this).drawImage(exposed.topLeft(), shown, source);
  }

 private:
  // The bar as it shows over its backdrop at the pulse's opacity.
  const QImage& column() {
    const qreal ratio = devicePixelRatioF();
    const QSize pixels = (QSizeF(size()) * ratio).toSize();
    if (pixels.isEmpty()) return composed_ = QImage();
    const QColor backdrop = backdropOf(this);
    if (gradient_.size() != pixels || gradient_.devicePixelRatio() != ratio) {
      drawGradient(pixels, ratio);
      composed_ = QImage();
    }
    if (composed_.isNull() || composedOpacity_ != opacity_ || composedBackdrop_ != backdrop) {
      if (composed_.size() != pixels) composed_ = QImage(pixels, QImage::Format_RGB32);
      composed_.setDevicePixelRatio(ratio);
      const int alpha = qRound(opacity_ * 255);
      const QRgb under = backdrop.rgb();
      for (int y = 0; y < pixels.height(); ++y) {
        const auto* from = reinterpret_cast<const QRgb*>(gradient_.constScanLine(y));
        auto* to = reinterpret_cast<QRgb*>(composed_.scanLine(y));
        for (int x = 0; x < pixels.width(); ++x) to[x] = over(from[x], alpha, under);
      }
      composedOpacity_ = opacity_;
      composedBackdrop_ = backdrop;
    }
    return composed_;
  }

  // The bar at full opacity: indigo at its top to violet at its bottom, in
  // a rectangle with rounded ends, clear around them; the pixels that its
  // outline crosses are covered in part.
  void drawGradient(QSize pixels, qreal ratio) {
    gradient_ = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    gradient_.setDevicePixelRatio(ratio);
    const QColor top = Theme::indigo(), bottom = Theme::violet();
    const double radius = kRadius * ratio;
    const int w = pixels.width(), h = pixels.height();
    for (int y = 0; y < h; ++y) {
      const double t = (y + 0.5) / h;
      const auto mix = [t](double a, double b) { return a + (b - a) * t; };
      const double red = mix(top.redF(), bottom.redF()), green = mix(top.greenF(), bottom.greenF()),
                   blue = mix(top.blueF(), bottom.blueF());
      auto* row = reinterpret_cast<QRgb*>(gradient_.scanLine(y));
      for (int x = 0; x < w; ++x) {
        const double cover = coverage(x, y, w, h, radius);
        row[x] = qRgba(qRound(red * cover * 255), qRound(green * cover * 255), qRound(blue * cover * 255),
                       qRound(cover * 255));
      }
    }
  }

  // How much of the pixel at (x, y) lies inside a w × h rectangle with
  // corners of the given radius, from 4 × 4 points in it. The bar's sides
  // fall on pixel edges, so a row clear of both rounded ends is covered whole.
  static double coverage(int x, int y, int w, int h, double radius) {
    if (y >= radius && y + 1 <= h - radius) return 1;
    int inside = 0;
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) {
        const double px = x + (i + 0.5) / 4, py = y + (j + 0.5) / 4;
        const double cx = std::clamp(px, radius, std::max(radius, w - radius));
        const double cy = std::clamp(py, radius, std::max(radius, h - radius));
        if ((px - cx) * (px - cx) + (py - cy) * (py - cy) <= radius * radius) ++inside;
      }
    return inside / 16.0;
  }

  // A premultiplied pixel at an opacity (0 to 255) over an opaque one.
  static QRgb over(QRgb pixel, int alpha, QRgb under) {
    const auto times = [](int value, int by) {
      const int t = value * by + 128;
      return (t + (t >> 8)) >> 8;
    };
    const int rest = 255 - times(qAlpha(pixel), alpha);
    return qRgb(times(qRed(pixel), alpha) + times(qRed(under), rest),
                times(qGreen(pixel), alpha) + times(qGreen(under), rest),
                times(qBlue(pixel), alpha) + times(qBlue(under), rest));
  }

  static constexpr double kRadius = 1.5;
  double opacity_ = 0.25;
  QImage gradient_;  // the bar at full opacity, clear around its rounded ends
  QImage composed_;  // over the backdrop at composedOpacity_
  double composedOpacity_ = -1;
  QColor composedBackdrop_;
};

}  // namespace

LiveOutputFeedView::LiveOutputFeedView(Clock& clock, QWidget* parent)
    : QWidget(parent), clock_(clock) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  auto* bar = new StreamBar(this);
  bar_ = bar;
  bar_->setObjectName(QStringLiteral("streamBar"));
  row->addWidget(bar_);
  row->addSpacing(10);
  column_ = new QVBoxLayout();
  column_->setContentsMargins(0, 0, 0, 0);
  column_->setSpacing(kSectionSpacing);
  column_->addStretch(1);
  row->addLayout(column_, 1);
  updateBar();
}

void LiveOutputFeedView::setInputs(const QString& text, const QList<TaskArtifact>& artifacts,
                                   bool isStreaming) {
  const bool changed = text != text_ || artifacts != artifacts_ || isStreaming != streaming_;
  text_ = text;
  artifacts_ = artifacts;
  const bool barChanged = isStreaming != streaming_;
  streaming_ = isStreaming;
  if (barChanged) updateBar();
  if (changed) refresh();
}

void LiveOutputFeedView::setPreparedInputs(const QString& text, const QList<LiveOutputSegment>& segments,
                                           const QList<PreparedMarkdown>& prose,
                                           const QList<TaskArtifact>& artifacts) {
  const bool changed = text != text_ || artifacts != artifacts_ || streaming_;
  text_ = text;
  artifacts_ = artifacts;
  if (streaming_) {
    streaming_ = false;
    updateBar();
  }
  if (changed) refreshWith(segments, &prose);
}

void LiveOutputFeedView::setText(const QString& text) { setInputs(text, artifacts_, streaming_); }
void LiveOutputFeedView::setArtifacts(const QList<TaskArtifact>& artifacts) {
  setInputs(text_, artifacts, streaming_);
}
void LiveOutputFeedView::setStreaming(bool streaming) { setInputs(text_, artifacts_, streaming); }

// The bar exists only while streaming; it pulses only while on screen.
void LiveOutputFeedView::updateBar() {
  bar_->setVisible(streaming_);
  streamPulse_ = streaming_;
  if (streaming_ && isVisible()) {
    if (!pulse_) {
      pulseStartMs_ = clock_.monotonicMs();
      pulseStep();
    }
  } else {
    stopPulse();
  }
}

// The pulse eases from 0.25 to 0.8 and back every 1.6 s. Such a slow, faint
// change needs no frame-rate animation: it moves at the clock's slow frame
// steps, in the passes that paint the rest of the stream.
void LiveOutputFeedView::pulseStep() {
  const double phase = double((clock_.monotonicMs() - pulseStartMs_) % kPulsePeriodMs) / kPulsePeriodMs;
  static_cast<StreamBar*>(bar_)->setOpacity(0.25 + 0.55 * (1 - std::cos(2 * M_PI * phase)) / 2);
  pulse_ = FrameStep::of(clock_).nextSlow(this, [this] { pulseStep(); });
}

void LiveOutputFeedView::stopPulse() {
  if (pulse_) pulse_->cancel();
  pulse_.reset();
}

void LiveOutputFeedView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  updateBar();
}

void LiveOutputFeedView::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  stopPulse();
}

QWidget* LiveOutputFeedView::segmentWidget(int id) const {
  const auto it = shown_.constFind(id);
  return it == shown_.cend() ? nullptr : it->widget;
}

QList<int> LiveOutputFeedView::shownSegmentIds() const { return order_; }

QList<LiveOutputSegment> LiveOutputFeedView::shownSegments() const {
  QList<LiveOutputSegment> segments;
  segments.reserve(order_.size());
  for (int id : order_) segments.append(shown_.value(id).segment);
  return segments;
}

// While output streams, a last line of one or two backticks is most likely a
// fence being written; it waits for its next chunk, so that a prose widget is
// not made for it only to be replaced by a code card.
QString LiveOutputFeedView::shownText() const {
  if (!streaming_) return text_;
  const qsizetype lineStart = text_.lastIndexOf(QLatin1Char('\n')) + 1;
  const QStringView last = QStringView(text_).mid(lineStart);
  FenceLineReader line;
  line.add(last);
  if (line.hasTicks()) return text_.left(lineStart);
  return text_;
}

namespace {

bool sameSegment(const LiveOutputSegment& a, const LiveOutputSegment& b) {
  return a.kind == b.kind && a.text == b.text && a.lang == b.lang && a.body == b.body;
}

// Whether `now` is what is left of `shown` after a cut at the front, grown
// perhaps at its end: the cut keeps whole lines, so the first line of prose
// is found in the prose shown (joined there to the line before it, maybe);
// code is cut whole, so it begins with the code shown.
bool continuesSegment(const LiveOutputSegment& shown, const LiveOutputSegment& now) {
  if (shown.kind != now.kind) return false;
  if (now.kind != LiveOutputSegment::Kind::text) return shown.lang == now.lang && now.body.startsWith(shown.body);
  const QStringView firstLine = QStringView(now.text).left(now.text.indexOf(QLatin1Char('\n')));
  return !firstLine.trimmed().isEmpty() && shown.text.contains(firstLine);
}

}  // namespace

// How far the segment ids moved: output kept to its last characters loses
// whole segments at the front, and the ids, counted from the start of the
// text, go down by as many. An unchanged segment near the front that was
// shown under another id tells by how much; where there is none (the first
// one cut, the next the last, which may still grow), the segment shown that
// the first one is the rest of.
int LiveOutputFeedView::idShift(const QList<LiveOutputSegment>& segments) const {
  for (int at = 1; at >= 0; --at) {
    if (at >= segments.size() - 1) continue;  // the last one may still grow
    const LiveOutputSegment& s = segments[at];
    const auto same = shown_.constFind(s.id);
    if (same != shown_.cend() && sameSegment(same->segment, s)) return 0;
    for (int id : order_)
      if (id > s.id && sameSegment(shown_[id].segment, s)) return id - s.id;
  }
  if (segments.isEmpty()) return 0;
  const LiveOutputSegment& first = segments.first();
  for (int id : order_)
    if (id >= first.id && continuesSegment(shown_[id].segment, first)) return id - first.id;
  return 0;
}

void LiveOutputFeedView::layOutTexts() {
  for (const Shown& shown : std::as_const(shown_))
    if (shown.segment.kind == LiveOutputSegment::Kind::text) static_cast<MarkdownTextView*>(shown.widget)->layOutProse();
}

void LiveOutputFeedView::refresh() { refreshWith(cachedSegments(shownText()), nullptr); }

void LiveOutputFeedView::refreshWith(const QList<LiveOutputSegment>& segments, const QList<PreparedMarkdown>* prose) {
  // The prose made ready for each text segment, in order.
  int nextProse = 0;
  const auto preparedProse = [&]() -> const PreparedMarkdown* {
    return prose && nextProse < prose->size() ? &prose->at(nextProse++) : nullptr;
  };
  // The widgets shown so far, by the id each segment has now.
  const int shift = idShift(segments);
  QHash<int, Shown> previous;
  previous.swap(shown_);
  for (const LiveOutputSegment& s : segments) {
    const auto it = previous.find(s.id + shift);
    if (it == previous.end()) continue;
    if (it->segment.kind == s.kind) shown_.insert(s.id, *it);
    else delete it->widget;
    previous.erase(it);
  }
  for (const Shown& gone : std::as_const(previous)) delete gone.widget;
  // The interface language is read once per evaluation (a settings read).
  const AppLanguage lang = segments.isEmpty() ? AppLanguage::ru : appLanguageCurrent();
  // Each section shown into a shown feed lays out the feed and everything
  // around it again: many new ones (a card filled) are shown into the feed
  // out of sight, and the feed laid out once as it comes back, in this step.
  int fresh = 0;
  for (const LiveOutputSegment& s : segments) fresh += shown_.contains(s.id) ? 0 : 1;
  const bool outOfSight = fresh >= kManySections && isVisible() && !isAncestorOf(QApplication::focusWidget());
  if (outOfSight) hide();
  QList<int> order;
  for (int i = 0; i < segments.size(); ++i) {
    const LiveOutputSegment& s = segments[i];
    order << s.id;
    auto it = shown_.find(s.id);
    const PreparedMarkdown* ready = s.kind == LiveOutputSegment::Kind::text ? preparedProse() : nullptr;
    if (it == shown_.end()) {
      QWidget* widget = nullptr;
      if (ready) {
        widget = new MarkdownTextView(*ready, clock_, this);
      } else if (s.kind == LiveOutputSegment::Kind::text) {
        widget = new MarkdownTextView(s.text, std::nullopt, clock_, this);
      } else {
        SmartCodeBlock::Inputs in{s.lang, s.body, artifacts_, lang, streaming_, {}};
        widget = new SmartCodeBlock(in, clock_, this, SmartCodeBlock::Build::whenPainted);
      }
      ++widgetsCreated_;
      it = shown_.insert(s.id, {s, widget});
      column_->insertWidget(i, widget);
      // Shown now rather than on the layout's next turn, so that a feed
      // filled before its first paint is laid out at its height in that
      // paint, not once more after it.
      widget->show();
    } else if (s.kind == LiveOutputSegment::Kind::text) {
      auto* view = static_cast<MarkdownTextView*>(it->widget);
      if (ready && it->segment.text != s.text) view->setPrepared(*ready);
      else if (!ready) view->setText(s.text);
    } else {
      auto* card = static_cast<SmartCodeBlock*>(it->widget);
      SmartCodeBlock::Inputs in = card->inputs();
      in.lang = s.lang;
      in.code = s.body;
      in.artifacts = artifacts_;
      in.isStreaming = streaming_;
      in.appLang = lang;
      card->setInputs(in);
    }
    it->segment = s;
    if (column_->indexOf(it->widget) != i) {
      column_->removeWidget(it->widget);
      column_->insertWidget(i, it->widget);
    }
  }
  order_ = order;
  if (outOfSight) show();
}

}  // namespace korvantis
