#pragma once
// Shows one terminal session: its rendered output goes to a worker that
// applies carriage returns, backspaces, clears and the cap to the screen
// model off the window's thread; the view paints the worker's latest picture
// at most once a frame, keeps the end in view while it follows the output,
// and sends what the user types to the session.
#include "process/ansi_renderer.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <memory>

namespace korvantis {

class TerminalInputView;
class TerminalScreenWorker;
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

  TerminalInputView* textView() const { return textView_; }
  Coordinator* coordinator() const { return coordinator_; }

 private:
  TerminalInputView* textView_;
  Coordinator* coordinator_;
};

// Hands the session's output to the worker and the worker's pictures to the
// text view, at most once per frame.
class TerminalOutputNSView::Coordinator : public QObject {
 public:
  Coordinator(TerminalSession* session, TerminalInputView* textView, QObject* parent);
  ~Coordinator() override;

  // Queues one chunk; it reaches the view within a frame or two.
  void appendChunk(const StyledText& chunk);
  // Erases everything shown so far (and what is still queued).
  void clear();
  // Waits until the worker has applied everything queued and shows the
  // result now. For tests and benchmarks; the program never waits.
  void flush();

  // The writer behind the text view: sends to the session; a lone Return
  // while the session is not running starts it again.
  void write(const QString& text);

 private:
  void screenChanged();
  void showLatest();

  QPointer<TerminalSession> session_;
  QPointer<TerminalInputView> textView_;
  QTimer frame_;
  std::unique_ptr<TerminalScreenWorker> worker_;
};

}  // namespace korvantis
