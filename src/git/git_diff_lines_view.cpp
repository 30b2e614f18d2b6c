/*
 * Paints a diff as rows in a scroll area without a widget or stored layout for each line. The
 * constructor derives row places from the kinds of the lines alone, so vertical scrolling works at
 * once; the widest row, which sets the horizontal range, is measured in place for a short diff and
 * on a pool thread for a long one. Measuring also leaves a description of each row that painting
 * uses to cut out the visible part of its text. Painting and the mouse share the same mapping
 * between rows and pixels, and the selection is a range of whole rows.
 */
#include "git_diff_lines_view.h"

#include "artifacts/card_widgets.h"
#include "base/after_future.h"
#include "base/background_pool.h"
#include "base/dispose.h"
#include "base/thread_priority.h"
#include "ui/window/theme.h"

#include <QApplication>
#include <QClipboard>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QtConcurrent>
#include <algorithm>
#include <cmath>
#include <limits>

namespace korvantis {

namespace {

using Cell = GitDiffLineView;
constexpr int kGutterWidth = Cell::kNumberWidth + Cell::kNumberPadding + Cell::kPrefixPadding + Cell::kPrefixWidth;
constexpr int kCodeTextX = kGutterWidth + Cell::kContentPaddingH;
constexpr int kTabWidth = 4;
// A line that holds other characters than printable ASCII is laid out whole
// up to this length; past it only the part in view is drawn, placed as if
// each character took one column.
constexpr qsizetype kLaidOutWhole = 4096;

// What a row holds, measured once: its columns (a tab four) in the low
// bits, and two marks.
constexpr quint32 kNotSimple = 1u << 31;  // other characters than printable ASCII and tabs
constexpr quint32 kHasTab = 1u << 30;
// The 30 bits below both marks, so a stored count goes up to 1073741823.
constexpr quint32 kColumns = kHasTab - 1;

// A tab counts a flat four columns wherever it stands, not up to the next tab stop, just as
// displayText() draws it: "a", a tab and "b" give 1 + 4 + 1 = 6 columns with kHasTab set.
quint32 describe(QStringView text) {
  quint64 columns = 0;
  quint32 marks = 0;
  for (QChar c : text) {
    const char16_t u = c.unicode();
    if (u == u'\t') {
      columns += kTabWidth;
      marks |= kHasTab;
    } else if (u >= 0x20 && u < 0x7f) {
      ++columns;
    } else {
      marks |= kNotSimple;
      ++columns;
    }
  }
  // The count stops at its largest value instead of running into the mark bits, where a huge line
  // would look as if it held tabs.
  return marks | quint32(std::min<quint64>(columns, kColumns));
}

// A line's text as drawn: tabs as blanks, so that columns stay monospaced.
QString displayText(QStringView text) {
  QString out = text.toString();
  if (out.contains(QLatin1Char('\t'))) out.replace(QLatin1Char('\t'), QString(kTabWidth, QLatin1Char(' ')));
  return out;
}

// Averaged over a hundred characters, because the result is multiplied by column numbers: a small
// error in one advance would grow along a long line.
double monoAdvance(const QFont& font) {
  return QFontMetricsF(font).horizontalAdvance(QString(100, QLatin1Char('M'))) / 100.0;
}

// Widths of text in one font, summed character by character from advances
// measured once per character: a line's width without laying it out (a
// monospaced face has no kerning; a combining mark can only make it wider).
class Advances {
 public:
  // The font comes as its string form and is rebuilt here, so the measuring thread works with a
  // font object of its own.
  explicit Advances(const QString& face) {
    font_.fromString(face);
    metrics_.emplace(font_);
    column_ = monoAdvance(font_);
  }
  double column() const { return column_; }
  double width(QStringView text) {
    double total = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
      const QChar c = text.at(i);
      if (c == QLatin1Char('\t')) {
        total += kTabWidth * column_;
        continue;
      }
      char32_t point = c.unicode();
      qsizetype length = 1;
      // Both halves of a pair are measured as one character and cached under its full code point;
      // a lone half is measured by itself.
      if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
        point = QChar::surrogateToUcs4(c, text.at(i + 1));
        length = 2;
      }
      auto found = cache_.constFind(point);
      if (found == cache_.cend())
        found = cache_.insert(point, metrics_->horizontalAdvance(text.sliced(i, length).toString()));
      total += *found;
      // Skips the second half of a pair; the loop's own step takes the first.
      i += length - 1;
    }
    return total;
  }

