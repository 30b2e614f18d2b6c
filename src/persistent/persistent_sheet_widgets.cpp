/*
 * Builds the common parts of the agent sheets and a layout that spreads items over equal columns.
 * A sheet is put together in steps: sheetFrame makes the header and an empty body, the caller
 * fills the body's blocks, and sheetScrollArea then takes the body over. The layout has one
 * routine, arrange, that either measures or places, so the height it reports and the positions it
 * gives come from the same arithmetic.
 */
#include "persistent_sheet_widgets.h"

#include "ui/window/theme.h"
#include "ui/window/window_widgets.h"

#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>

namespace korvantis {

void paintSheetBackground(QWidget* sheet) {
  QPalette palette = sheet->palette();
  palette.setColor(QPalette::Window, theme::deepest());
  sheet->setPalette(palette);
  // A plain child widget paints its palette's Window colour only with this switched on.
  sheet->setAutoFillBackground(true);
}

SymbolButton* sheetCloseButton(QWidget* parent) {
  auto* button = new SymbolButton(QStringLiteral("xmark.circle.fill"), QSize(22, 22), 11, parent);
  button->setColors(theme::withAlpha(Qt::white, 0.4), Qt::transparent, Qt::transparent);
  button->setSymbolSize(15);
  return button;
}

QWidget* sheetDivider(QWidget* parent) { return hairlineDivider(parent); }

SheetFrame sheetFrame(QDialog* sheet, QHBoxLayout* header, int blockSpacing) {
  SheetFrame frame;
  frame.column = new QVBoxLayout(sheet);
  frame.column->setContentsMargins(0, 0, 0, 0);
  frame.column->setSpacing(0);
  header->setContentsMargins(kSheetPadding, kSheetPadding, kSheetPadding, kSheetPadding);
  frame.close = sheetCloseButton(sheet);
  QObject::connect(frame.close, &SymbolButton::clicked, sheet, &QDialog::reject);
  // Appended after whatever `header` already holds, so the caller adds its title widgets before
  // calling sheetFrame to have the close button at the end.
  header->addWidget(frame.close, 0, Qt::AlignVCenter);
  frame.column->addLayout(header);
  frame.column->addWidget(sheetDivider(sheet));
  // The body has no parent yet. It gets one when the caller passes it to sheetScrollArea; until
  // then the caller is responsible for it.
  frame.body = new QWidget;
  frame.blocks = new QVBoxLayout(frame.body);
  frame.blocks->setContentsMargins(kSheetPadding, kSheetPadding, kSheetPadding, kSheetPadding);
  frame.blocks->setSpacing(blockSpacing);
  return frame;
}

QWidget* sheetSection(QLabel** title, const QFont& titleFont, const QColor& titleColor, QWidget* content,
                      QWidget* parent) {
  auto* block = new QWidget(parent);
  auto* column = new QVBoxLayout(block);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(6);
  *title = plainLabel(QString(), titleFont, titleColor, block);
  column->addWidget(*title);
  content->setParent(block);
  column->addWidget(content);
  return block;
}

QLineEdit* sheetTextField(const QFont& font, const QColor& background, int padding, int radius, QWidget* parent) {
  auto* field = new QLineEdit(parent);
  field->setFont(font);
  field->setFrame(false);
  field->setStyleSheet(QStringLiteral("QLineEdit{background:%1;color:white;border:none;border-radius:%2px;"
                                      "padding:%3px;selection-background-color:%4;}")
                           .arg(theme::css(background))
                           .arg(radius)
                           .arg(padding)
                           .arg(theme::css(theme::withAlpha(theme::violet(), 0.5))));
  // The style sheet above has no rule for the placeholder, so its colour is set through the
  // palette.
  QPalette palette = field->palette();
  palette.setColor(QPalette::PlaceholderText, theme::withAlpha(Qt::white, 0.3));
  field->setPalette(palette);
  return field;
}

QScrollArea* sheetScrollArea(QWidget* body, QWidget* parent) {
  auto* scroll = new QScrollArea(parent);
  scroll->setFrameShape(QFrame::NoFrame);
  // The body follows the width of the viewport, which is what lets it do without a horizontal
  // scroll bar.
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  scroll->viewport()->setAutoFillBackground(false);
  body->setAutoFillBackground(false);
  scroll->setWidget(body);
  scroll->verticalScrollBar()->setStyleSheet(
      QStringLiteral("QScrollBar:vertical{background:transparent;width:8px;margin:0;}"
                     "QScrollBar::handle:vertical{background:%1;border-radius:4px;min-height:24px;}"
                     "QScrollBar::add-line:vertical,QScrollBar::sub-line:vertical{height:0;}"
                     "QScrollBar::add-page:vertical,QScrollBar::sub-page:vertical{background:transparent;}")
          .arg(theme::css(theme::withAlpha(theme::muted(), 0.35))));
  return scroll;
}

void setCapsuleLabel(QLabel* label, const QString& text, const QColor& color, int horizontalPadding,
                     int verticalPadding) {
  label->setText(text);
  // The height comes from the label's font, so the font must be set before this call. A font
  // height of 15 with a vertical padding of 2 gives 19, and the radius of 9 rounds the ends.
  const int height = label->fontMetrics().height() + 2 * verticalPadding;
  label->setFixedHeight(height);
  label->setStyleSheet(QStringLiteral("QLabel{color:%1;background:%2;border-radius:%3px;padding:%4px %5px;}")
                           .arg(theme::css(color), theme::css(theme::withAlpha(color, 0.15)))
                           .arg(height / 2)
                           .arg(verticalPadding)
                           .arg(horizontalPadding));
}

AdaptiveGridLayout::AdaptiveGridLayout(int minimumColumnWidth, int spacing, QWidget* parent)
    : QLayout(parent), minimumColumnWidth_(minimumColumnWidth), gap_(spacing) {
  setContentsMargins(0, 0, 0, 0);
}

// The layout owns its items, and takeAt returns null once the list is empty, which ends the loop.
// The widgets behind the items belong to their parent and are not deleted here.
AdaptiveGridLayout::~AdaptiveGridLayout() {
  while (QLayoutItem* item = takeAt(0)) delete item;
}

int AdaptiveGridLayout::columnFloor() const {
  int floor = minimumColumnWidth_;
  // Hidden items are skipped, so a wide one does not widen the columns while it is not shown.
  for (QLayoutItem* item : items_)
    if (!item->isEmpty()) floor = std::max(floor, item->sizeHint().width());
  return floor;
}

int AdaptiveGridLayout::columnCount(int width) const {
  // n columns need n widths and n - 1 gaps, so adding one gap to the width makes the division
  // exact. With a floor of 100 and a gap of 10, a width of 320 gives 330 / 110 = 3 columns, and
  // 319 gives 2.
  return std::max(1, (width + gap_) / (columnFloor() + gap_));
}

void AdaptiveGridLayout::addItem(QLayoutItem* item) { items_.append(item); }

QLayoutItem* AdaptiveGridLayout::takeAt(int index) {
  if (index < 0 || index >= items_.size()) return nullptr;
  return items_.takeAt(index);
}

int AdaptiveGridLayout::heightForWidth(int width) const { return arrange(QRect(0, 0, width, 0), false); }

QSize AdaptiveGridLayout::sizeHint() const {
  // The preferred width is that of three columns: a floor of 100 and a gap of 10 ask for 320.
  const int width = 3 * columnFloor() + 2 * gap_;
  return {width, heightForWidth(width)};
}

// At this width columnCount gives one column, since the floor is never below minimumColumnWidth_.
// The minimum height is therefore that of all shown items stacked.
QSize AdaptiveGridLayout::minimumSize() const { return {minimumColumnWidth_, heightForWidth(minimumColumnWidth_)}; }

void AdaptiveGridLayout::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  arrange(rect, true);
}

