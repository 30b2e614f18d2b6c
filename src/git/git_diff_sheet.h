#pragma once
// The sheet that shows one file's diff: a header with the file's path, a
// copy button and a close button, then the lines, coloured by kind, with
// one number column. Rows are painted straight from the parsed lines, and
// only those in view: a diff of many thousand lines costs what is shown.
#include "base/clock.h"
#include "git/git_diff_parser.h"
#include "model/app_language.h"

#include <QAbstractScrollArea>
#include <QColor>
#include <QDialog>
#include <QFont>
#include <functional>
#include <vector>

class QAbstractButton;
class QLabel;

namespace korvantis {

class GitCapsuleButton;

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
  static Cells cells(const GitDiffLine& line);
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
  explicit GitDiffLinesView(QList<GitDiffLine> lines, QWidget* parent = nullptr);

  int rowCount() const { return int(lines_.size()); }
  // A row's place in the content (before scrolling).
  QRect rowRect(int row) const;
  int contentWidth() const { return contentWidth_; }
  int contentHeight() const { return totalHeight_; }
  // The rows drawn by the last paint (first, last); (-1, -1) before any.
  std::pair<int, int> lastPaintedRows() const { return lastPainted_; }
  // The content of the selected code rows, one a line.
  QString selectedText() const;
  void selectRows(int first, int last);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  int rowHeight(GitDiffLineKind kind) const;
  int rowAt(int contentY) const;
  int textWidth(const QString& text, const QFont& font, double advance) const;
  void updateScrollBars();

  QList<GitDiffLine> lines_;
  std::vector<int> tops_;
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

class GitDiffSheet : public QDialog {
  Q_OBJECT
 public:
  static constexpr qint64 kCopiedMarkMs = 1500;

  GitDiffSheet(QString diffFile, QString diffRaw, QList<GitDiffLine> diffLines, AppLanguage lang,
               std::function<void()> onClose, Clock& clock = Clock::system(), QWidget* parent = nullptr);

  void setLanguage(AppLanguage lang);
  // Puts the raw diff on the clipboard and shows the confirmation for 1.5 s.
  void copyDiff();
  bool diffCopied() const { return diffCopied_; }

  const QString& diffFile() const { return diffFile_; }
  const QString& diffRaw() const { return diffRaw_; }
  GitCapsuleButton* copyButton() const { return copy_; }
  QAbstractButton* closeButton() const { return close_; }
  // The lines, or absent when the diff is empty (the empty text shows instead).
  GitDiffLinesView* linesView() const { return lines_; }
  QLabel* emptyText() const { return empty_; }
  QString titleText() const;
  // The title as drawn, before it is cut to the width: the path on one line.
  QString shownTitle() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void showCopied(bool copied);

  QString diffFile_;
  QString diffRaw_;
  AppLanguage lang_;
  std::function<void()> onClose_;
  Clock& clock_;
  bool diffCopied_ = false;
  QLabel* title_;
  GitCapsuleButton* copy_;
  QAbstractButton* close_;
  GitDiffLinesView* lines_ = nullptr;
  QLabel* empty_ = nullptr;
};

}  // namespace korvantis