 private:
  QFont font_;
  std::optional<QFontMetricsF> metrics_;
  double column_ = 0;
  QHash<char32_t, double> cache_;
};

struct Faces {
  QString content, hunk, meta;
};

// Every row's description and the widest row, in pixels; stops early (and
// gives nothing) when asked to.
GitDiffLinesView::Measured measureRows(const GitDiffLines& lines, const Faces& faces, const std::atomic<bool>* stop) {
  GitDiffLinesView::Measured measured;
  measured.rows.reserve(size_t(lines.size()));
  Advances content(faces.content), hunk(faces.hunk), meta(faces.meta);
  double widest = 0;
  for (qsizetype i = 0; i < lines.size(); ++i) {
    // The flag is looked at every 4096 rows. A stopped measurement has no rows at all, so it must
    // not reach setMeasured(): paintText() indexes the descriptions by row number.
    if (stop && (i & 0xfff) == 0 && stop->load(std::memory_order_relaxed)) return {};
    const QStringView text = lines.content(i);
    const quint32 row = describe(text);
    measured.rows.push_back(row);
    const GitDiffLineKind kind = lines.kind(i);
    Advances& face = Cell::isCodeRow(kind) ? content : kind == GitDiffLineKind::hunk ? hunk : meta;
    // A row of printable ASCII and tabs costs one multiplication: 80 columns at an advance of 8
    // pixels are 640. Other rows are summed character by character.
    const double width = row & kNotSimple ? face.width(text) : (row & kColumns) * face.column();
    // A code row adds the gutter and the padding on both sides of its text; a hunk or meta row has
    // no gutter, only its two paddings.
    widest = std::max(widest, width + (Cell::isCodeRow(kind) ? kCodeTextX + Cell::kContentPaddingH
                                                             : 2 * Cell::kFullRowPaddingH));
  }
  // Held to half the int range, which leaves room for the sums done with it later, such as a
  // scroll offset added to a width.
  measured.widest = int(std::min(std::ceil(widest), double(std::numeric_limits<int>::max() / 2)));
  return measured;
}

}  // namespace

QString GitDiffLineView::lineNumberCell(std::optional<qint64> number) {
  return number ? QString::number(*number) : QString();
}

// There is one number column: a removed line shows its old number, the other kinds their new one.
// The removed sign is U+2212, the character whose advance the view measures for centring the
// signs.
GitDiffLineView::Cells GitDiffLineView::cells(GitDiffLineKind kind, std::optional<qint64> oldLine,
                                              std::optional<qint64> newLine) {
  switch (kind) {
    case GitDiffLineKind::added:
      return {lineNumberCell(newLine), QStringLiteral("+"), Theme::diffAddedAccent(), Theme::diffAddedGutter(),
              Theme::diffAddedText(), Theme::diffAddedBackground()};
    case GitDiffLineKind::removed:
      return {lineNumberCell(oldLine), QString(QChar(0x2212)), Theme::diffRemovedAccent(),
              Theme::diffRemovedGutter(), Theme::diffRemovedText(), Theme::diffRemovedBackground()};
    default: break;
  }
  return {lineNumberCell(newLine), QStringLiteral(" "), QColor(Qt::transparent), Theme::diffContextGutter(),
          Theme::diffContextText(), Theme::diffContextBackground()};
}

QColor GitDiffLineView::fullRowText(GitDiffLineKind kind) {
  return kind == GitDiffLineKind::hunk ? Theme::diffHunkText() : Theme::gitDiffMetaText();
}

