/*
 * Wraps plain text to a width and paints the resulting lines. Height queries and painting both go
 * through linesFor, which keeps results by width, so the measured height and the drawn lines
 * agree. Painting keeps its own prepared copy of the lines for the current width. A new text
 * empties the first store and marks the second as stale.
 */
#include "line_limited_label.h"

#include <QPainter>
#include <QTextLayout>

namespace korvantis {

namespace {

// Rows of ink below the font's descent: in small sizes a low mark such as
// "_" sits under it, and a label as tall as its lines would cut it off.
int inkBelowDescent(const QFontMetrics& metrics) {
  // bottom() is the last row of ink, counted from 0 at the baseline, hence the + 1: a bottom of 3
  // with a descent of 3 leaves one row over.
  return qMax(0, metrics.boundingRect(QLatin1Char('_')).bottom() + 1 - metrics.descent());
}

}  // namespace

LineLimitedLabel::LineLimitedLabel(int maxLines, const QFont& font, const QColor& color, QWidget* parent)
    : QWidget(parent), maxLines_(maxLines), color_(color) {
  setFont(font);
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

void LineLimitedLabel::setText(const QString& text) {
  if (text == text_) return;
  text_ = text;
  lines_.clear();
  // No widget width equals -1, so the next paint rebuilds drawn_ even if the width stayed the
  // same.
  drawnWidth_ = -1;
  updateGeometry();
  update();
}

QStringList LineLimitedLabel::linesFor(int width) const {
  if (const auto known = lines_.constFind(width); known != lines_.cend()) return *known;
  const QStringList lines = layOut(width);
  // Dragging a window edge can ask for many widths; the store is emptied rather than grow past
  // nine entries.
  if (lines_.size() > 8) lines_.clear();
  lines_.insert(width, lines);
  return lines;
}

QStringList LineLimitedLabel::layOut(int width) const {
  QStringList lines;
  if (text_.isEmpty() || width <= 0) return lines;
  const QFontMetrics metrics(font());
  const QStringList paragraphs = text_.split(QLatin1Char('\n'));
  const auto withoutTrailingBlanks = [](QString line) {
    while (!line.isEmpty() && line.back().isSpace()) line.chop(1);
    return line;
  };
  // The last line the label shows takes what is left, cut to its width.
  const auto lastLine = [&](qsizetype paragraph, qsizetype from) {
    // Later paragraphs are joined with spaces, so the cut line stays a single line.
    QString rest = paragraphs[paragraph].mid(from);
    for (qsizetype q = paragraph + 1; q < paragraphs.size(); ++q) rest += QLatin1Char(' ') + paragraphs[q];
    return metrics.elidedText(rest, Qt::ElideRight, width);
  };
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  for (qsizetype p = 0; p < paragraphs.size(); ++p) {
    // Only one line is left but more paragraphs follow, so they share it: with two lines allowed,
    // "a\nb\nc" gives "a" and "b c".
    if (maxLines_ > 0 && lines.size() == maxLines_ - 1 && p < paragraphs.size() - 1) {
      lines << lastLine(p, 0);
      return lines;
    }
    if (paragraphs[p].isEmpty()) {
      lines << QString();
      continue;
    }
    QTextLayout layout(paragraphs[p], font());
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
      line.setLineWidth(width);
      // Here the last paragraph itself reaches the limit; its remainder from this line's start is
      // elided, or kept whole if it fits.
      if (maxLines_ > 0 && lines.size() == maxLines_ - 1) {
        lines << lastLine(p, line.textStart());
        layout.endLayout();
        return lines;
      }
      lines << withoutTrailingBlanks(paragraphs[p].mid(line.textStart(), line.textLength()));
    }
    layout.endLayout();
  }
  return lines;
}

QStringList LineLimitedLabel::shownLines() const { return linesFor(width()); }

int LineLimitedLabel::heightForWidth(int width) const {
  const qsizetype lines = linesFor(width).size();
  if (lines == 0) return 0;
  const QFontMetrics metrics(font());
  // The extra ink rows count once, since only the bottom line would be cut off by the widget's
  // edge.
  return int(lines) * metrics.lineSpacing() + inkBelowDescent(metrics);
}

QSize LineLimitedLabel::sizeHint() const {
  const QFontMetrics metrics(font());
  const int width = std::min(metrics.horizontalAdvance(text_) + 1, 400);
  return {width, heightForWidth(width)};
}

QSize LineLimitedLabel::minimumSizeHint() const {
  const QFontMetrics metrics(font());
  return {0, metrics.lineSpacing() + inkBelowDescent(metrics)};
}

void LineLimitedLabel::paintEvent(QPaintEvent*) {
  if (drawnWidth_ != width()) {
    // Laid out once per width and kept, not at every paint.
    drawn_.clear();
    for (const QString& line : linesFor(width())) {
      QStaticText text(line);
      text.setTextFormat(Qt::PlainText);
      text.prepare(QTransform(), font());
      drawn_.append(text);
    }
    drawnWidth_ = width();
  }
  QPainter p(this);
  p.setFont(font());
  p.setPen(color_);
  const QFontMetrics metrics(font());
  int y = 0;
  for (const QStaticText& line : drawn_) {
    // Centres the font's height in the line spacing: 18 against 16 moves the text down by 1.
    p.drawStaticText(QPointF(0, y + (metrics.lineSpacing() - metrics.height()) / 2.0), line);
    y += metrics.lineSpacing();
  }
}

}  // namespace korvantis