int AdaptiveGridLayout::arrange(const QRect& rect, bool apply) const {
  QList<QLayoutItem*> shown;
  for (QLayoutItem* item : items_)
    if (!item->isEmpty()) shown.append(item);
  // Without this the gap taken off at the end would make the height of an empty layout negative.
  if (shown.isEmpty()) return 0;
  const int columns = columnCount(rect.width());
  // The width stays fractional, and each edge is rounded from its own product, so rounding errors
  // do not add up along a row. Three columns with a gap of 5 in a width of 102 are 30.67 wide: the
  // first runs from 0 to 30, the second from 35 to 66.
  const double columnWidth = double(rect.width() - (columns - 1) * gap_) / columns;
  int y = rect.y();
  for (qsizetype start = 0; start < shown.size(); start += columns) {
    // The tallest item sets the height of its row, and every item in that row is given it.
    int rowHeight = 0;
    for (qsizetype i = start; i < std::min(start + columns, shown.size()); ++i)
      rowHeight = std::max(rowHeight, shown[i]->sizeHint().height());
    if (apply) {
      for (qsizetype i = start; i < std::min(start + columns, shown.size()); ++i) {
        const int column = int(i - start);
        const int left = rect.x() + int(column * (columnWidth + gap_));
        const int right = rect.x() + int((column + 1) * (columnWidth + gap_) - gap_);
        shown[i]->setGeometry(QRect(left, y, right - left, rowHeight));
      }
    }
    y += rowHeight + gap_;
  }
  // The loop adds a gap after the last row too, which is taken off here. Rows of 20 and 30 with a
  // gap of 10 bring y to 70 from 0, and the height is 60.
  return y - gap_ - rect.y();
}

}  // namespace korvantis