QColor GitDiffLineView::fullRowBackground(GitDiffLineKind kind) {
  return kind == GitDiffLineKind::hunk ? Theme::diffHunkBackground() : Theme::diffHeaderBackground();
}

GitDiffLinesView::GitDiffLinesView(GitDiffLines lines, QWidget* parent)
    : QAbstractScrollArea(parent),
      lines_(std::move(lines)),
      numberFont_(monospacedFont(9.5)),
      prefixFont_(monospacedFont(10.5, QFont::DemiBold)),
      contentFont_(monospacedFont(11.5)),
      hunkFont_(monospacedFont(10.5)),
      metaFont_(monospacedFont(10)) {
  setObjectName(QStringLiteral("gitDiffLines"));
  setFrameShape(QFrame::NoFrame);
  setFocusPolicy(Qt::StrongFocus);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // Qt does not clear the viewport before a paint with this attribute, so paintEvent() has to fill
  // the whole exposed area itself.
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
  viewport()->setCursor(Qt::IBeamCursor);

  const QFontMetricsF content(contentFont_), hunk(hunkFont_), meta(metaFont_);
  contentAdvance_ = monoAdvance(contentFont_);
  hunkAdvance_ = monoAdvance(hunkFont_);
  metaAdvance_ = monoAdvance(metaFont_);
  codeHeight_ = int(std::ceil(content.lineSpacing())) + 2 * Cell::kContentPaddingV;
  // The 4 pixels above and below a hunk's text, and the 2 of a meta row, appear again in
  // paintEvent() as the offset of the baseline. They have to change together.
  hunkHeight_ = int(std::ceil(hunk.lineSpacing())) + 2 * 4;
  metaHeight_ = int(std::ceil(meta.lineSpacing())) + 2 * 2;
  contentAscent_ = int(std::ceil(content.ascent()));
  contentHeight_ = int(std::ceil(content.lineSpacing()));
  const QFontMetricsF number(numberFont_), prefix(prefixFont_);
  numberAdvance_ = monoAdvance(numberFont_);
  numberAscent_ = number.ascent();
  numberDescent_ = number.descent();
  // "+", "−" and the blank share one advance in the monospaced face.
  prefixAdvance_ = prefix.horizontalAdvance(QChar(0x2212));
  prefixAscent_ = prefix.ascent();
  prefixDescent_ = prefix.descent();
  hunkAscent_ = int(std::ceil(hunk.ascent()));
  metaAscent_ = int(std::ceil(meta.ascent()));

  // Heights go by kind alone: every row's place follows from the few
  // full-width rows, without going through every line.
  const std::vector<qsizetype>& fullWidth = lines_.fullWidthRows();
  // Entry n is what the first n full-width rows add to, or take from, the height they would have
  // as code rows. The leading 0 serves rows that have none before them.
  extraHeights_.reserve(fullWidth.size() + 1);
  qint64 extra = 0;
  extraHeights_.push_back(0);
  for (const qsizetype row : fullWidth) {
    extra += rowHeight(lines_.kind(row)) - codeHeight_;
    extraHeights_.push_back(extra);
  }
  // The top of the row after the last one is the height of them all. Scroll bars count in int,
  // hence the cap.
  totalHeight_ = int(std::min<qint64>(rowTop(lines_.size()), std::numeric_limits<int>::max() / 2));

  const Faces faces{contentFont_.toString(), hunkFont_.toString(), metaFont_.toString()};
  // Only the width waits for the measurement. Until a long diff's result arrives, rows can already
  // be placed, painted and scrolled vertically, and paintText() describes each row as it draws it.
  if (lines_.contentLength() <= kMeasuredAtOnce) {
    setMeasured(measureRows(lines_, faces, nullptr));
  } else {
    updateScrollBars();
    afterFuture(QtConcurrent::run(&backgroundPool(),
                                  [lines = lines_, faces, stop = stopMeasuring_] {
                                    // The task works on its own handles to the lines, the font
                                    // strings and the flag and never touches the widget, which may
                                    // be gone before it ends.
                                    runThisThreadInBackground(kAwaitedWorkNiceSteps);
                                    return measureRows(lines, faces, stop.get());
                                  }),
                this, [this](Measured measured) {
                  if (!stopMeasuring_->load()) setMeasured(std::move(measured));
                });
  }
}

