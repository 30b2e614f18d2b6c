/*
 * Flattens the hunks of a parsed diff into one list of rows at construction, then lays out,
 * paints, selects and copies from that list. layoutRows stacks the rows for a given width and
 * stores each top and height; painting, hit testing and rowRect read those stored values, so they
 * hold only for the width last laid out. resizeEvent lays out again when the width changes and
 * fixes the widget's height to the sum. Mouse and keyboard share an inclusive range of row
 * indexes, -1 when nothing is selected, which painting tints and copying reads.
 */
#include "diff_rows_view.h"

#include "text_styles.h"
#include "theme.h"

#include <QApplication>
#include <QClipboard>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

namespace korvantis {

namespace {

// Cell geometry, in device-independent pixels.
constexpr int kNumberWidth = 34;
constexpr int kNumberTrailingPad = 4;
constexpr int kSignWidth = 14;
constexpr int kSignLeadingPad = 4;
// Two number columns, then the sign: 2 * 34 + 4 + 14 = 86 pixels before the content area.
constexpr int kGutterWidth = 2 * kNumberWidth + kSignLeadingPad + kSignWidth;
constexpr int kContentPadH = 8;
constexpr int kContentPadV = 1;
constexpr int kHeaderPadH = 10;
constexpr int kHeaderPadV = 5;
constexpr int kTabWidth = 4;

// A tab becomes four spaces whatever its column, so text is not aligned to tab stops. Rows store
// the result, so copied text has the spaces too.
QString displayText(const QString& text) {
  if (!text.contains(QLatin1Char('\t'))) return text;
  QString out = text;
  out.replace(QLatin1Char('\t'), QString(kTabWidth, QLatin1Char(' ')));
  return out;
}

// Accepts 0x20 to 0x7e only, the characters that textLines measures as one fixed advance each. An
// empty string passes.
bool isPlainAscii(const QString& text) {
  for (QChar c : text) {
    const char16_t u = c.unicode();
    if (u < 0x20 || u > 0x7e) return false;
  }
  return true;
}

struct KindColors {
  QColor gutter, sign, text, background;
  QString signText;
};

// The braces fill KindColors in member order: gutter, sign, text, background. All four are
// colours, so a swapped pair would still compile.
KindColors colorsFor(DiffLineKind kind) {
  switch (kind) {
    case DiffLineKind::added:
      return {Theme::diffAddedGutter(), Theme::diffAddedAccent(), Theme::diffAddedText(),
              Theme::diffAddedBackground(), QStringLiteral("+")};
    case DiffLineKind::removed:
      return {Theme::diffRemovedGutter(), Theme::diffRemovedAccent(), Theme::diffRemovedText(),
              Theme::diffRemovedBackground(), QString(QChar(0x2212))};
    case DiffLineKind::context: break;
  }
  return {Theme::diffContextGutter(), Theme::diffContextGutter(), Theme::diffContextText(),
          Theme::diffContextBackground(), QStringLiteral(" ")};
}

}  // namespace

DiffRowsView::DiffRowsView(const ParsedDiff& diff, QWidget* parent)
    : QWidget(parent),
      contentFont_(monospacedFont(11.5)),
      numberFont_(monospacedFont(9.5)),
      signFont_(monospacedFont(10.5, QFont::DemiBold)),
      headerFont_(monospacedFont(10.5)) {
  setFocusPolicy(Qt::ClickFocus);
  // Qt does not erase the background of an opaque widget, so paintEvent has to cover the whole
  // exposed area itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  const QFontMetricsF content(contentFont_);
  // Rounded up to whole pixels so that stacked rows do not cut into fractional line heights.
  contentLineHeight_ = int(std::ceil(content.lineSpacing()));
  asciiAdvance_ = content.horizontalAdvance(QLatin1Char('M'));
  headerHeight_ = int(std::ceil(QFontMetricsF(headerFont_).lineSpacing())) + 2 * kHeaderPadV;

  for (const DiffHunk& hunk : diff.hunks) {
    Row header;
    header.isHeader = true;
    header.text = displayText(hunk.header);
    rows_.push_back(std::move(header));
    for (const DiffHunkLine& line : hunk.lines) {
      Row row;
      row.kind = line.kind;
      // A side without a number keeps an empty string, and its column is painted blank.
      if (line.oldLine) row.oldNumber = QString::number(*line.oldLine);
      if (line.newLine) row.newNumber = QString::number(*line.newLine);
      row.text = displayText(line.content);
      rows_.push_back(std::move(row));
    }
  }
  // A provisional layout gives the widget a height before it is first shown; 600 matches sizeHint.
  // resizeEvent replaces it once the real width differs.
  layoutRows(600);
  setFixedHeight(totalHeight_);
}

// Counts the visual lines of a row, at least 1 even for empty text. Short text is settled by its
// width alone. At widget width 600 the content gets 600 - 86 - 16 = 498 pixels, so with an advance
// of 7 an ASCII line of 71 characters (497) returns at once and one of 72 (504) goes on to the
// text layout.
int DiffRowsView::textLines(const QString& text, int width, int widthForAscii) const {
  if (text.isEmpty()) return 1;
  double advance;
  if (isPlainAscii(text)) {
    advance = asciiAdvance_ * double(text.size());
    if (advance <= widthForAscii) return 1;
  } else {
    // Other characters can be wider or come from a fallback font, so the text has to be measured.
    advance = QFontMetricsF(contentFont_).horizontalAdvance(text);
    if (advance <= width) return 1;
  }
  // A long line wraps at any character, as it is painted.
  QTextLayout layout(text, contentFont_);
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAnywhere);
  layout.setTextOption(option);
  layout.beginLayout();
  int lines = 0;
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    // The width must be set before the next createLine, which starts where this line ends. An
    // invalid line means the text is used up.
    line.setLineWidth(width);
    ++lines;
  }
  layout.endLayout();
  return std::max(1, lines);
}

