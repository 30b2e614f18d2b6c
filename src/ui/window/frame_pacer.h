#pragma once
// Paces the flushes of one window: at most one a frame. Widgets ask for a
// repaint whenever their content changes, at times of their own (web views
// whenever their page draws, streamed text at every piece, progress rings at
// every step); the window then paints and flushes all of them at once. A
// flush asked for sooner waits for the next frame (it is never dropped).
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>

class QWidget;

namespace korvantis {

class FramePacer : public QObject {
 public:
  static constexpr int kFrameMs = 16;

  explicit FramePacer(QObject* parent = nullptr);
  ~FramePacer() override;

  // Paces this window (a top-level widget) from now on, and no other.
  void watch(QWidget* window);
  // Whether a flush asked for in time still waits for a turn of the event
  // loop of its own (timers, input and other windows go first), rather than
  // following whatever work asked for it at once. For a window whose flush
  // is slow (its web views drawn through a software renderer), so that the
  // two do not make one long step.
  void setFlushInATurnOfItsOwn(bool own) { ownTurn_ = own; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // The window's own flush, asked for again: until it comes, the window
  // asks for no other.
  void askAgain();
  // A flush held back goes now (the pacer stops watching).
  void release();

  QPointer<QWidget> window_;
  QTimer due_;
  QElapsedTimer since_;
  qint64 last_ = -1;
  bool ownTurn_ = false;
  // The flush the pacer asked for itself is on its way: it goes through.
  bool asked_ = false;
};

}  // namespace korvantis