GitDiffLinesView::~GitDiffLinesView() {
  // Raised first, so that a measurement still running gives up at its next look at the flag
  // instead of going through the rest of the lines.
  stopMeasuring_->store(true);
  // A long diff's lines and their places are let go off the window's thread.
  disposeOffThread(std::make_pair(std::move(lines_), std::move(measured_)));
}

// Called at the end of the constructor for a short diff, later for a long one. The width has to be
// set before the scroll bars are updated, since their horizontal range follows from it.
void GitDiffLinesView::setMeasured(Measured measured) {
  contentWidth_ = measured.widest;
  measured_ = std::make_unique<const Measured>(std::move(measured));
  updateScrollBars();
  viewport()->update();
  Q_EMIT measuredChanged();
}

int GitDiffLinesView::rowHeight(GitDiffLineKind kind) const {
  switch (kind) {
    case GitDiffLineKind::hunk: return hunkHeight_;
    case GitDiffLineKind::meta: return metaHeight_;
    default: return codeHeight_;
  }
}

// Found by a binary search among the full-width rows. With code rows of 20 pixels, a meta row 0 of
// 18 and a hunk row 1 of 24, the extras are 0, -2 and 2, so row 2 starts at 2 * 20 + 2 = 42, which
// is 18 + 24. The row count itself is a valid argument and gives the total height.
qint64 GitDiffLinesView::rowTop(qsizetype row) const {
  const std::vector<qsizetype>& fullWidth = lines_.fullWidthRows();
  const auto before = std::lower_bound(fullWidth.begin(), fullWidth.end(), row) - fullWidth.begin();
  return qint64(row) * codeHeight_ + extraHeights_[size_t(before)];
}

// In content coordinates: the scroll position is not taken off. A row outside the diff gives an
// empty rectangle.
QRect GitDiffLinesView::rowRect(int row) const {
  if (row < 0 || row >= rowCount()) return {};
  const qint64 top = rowTop(row);
  return {0, int(top), std::max(contentWidth_, viewport()->width()), int(rowTop(row + 1) - top)};
}

// A point above the first row gives row 0 and one below the last row gives the last, so a drag
// that leaves the view still picks a row. Only an empty diff gives -1.
int GitDiffLinesView::rowAt(int contentY) const {
  if (lines_.isEmpty()) return -1;
  // The last row whose top is at or above the point.
  qsizetype low = 0, high = lines_.size() - 1;
  while (low < high) {
    // Rounded up on purpose: with low 3 and high 4 a middle of 3 could leave low where it is, and
    // the loop would never end.
    const qsizetype middle = low + (high - low + 1) / 2;
    if (rowTop(middle) <= contentY) low = middle;
    else high = middle - 1;
  }
  return int(low);
}

// The ranges cover what does not fit: 1000 pixels of rows in a view of 400 scroll from 0 to 600.
// This has to run again whenever the view's size or the measured width changes.
void GitDiffLinesView::updateScrollBars() {
  const QSize area = viewport()->size();
  verticalScrollBar()->setRange(0, std::max(0, totalHeight_ - area.height()));
  verticalScrollBar()->setPageStep(area.height());
  verticalScrollBar()->setSingleStep(codeHeight_ * 3);
  horizontalScrollBar()->setRange(0, std::max(0, contentWidth_ - area.width()));
  horizontalScrollBar()->setPageStep(area.width());
  horizontalScrollBar()->setSingleStep(int(contentAdvance_ * 4));
}

void GitDiffLinesView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  updateScrollBars();
}

void GitDiffLinesView::scrollContentsBy(int dx, int dy) {
  // What stays in view moves; only the strip that comes in is painted.
  viewport()->scroll(dx, dy);
}

