#pragma once
// Shows one terminal session: appends its rendered output (applying carriage
// returns and backspaces), caps the text, clears it on request, keeps the end
// in view and sends what the user types to the session.
#include "process/ansi_renderer.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace korvantis {

class TerminalInputView;
class TerminalSession;

class TerminalOutputNSView : public QWidget {
  Q_OBJECT
 public:
  // Text beyond this many UTF-16 units is cut back to the last kKeptLength.
  static constexpr qsizetype kCapLength = 200001;
  static constexpr qsizetype kKeptLength = 150000;
  // How close to the end (in pixels) still counts as following the output.
  static constexpr int kBottomSlack = 24;

  class Coordinator;

  explicit TerminalOutputNSView(TerminalSession* session, QWidget* parent = nullptr);
  ~TerminalOutputNSView() override;

  TerminalInputView* textView() const;
  Coordinator* coordinator() const { return coordinator_; }

 private:
  Coordinator* coordinator_;
};

// Receives the session's output and applies it to the text view. Output is
// gathered and applied at most once per frame: carriage returns and
// backspaces are resolved in the gathered text first, so a flood of progress
// lines costs one edit of the document per frame.
class TerminalOutputNSView::Coordinator : public QObject {
 public:
  Coordinator(TerminalSession* session, TerminalInputView* textView, QObject* parent);

  // Queues one chunk; it reaches the view within a frame.
  void appendChunk(const StyledText& chunk);
  // Erases everything shown so far (and what is still queued).
  void clear();
  // Applies the queued output now.
  void flush();

  // The writer behind the text view: sends to the session; a lone Return
  // while the session is not running starts it again.
  void write(const QString& text);

 private:
  void applyQueued();
  void applyControlCharacters(const StyledText& chunk);
  void appendText(const QString& text, const QTextCharFormat& format);
  void carriageReturn();
  void backspace();
  void schedule();

  QPointer<TerminalSession> session_;
  QPointer<TerminalInputView> textView_;
  QTimer frame_;
  // Queued edits, applied in this order: erase all, erase the last line,
  // delete up to `backspaces_` characters of the last line, append `text_`.
  bool clearAll_ = false;
  bool eraseLastLine_ = false;
  int backspaces_ = 0;
  StyledText text_;
};

}  // namespace korvantis