// Only computes positions; the caller must apply totalHeight_ to the widget. Tops rise from row to
// row, which the binary search in rowAt depends on.
void DiffRowsView::layoutRows(int width) {
  // The floor keeps the wrapping width positive in a very narrow widget: at width 100, 100 - 86 -
  // 16 = -2 becomes 20.
  const int contentWidth = std::max(20, width - kGutterWidth - 2 * kContentPadH);
  int top = 0;
  for (Row& row : rows_) {
    row.top = top;
    row.height = row.isHeader ? headerHeight_
                              : textLines(row.text, contentWidth, contentWidth) * contentLineHeight_ +
                                    2 * kContentPadV;
    top += row.height;
  }
  totalHeight_ = top;
  laidOutWidth_ = width;
}

QSize DiffRowsView::sizeHint() const { return {600, totalHeight_}; }
QSize DiffRowsView::minimumSizeHint() const { return {kGutterWidth + 60, totalHeight_}; }

QRect DiffRowsView::rowRect(int row) const {
  if (row < 0 || row >= rowCount()) return QRect();
  const Row& r = rows_[size_t(row)];
  return QRect(0, r.top, width(), r.height);
}

void DiffRowsView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // setFixedHeight below can cause another resize event; its width is unchanged, so this check
  // ends the recursion.
  if (width() != laidOutWidth_) {
    layoutRows(width());
    setFixedHeight(totalHeight_);
    updateGeometry();
    update();
  }
}

// Finds the first row starting below y and steps back one: with tops 0, 25 and 43, y = 30 gives
// row 1. A y past the end gives the last row, one above the start gives row 0, and an empty view
// gives -1.
int DiffRowsView::rowAt(int y) const {
  auto it = std::upper_bound(rows_.begin(), rows_.end(), y,
                             [](int value, const Row& row) { return value < row.top; });
  if (it == rows_.begin()) return rows_.empty() ? -1 : 0;
  return int(std::distance(rows_.begin(), it)) - 1;
}