// Draws the part of one row's text that is in view, from `x0` (the text's
// start in the viewport) on: a long line costs its visible part only.
void GitDiffLinesView::paintText(QPainter& painter, int row, double x0, double baseline, double advance,
                                 int viewWidth) const {
  const QStringView text = lines_.content(row);
  const quint32 info = measured_ ? measured_->rows[size_t(row)] : describe(text);
  // Columns do not tell where such characters lie, so a line of moderate length is left to the
  // text layout as a whole, and clipping hides what is out of view.
  if ((info & kNotSimple) && text.size() <= kLaidOutWhole) {
    painter.drawText(QPointF(x0, baseline), displayText(text));
    return;
  }
  // The columns in view, and a few either side.
  const qsizetype firstColumn = std::max<qsizetype>(0, qsizetype(-x0 / advance) - 2);
  // With an advance of 8, a text starting at -800 and a view 800 wide, drawing starts at column 98
  // and takes 105 characters, which covers columns 100 to 200 with a margin on both sides.
  const qsizetype count = qsizetype(viewWidth / advance) + 5;
  qsizetype from = firstColumn;  // the first character drawn
  qsizetype column = firstColumn;  // and its column
  if (info & kHasTab) {
    // Columns and characters part at each tab: walk to the first column.
    from = 0;
    column = 0;
    while (from < text.size()) {
      const qsizetype width = text.at(from) == QLatin1Char('\t') ? kTabWidth : 1;
      // A tab that reaches over the first column is kept and drawn from its own start. For "abc",
      // a tab and "x" with first column 6, the walk stops at the tab, at column 3, because 3 + 4
      // passes 6.
      if (column + width > firstColumn) break;
      column += width;
      ++from;
    }
  }
  // The line ends left of the view, so there is nothing to draw.
  if (from >= text.size()) return;
  painter.drawText(QPointF(x0 + column * advance, baseline), displayText(text.sliced(from, std::min(count, text.size() - from))));
}

void GitDiffLinesView::paintEvent(QPaintEvent* event) {
  QPainter painter(viewport());
  const QRect exposed = event->rect();
  painter.fillRect(exposed, Theme::diffContextBackground());
  if (lines_.isEmpty()) return;
  const int dx = horizontalScrollBar()->value();
  const int dy = verticalScrollBar()->value();
  // Rows are drawn from -dx, so adding dx here makes their backgrounds reach the right edge of the
  // view even while the content is narrower or not yet measured.
  const int rowWidth = std::max(contentWidth_, viewport()->width() + dx);
  const int viewWidth = viewport()->width();
  const QColor selection = withOpacity(Theme::indigo(), 0.35);
  const int first = rowAt(exposed.top() + dy);
  int last = first;
  for (int i = first; i < rowCount(); ++i) {
    const GitDiffLineKind kind = lines_.kind(i);
    // The scroll offset is taken off in 64 bits, before the result is narrowed to int.
    const int y = int(rowTop(i) - dy);
    if (y > exposed.bottom()) break;
    last = i;
    const int h = rowHeight(kind);
    const int x0 = -dx;
    if (!Cell::isCodeRow(kind)) {
      const bool hunk = kind == GitDiffLineKind::hunk;
      painter.fillRect(QRect(x0, y, rowWidth, h), Cell::fullRowBackground(kind));
      painter.setFont(hunk ? hunkFont_ : metaFont_);
      painter.setPen(Cell::fullRowText(kind));
      paintText(painter, i, x0 + Cell::kFullRowPaddingH, y + (hunk ? 4 : 2) + (hunk ? hunkAscent_ : metaAscent_),
                hunk ? hunkAdvance_ : metaAdvance_, viewWidth);
      // Hunk and meta rows end here, so they get neither numbers nor the selection's tint, in
      // keeping with selectedText(), which leaves them out.
      continue;
    }
    const Cell::Cells cells = Cell::cells(kind, lines_.oldLine(i), lines_.newLine(i));
    painter.fillRect(QRect(x0, y, kGutterWidth, h), cells.gutter);
    painter.fillRect(QRect(x0 + kGutterWidth, y, rowWidth - kGutterWidth, h), cells.content);
    // Painted over the row's own colour and before its text, and kept off the gutter.
    if (i >= selectionFirst_ && i <= selectionLast_)
      painter.fillRect(QRect(x0 + kGutterWidth, y, rowWidth - kGutterWidth, h), selection);
    // Numbers on the trailing edge of their cell, the sign centred in its
    // own: placed by the fonts' fixed advances, without a text layout each.
    const double baseline = y + Cell::kContentPaddingV + contentAscent_;
    painter.setFont(numberFont_);
    painter.setPen(Theme::diffLineNumber());
    // Centred in the height of the code line: a height of 20 with an ascent of 10 and a descent of
    // 4 puts the baseline at (20 + 10 - 4) / 2 = 13, leaving 3 pixels above and below. The sign is
    // placed the same way.
    if (!cells.number.isEmpty())
      painter.drawText(QPointF(x0 + Cell::kNumberWidth - cells.number.size() * numberAdvance_,
                               baseline - contentAscent_ + (contentHeight_ + numberAscent_ - numberDescent_) / 2.0),
                       cells.number);
    painter.setFont(prefixFont_);
    painter.setPen(cells.prefixColor);
    painter.drawText(QPointF(x0 + Cell::kNumberWidth + Cell::kNumberPadding + Cell::kPrefixPadding +
                                 (Cell::kPrefixWidth - prefixAdvance_) / 2.0,
                             baseline - contentAscent_ + (contentHeight_ + prefixAscent_ - prefixDescent_) / 2.0),
                     cells.prefix);
    painter.setFont(contentFont_);
    painter.setPen(cells.text);
    paintText(painter, i, x0 + kCodeTextX, baseline, contentAdvance_, viewWidth);
  }
  lastPainted_ = {first, last};
}

