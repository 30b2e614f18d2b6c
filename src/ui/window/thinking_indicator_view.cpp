/*
 * Runs a typewriter cycle as a chain of one-shot clock calls and paints whatever state it has
 * reached. Each callback changes displayed_, asks for a repaint and schedules its successor, so
 * one call is pending at a time, held in step_. Two endless animations set dotPhase_ and
 * shimmerOffset_ independently of that chain. Showing the view starts all three, hiding it stops
 * them, and painting only reads the state.
 */
#include "thinking_indicator_view.h"

#include "base/text.h"
#include "theme.h"

#include <QPainter>
#include <QTextBoundaryFinder>
#include <QVariantAnimation>
#include <cmath>

namespace korvantis {

namespace {

// Cuts the text where a reader sees a character end, so a letter with a combining mark stays in
// one entry and is typed in one step.
QStringList splitGraphemes(const QString& text) {
  QStringList out;
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  int start = 0;
  while (finder.toNextBoundary() != -1) {
    const int end = finder.position();
    if (end > start) out.append(text.mid(start, end - start));
    start = end;
  }
  return out;
}

QFont phraseFont() { return theme::systemFont(13, QFont::Normal, true); }

}  // namespace

const QStringList& ThinkingIndicatorView::phrases(AppLanguage language) {
  static const QStringList ru = {QStringLiteral("Анализирую задачу…"), QStringLiteral("Генерирую ответ…"),
                                 QStringLiteral("Обрабатываю данные…"), QStringLiteral("Проверяю контекст…"),
                                 QStringLiteral("Формирую результат…")};
  static const QStringList en = {QStringLiteral("Analyzing task…"), QStringLiteral("Generating response…"),
                                 QStringLiteral("Processing data…"), QStringLiteral("Checking context…"),
                                 QStringLiteral("Building result…")};
  return language == AppLanguage::ru ? ru : en;
}

// Neighbouring dots are 0.8 radians apart, which makes the wave: at phase 0 the offsets are 0,
// about 2.9 and about 4.
double ThinkingIndicatorView::dotOffset(int i, double dotPhase) { return 4 * std::sin(0.8 * i + dotPhase); }

ThinkingIndicatorView::ThinkingIndicatorView(const QColor& agentColor, AppLanguage language, Clock* clock,
                                             QWidget* parent)
    : QWidget(parent),
      color_(agentColor),
      language_(language),
      clock_(clock),
      dots_(new QVariantAnimation(this)),
      shimmer_(new QVariantAnimation(this)) {
  dots_->setStartValue(0.0);
  // A full turn in radians, so the sine ends one loop where the next begins and the dots do not
  // jump.
  dots_->setEndValue(6.283185307179586);
  dots_->setDuration(1200);
  dots_->setLoopCount(-1);
  connect(dots_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    dotPhase_ = v.toDouble();
    update();
  });
  // The band is painted only between -0.3 and 1.3, so it shows for about 1070 of the 2000 ms and
  // the rest is a pause between sweeps.
  shimmer_->setStartValue(-1.0);
  shimmer_->setEndValue(2.0);
  shimmer_->setDuration(2000);
  shimmer_->setLoopCount(-1);
  connect(shimmer_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    shimmerOffset_ = v.toDouble();
    update();
  });
  setMinimumHeight(24);
}

ThinkingIndicatorView::~ThinkingIndicatorView() { stopCycle(); }

QSize ThinkingIndicatorView::sizeHint() const {
  const QFontMetrics fm(phraseFont());
  int widest = 0;
  for (const QString& p : phrases(language_)) widest = qMax(widest, fm.horizontalAdvance(p));
  // Sized for the widest phrase, so typing and erasing leave the hint unchanged: 29 for the dots,
  // a gap of 14, the text and 4 spare.
  return {3 * 7 + 2 * 4 + 14 + widest + 4, qMax(24, fm.height() + 8)};
}

void ThinkingIndicatorView::after(qint64 ms, std::function<void()> fn) {
  step_ = clock_->schedule(ms, this, std::move(fn));
}

void ThinkingIndicatorView::startTyping() {
  const QString phrase = phrases(language_).at(phraseIndex_);
  graphemes_ = splitGraphemes(phrase);
  typing_ = true;
  displayed_.clear();
  update();
  typePhrase(0);
}

void ThinkingIndicatorView::typePhrase(int position) {
  if (position < graphemes_.size()) {
    after(kTypeMs, [this, position] {
      displayed_ += graphemes_.at(position);
      update();
      typePhrase(position + 1);
    });
    return;
  }
  typing_ = false;
  after(kHoldMs, [this] { erasePhrase(); });
}

void ThinkingIndicatorView::erasePhrase() {
  typing_ = true;
  if (!displayed_.isEmpty()) {
    after(kEraseMs, [this] {
      // chop counts UTF-16 units, so it is given the size of the last grapheme rather than 1.
      displayed_.chop(lastGraphemes(displayed_, 1).size());
      update();
      erasePhrase();
    });
    return;
  }
  typing_ = false;
  // The index moves on only after a full erase, wrapping from 4 to 0; a view hidden midway starts
  // the same phrase again when shown.
  phraseIndex_ = (phraseIndex_ + 1) % phrases(language_).size();
  after(kPauseMs, [this] { startTyping(); });
}

void ThinkingIndicatorView::stopCycle() {
  if (step_) step_->cancel();
  step_.reset();
}

void ThinkingIndicatorView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  dots_->start();
  shimmer_->start();
  // Drops a step left from an earlier show; otherwise two chains would type into displayed_ at
  // once.
  stopCycle();
  startTyping();
}

void ThinkingIndicatorView::hideEvent(QHideEvent* event) {
  dots_->stop();
  shimmer_->stop();
  stopCycle();
  QWidget::hideEvent(event);
}

void ThinkingIndicatorView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const double cy = height() / 2.0;
  p.setPen(Qt::NoPen);
  p.setBrush(color_);
  for (int i = 0; i < 3; ++i) {
    const double cx = 3.5 + i * (7 + 4);
    p.drawEllipse(QPointF(cx, cy + dotOffset(i, dotPhase_)), 3.5, 3.5);
  }
  const double textX = 3 * 7 + 2 * 4 + 14;
  const QFont f = phraseFont();
  p.setFont(f);
  const QFontMetrics fm(f);
  const QRectF textRect(textX, 0, fm.horizontalAdvance(displayed_) + 2, height());
  p.setPen(theme::muted());
  p.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft, displayed_);
  if (shimmerOffset_ > -0.3 && shimmerOffset_ < 1.3 && !displayed_.isEmpty()) {
    // The band tints only the glyphs: draw the text again with a gradient pen.
    const double w = textRect.width();
    // The band is 0.6 of the text width: with width 100 and offset 0.5 it runs from 20 to 80 past
    // the left edge and peaks at 50.
    QLinearGradient g(textRect.left() + (shimmerOffset_ - 0.3) * w, 0, textRect.left() + (shimmerOffset_ + 0.3) * w, 0);
    g.setColorAt(0, Qt::transparent);
    g.setColorAt(0.5, theme::withAlpha(color_, 0.5));
    g.setColorAt(1, Qt::transparent);
    p.setPen(QPen(QBrush(g), 1));
    p.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft, displayed_);
  }
}

}  // namespace korvantis
