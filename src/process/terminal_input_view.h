#pragma once
// The terminal's screen and keyboard: a read-only text view that turns every
// key press into the bytes a terminal expects and hands them, and pasted text,
// to a writer.
#include <QPlainTextEdit>
#include <functional>

class QMenu;

namespace korvantis {

class TerminalInputView : public QPlainTextEdit {
  Q_OBJECT
 public:
  explicit TerminalInputView(QWidget* parent = nullptr);

  // Receives every byte sequence the view produces; absent until set.
  std::function<void(const QString&)> ptyWriter;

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
  // A view that shows the end of its text keeps showing it when its height
  // changes (a banner above it comes or goes, the window is resized).
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void inputMethodEvent(QInputMethodEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void insertFromMimeData(const QMimeData*) override {}
  bool canInsertFromMimeData(const QMimeData*) const override { return false; }
};

}  // namespace korvantis
