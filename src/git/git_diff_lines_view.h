#pragma once
// The diff sheet's list of lines, coloured by kind, with one number column.
// Rows are painted straight from the compact lines, and only those in view
// (of a long line, only its part in view): a diff of many thousand lines
// costs what is shown. The width of the widest line, which sets how far the
// list scrolls sideways, is measured off the window's thread for a long
// diff; until it is known the list does not scroll sideways.
#include "git/git_diff_lines.h"

#include <QAbstractScrollArea>
#include <QColor>
#include <QFont>
#include <atomic>
#include <memory>
#include <vector>

namespace korvantis {

// How one line of the sheet is drawn.
class GitDiffLineView {
 public:
  static constexpr int kNumberWidth = 36;    // the number's own width, text on its trailing edge
  static constexpr int kNumberPadding = 4;   // after it, in the gutter colour
  static constexpr int kPrefixPadding = 4;   // before the prefix, in the gutter colour
  static constexpr int kPrefixWidth = 14;
  static constexpr int kContentPaddingH = 8;
  static constexpr int kContentPaddingV = 1;
  static constexpr int kFullRowPaddingH = 10;  // hunk and meta rows

  struct Cells {
    QString number;  // empty when the shown number is absent
    QString prefix;  // "+", "−" (U+2212) or " "
    QColor prefixColor, gutter, text, content;
  };
  // The cells of a code row (added, removed or context): a context line
  // shows its number in the new file.
  static Cells cells(GitDiffLineKind kind, std::optional<qint64> oldLine, std::optional<qint64> newLine);
  static Cells cells(const GitDiffLine& line) { return cells(line.kind, line.oldLine, line.newLine); }
  // The text of the number cell.
  static QString lineNumberCell(std::optional<qint64> number);
  // The text of a full-width row (hunk, meta) and its colours.
  static QColor fullRowText(GitDiffLineKind kind);
  static QColor fullRowBackground(GitDiffLineKind kind);
  static bool isCodeRow(GitDiffLineKind kind) {
    return kind == GitDiffLineKind::added || kind == GitDiffLineKind::removed || kind == GitDiffLineKind::context;
  }
};

// The scrolling list of lines: both directions, no wrapping.
class GitDiffLinesView : public QAbstractScrollArea {
  Q_OBJECT
 public:
  // Lines whose text together is longer than this are measured off the
  // window's thread.
  static constexpr qsizetype kMeasuredAtOnce = 256 * 1024;

  explicit GitDiffLinesView(GitDiffLines lines, QWidget* parent = nullptr);
  ~GitDiffLinesView() override;

  int rowCount() const { return int(lines_.size()); }
  // A row's place in the content (before scrolling).
  QRect rowRect(int row) const;
  int contentWidth() const { return contentWidth_; }
  int contentHeight() const { return totalHeight_; }
  // The widths of the lines are known (at once for a short diff).
  bool isMeasured() const { return measured_ != nullptr; }
  // The rows drawn by the last paint (first, last); (-1, -1) before any.
  std::pair<int, int> lastPaintedRows() const { return lastPainted_; }
  // The content of the selected code rows, one a line.
  QString selectedText() const;
  void selectRows(int first, int last);

  // What measuring found: per row its columns and what it holds (see the
  // .cpp), and the widest row in pixels.
  struct Measured {
    std::vector<quint32> rows;
    int widest = 0;
  };

 Q_SIGNALS:
  void measuredChanged();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  int rowHeight(GitDiffLineKind kind) const;
  // A row's top in the content: code rows share one height, and the few
  // full-width rows are laid out apart.
  qint64 rowTop(qsizetype row) const;
  int rowAt(int contentY) const;
  void setMeasured(Measured measured);
  void updateScrollBars();
  // The part of a row's text in view, its start at `x0` in the viewport.
  void paintText(QPainter& painter, int row, double x0, double baseline, double advance, int viewWidth) const;

  GitDiffLines lines_;
  // What the full-width rows before each of them (and the last) add to the
  // code rows' height, in order.
  std::vector<qint64> extraHeights_;
  std::unique_ptr<const Measured> measured_;
  std::shared_ptr<std::atomic<bool>> stopMeasuring_ = std::make_shared<std::atomic<bool>>(false);
  QFont numberFont_, prefixFont_, contentFont_, hunkFont_, metaFont_;
  double contentAdvance_ = 0, hunkAdvance_ = 0, metaAdvance_ = 0;
  int codeHeight_ = 0, hunkHeight_ = 0, metaHeight_ = 0;
  int contentAscent_ = 0, hunkAscent_ = 0, metaAscent_ = 0;
  int contentHeight_ = 0;
  double numberAdvance_ = 0, numberAscent_ = 0, numberDescent_ = 0;
  double prefixAdvance_ = 0, prefixAscent_ = 0, prefixDescent_ = 0;
  int totalHeight_ = 0;
  int contentWidth_ = 0;
  int anchor_ = -1;
  int selectionFirst_ = -1, selectionLast_ = -1;
  std::pair<int, int> lastPainted_{-1, -1};
};

}  // namespace korvantis
