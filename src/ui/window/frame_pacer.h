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
};

}  // namespace korvantis
