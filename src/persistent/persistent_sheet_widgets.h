#pragma once
// Pieces the persistent-agent sheets are built from: the dark sheet
// background, the close symbol, the divider, a titled block, a rounded text
// field, a transparent scroll area, a capsule label, and a layout of
// adaptive columns.
#include <QColor>
#include <QFont>
#include <QLayout>
#include <QList>

class QDialog;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QScrollArea;
class QVBoxLayout;

namespace korvantis {

class SymbolButton;

// The padding of a sheet's header, body and footer.
inline constexpr int kSheetPadding = 16;

void paintSheetBackground(QWidget* sheet);
// "xmark.circle.fill", white at 0.4, in the title-3 size.
SymbolButton* sheetCloseButton(QWidget* parent);
// One line in the line colour.
QWidget* sheetDivider(QWidget* parent);
// A column of a title label (returned in `title`) over `content`, spacing 6.
QWidget* sheetSection(QLabel** title, const QFont& titleFont, const QColor& titleColor, QWidget* content,
                      QWidget* parent);
// A plain single-line field on a rounded background.
QLineEdit* sheetTextField(const QFont& font, const QColor& background, int padding, int radius, QWidget* parent);
// A vertical scroll area without a frame that shows the sheet behind it.
QScrollArea* sheetScrollArea(QWidget* body, QWidget* parent);
// The top of a sheet and its body. The sheet's column holds `header` (the
// sheet's own title widgets, padded, then the close button, which rejects the
// sheet) over a divider; the body is a padded column of blocks that the
// caller fills and then puts in the sheet's scroll area.
struct SheetFrame {
  QVBoxLayout* column = nullptr;
  SymbolButton* close = nullptr;
  QWidget* body = nullptr;
  QVBoxLayout* blocks = nullptr;
};
SheetFrame sheetFrame(QDialog* sheet, QHBoxLayout* header, int blockSpacing);
// The label as a capsule: `color` text on `color` at 0.15.
void setCapsuleLabel(QLabel* label, const QString& text, const QColor& color, int horizontalPadding,
                     int verticalPadding);

// Items in as many equal columns as the width holds (at least one), row by
// row. A column is at least `minimumColumnWidth` wide and at least as wide
// as the widest item would be: an item is narrower than it asks only in a
// single column.
class AdaptiveGridLayout : public QLayout {
 public:
  AdaptiveGridLayout(int minimumColumnWidth, int spacing, QWidget* parent = nullptr);
  ~AdaptiveGridLayout() override;

  int columnCount(int width) const;

  void addItem(QLayoutItem* item) override;
  int count() const override { return int(items_.size()); }
  QLayoutItem* itemAt(int index) const override { return items_.value(index); }
  QLayoutItem* takeAt(int index) override;
  Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSize() const override;
  void setGeometry(const QRect& rect) override;

 private:
  int arrange(const QRect& rect, bool apply) const;
  int columnFloor() const;

  int minimumColumnWidth_;
  int gap_;
  QList<QLayoutItem*> items_;
};

}  // namespace korvantis