// Takes the ends in either order, so a drag upwards from row 5 to row 2 selects 2 to 5 while the
// anchor stays at 5.
void GitDiffLinesView::selectRows(int first, int last) {
  selectionFirst_ = std::min(first, last);
  selectionLast_ = std::max(first, last);
  viewport()->update();
}

// The content comes without its leading sign or blank, so the copied text is the bare code, with
// added and removed lines both in it.
QString GitDiffLinesView::selectedText() const {
  QStringList selected;
  for (int i = std::max(0, selectionFirst_); i <= selectionLast_ && i < rowCount(); ++i) {
    // Hunk and meta rows are not part of the selectable text.
    if (Cell::isCodeRow(lines_.kind(i))) selected.append(lines_.content(i).toString());
  }
  return selected.join(QLatin1Char('\n'));
}

void GitDiffLinesView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QAbstractScrollArea::mousePressEvent(event);
  // rowAt() expects content coordinates, so the scroll position is added. In an empty diff the
  // anchor becomes -1, which keeps mouse moves and Copy from acting on a selection.
  anchor_ = rowAt(int(event->position().y()) + verticalScrollBar()->value());
  selectRows(anchor_, anchor_);
  setFocus(Qt::MouseFocusReason);
}

void GitDiffLinesView::mouseMoveEvent(QMouseEvent* event) {
  if (!(event->buttons() & Qt::LeftButton) || anchor_ < 0) return QAbstractScrollArea::mouseMoveEvent(event);
  selectRows(anchor_, rowAt(int(event->position().y()) + verticalScrollBar()->value()));
}

void GitDiffLinesView::keyPressEvent(QKeyEvent* event) {
  // Without a selection the key goes on to the base class, and the clipboard keeps what it holds.
  if (event->matches(QKeySequence::Copy) && selectionFirst_ >= 0) {
    QApplication::clipboard()->setText(selectedText());
    return;
  }
  if (event->matches(QKeySequence::SelectAll)) {
    // In an empty diff this asks for 0 to -1, which selectRows() turns into a first row of -1, so
    // Copy still finds nothing selected.
    selectRows(0, rowCount() - 1);
    return;
  }
  QAbstractScrollArea::keyPressEvent(event);
}

}  // namespace korvantis
