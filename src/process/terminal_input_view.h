#pragma once
// The terminal's screen and keyboard: paints a picture of the terminal's text
// (only the rows in view, wrapped at the view's width), lets the user select
// and copy it, and turns every key press into the bytes a terminal expects,
// handing them, and pasted text, to a writer. It never edits the text itself.
#include "process/terminal_row_index.h"
#include "process/terminal_screen_model.h"

#include <QAbstractScrollArea>
#include <functional>
#include <optional>

class QMenu;
class QTextLayout;

namespace korvantis {

class TerminalInputView : public QAbstractScrollArea {
  Q_OBJECT
 public:
  // Space around the text, in pixels.
  static constexpr int kInset = 12;
  // How close to the end (in pixels) still counts as following the output.
  static constexpr int kBottomSlack = 24;

  explicit TerminalInputView(QWidget* parent = nullptr);
  ~TerminalInputView() override;

  // Receives every byte sequence the view produces; absent until set.
  std::function<void(const QString&)> ptyWriter;

  // Shows a new picture of the text. A view at the end of its text, with
  // nothing selected, goes on showing the end; otherwise it stays on the
  // lines it shows (as long as they are kept). Returns the picture shown
  // before. `rows`, when given, are the rows of this picture's blocks
  // counted ahead; those at the view's columns are taken as they are.
  TerminalScreen setScreen(TerminalScreen screen, const TerminalBlockRows* rows = nullptr);
  const TerminalScreen& screen() const { return screen_; }
  QString toPlainText() const { return screen_.plainText(); }

  bool hasSelection() const;
  QString selectedText() const;
  void selectAll();
  void clearSelection();
  // Selects between two offsets of the whole text.
  void setSelection(qsizetype from, qsizetype to);
  // The format of the character at an offset of the whole text.
  QTextCharFormat formatAt(qsizetype offset) const;

  // The number of columns the text is wrapped at.
  int columns() const;

  // Whether the end of the text is in view (within kBottomSlack).
  bool isAtEnd() const { return atEnd_; }
  // The line at the top of the view (its index in the picture).
  qsizetype firstLineInView() const { return screen_.indexOf(topLine_); }
  void scrollToEnd();
  // Moves the view by rows (negative: up).
  void scrollRows(int rows);

  // Puts the selected text, or all text when nothing is selected, on the
  // clipboard as plain text. An empty view leaves the clipboard alone.
  void copyToClipboard();
  // Hands the clipboard's plain text to the writer.
  void pasteFromPTY();
  // The context menu: "Copy" and "Paste".
  QMenu* createTerminalMenu();

  // The bytes for a key press, or nothing; public for the tests.
  static std::optional<QString> controlByte(QChar character);

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  // A view that shows the end of its text keeps showing it when its size
  // changes (a banner above it comes or goes, the window is resized).
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void inputMethodEvent(QInputMethodEvent* event) override;
  QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  // A row of the view: the part of a line from `start` to `end`.
  struct Row {
    qsizetype line = 0;  // index in the picture
    qsizetype start = 0, end = 0;
    int y = 0;
  };

  void measureFont();
  int visibleRows() const;
  // Brings the rows up to the picture and the width.
  void reindex();
  // The row of the whole text at the top of the view, and at most.
  qsizetype topRow() const;
  qsizetype lastTopRow() const;
  void setTopRow(qsizetype row);
  // The rows in view, from the top.
  QList<Row> rowsInView() const;
  void layoutRow(QTextLayout& layout, const Row& row) const;
  TerminalPosition positionAt(const QPoint& point) const;
  void selectWordAt(TerminalPosition position);
  void selectLineAt(TerminalPosition position);
  void selectionChanged();
  void refresh();
  void syncScrollBar();
  void scrollBarMoved(int value);

  TerminalScreen screen_;
  TerminalRowIndex rows_;
  // The first row in view: a line by its serial number and a row of it.
  quint64 topLine_ = 0;
  qsizetype topRow_ = 0;
  bool atEnd_ = true;
  bool syncingBar_ = false;
  int wheelRemainder_ = 0;

  TerminalPosition anchor_, cursor_;
  bool selecting_ = false;
  qint64 lastDoubleClickMs_ = -1;

  qreal cellWidth_ = 8;
  int lineHeight_ = 16;
};

}  // namespace korvantis