void DiffRowsView::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  const QRect exposed = event->rect();
  painter.fillRect(exposed, Theme::diffContextBackground());
  if (rows_.empty()) return;
  const int first = rowAt(exposed.top());
  const int w = width();
  const QColor selection = withOpacity(Theme::indigo(), 0.35);
  int last = first;
  for (int i = first; i < rowCount(); ++i) {
    const Row& row = rows_[size_t(i)];
    // QRect::bottom() is the last pixel inside, so a row starting exactly there is still drawn.
    if (row.top > exposed.bottom()) break;
    last = i;
    if (row.isHeader) {
      const QRect rect(0, row.top, w, row.height);
      painter.fillRect(rect, Theme::diffHunkBackground());
      painter.setFont(headerFont_);
      painter.setPen(Theme::diffHunkText());
      painter.drawText(rect.adjusted(kHeaderPadH, kHeaderPadV, -kHeaderPadH, -kHeaderPadV),
                       Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, row.text);
      continue;
    }
    const KindColors colors = colorsFor(row.kind);
    painter.fillRect(QRect(0, row.top, kGutterWidth, row.height), colors.gutter);
    painter.fillRect(QRect(kGutterWidth, row.top, w - kGutterWidth, row.height), colors.background);
    // Numbers and sign are placed beside the first visual line only, however far the content
    // wraps.
    const int firstLine = row.top + kContentPadV;
    painter.setFont(numberFont_);
    painter.setPen(Theme::diffLineNumber());
    painter.drawText(QRect(0, firstLine, kNumberWidth - kNumberTrailingPad, contentLineHeight_),
                     Qt::AlignRight | Qt::AlignVCenter, row.oldNumber);
    painter.drawText(QRect(kNumberWidth, firstLine, kNumberWidth - kNumberTrailingPad, contentLineHeight_),
                     Qt::AlignRight | Qt::AlignVCenter, row.newNumber);
    painter.setFont(signFont_);
    painter.setPen(colors.sign);
    painter.drawText(QRect(2 * kNumberWidth + kSignLeadingPad, firstLine, kSignWidth, contentLineHeight_),
                     Qt::AlignCenter, colors.signText);
    const QRect content(kGutterWidth + kContentPadH, firstLine, w - kGutterWidth - 2 * kContentPadH,
                        row.height - 2 * kContentPadV);
    // Tinted after the background but before the text, so the text stays at full strength. Header
    // rows have already left the loop and show no tint.
    if (i >= selectionFirst_ && i <= selectionLast_)
      painter.fillRect(QRect(kGutterWidth, row.top, w - kGutterWidth, row.height), selection);
    painter.setFont(contentFont_);
    painter.setPen(colors.text);
    // The wrap mode must match the one in textLines, or the text would not fit the height reserved
    // for it.
    painter.drawText(content, Qt::AlignLeft | Qt::AlignTop | Qt::TextWrapAnywhere, row.text);
  }
  lastPainted_ = {first, last};
}

// Takes the ends in either order, so an upward drag from 5 to 2 is stored as 2 to 5.
void DiffRowsView::selectRows(int first, int last) {
  selectionFirst_ = std::min(first, last);
  selectionLast_ = std::max(first, last);
  update();
}

// Skips header rows and leaves out signs and line numbers. With no selection the loop starts at 0,
// already past -1, and the result is empty.
QString DiffRowsView::selectedText() const {
  QStringList lines;
  for (int i = std::max(0, selectionFirst_); i <= selectionLast_ && i < rowCount(); ++i) {
    if (!rows_[size_t(i)].isHeader) lines.append(rows_[size_t(i)].text);
  }
  return lines.join(QLatin1Char('\n'));
}

void DiffRowsView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  anchor_ = rowAt(int(event->position().y()));
  selectRows(anchor_, anchor_);
  setFocus(Qt::MouseFocusReason);
}

void DiffRowsView::mouseMoveEvent(QMouseEvent* event) {
  if (!(event->buttons() & Qt::LeftButton) || anchor_ < 0) return QWidget::mouseMoveEvent(event);
  // The range is rebuilt from the anchor on each move, so dragging back shrinks it again.
  selectRows(anchor_, rowAt(int(event->position().y())));
}

void DiffRowsView::keyPressEvent(QKeyEvent* event) {
  if (event->matches(QKeySequence::Copy) && selectionFirst_ >= 0) {
    if (QClipboard* clipboard = QApplication::clipboard()) clipboard->setText(selectedText());
    return;
  }
  if (event->matches(QKeySequence::SelectAll)) {
    // With no rows this passes 0 and -1, stored as -1 to 0; the negative start still counts as no
    // selection for Copy.
    selectRows(0, rowCount() - 1);
    return;
  }
  QWidget::keyPressEvent(event);
}

}  // namespace korvantis
