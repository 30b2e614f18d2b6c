#pragma once
// The hunks of one file of a diff card: hunk header rows and line rows with
// old and new numbers, sign and content, painted in one widget. Only the
// rows inside the exposed area are drawn, so a diff of thousands of lines
// costs what is on screen. Rows can be selected with the mouse and copied.
#include "diff_parser.h"

#include <QFont>
#include <QWidget>
#include <vector>

namespace korvantis {

class DiffRowsView : public QWidget {
  Q_OBJECT
 public:
  explicit DiffRowsView(const ParsedDiff& diff, QWidget* parent = nullptr);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

  int rowCount() const { return int(rows_.size()); }
  // Top and height of a row at the current width.
  QRect rowRect(int row) const;
  // The rows painted by the last paint (first, last); (-1, -1) before any.
  std::pair<int, int> lastPaintedRows() const { return lastPainted_; }
  // The content of the selected line rows, one per line.
  QString selectedText() const;
  void selectRows(int first, int last);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  struct Row {
    bool isHeader = false;
    DiffLineKind kind = DiffLineKind::context;
    QString oldNumber;
    QString newNumber;
    QString text;  // content (tabs expanded) or hunk header
    int top = 0;
    int height = 0;
  };
  void layoutRows(int width);
  int rowAt(int y) const;
  int textLines(const QString& text, int width, int widthForAscii) const;

  std::vector<Row> rows_;
  QFont contentFont_;
  QFont numberFont_;
  QFont signFont_;
  QFont headerFont_;
  int contentLineHeight_ = 0;
  int headerHeight_ = 0;
  double asciiAdvance_ = 0;
  int laidOutWidth_ = -1;
  int totalHeight_ = 0;
  int anchor_ = -1;
  int selectionFirst_ = -1;
  int selectionLast_ = -1;
  std::pair<int, int> lastPainted_{-1, -1};
};

}  // namespace korvantis
