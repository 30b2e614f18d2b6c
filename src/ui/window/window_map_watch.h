#pragma once
// Sees a shown top-level window onto the screen. On X, a window manager that
// is still taking over the screen when the window asks to be mapped can lose
// that request (it holds the screen's map requests, but does not yet handle
// them); the window then stays unmapped for good, with nothing to see or
// click. Until the window is first exposed, every two seconds and for at most
// a minute, the X server is asked whether the window is mapped or a window
// manager has taken it in (its WM_STATE is set); when neither, the map
// request goes out again. A window hidden meanwhile is left alone. Elsewhere
// than on X nothing is watched.
#include <QObject>
#include <QTimer>

class QWindow;

namespace korvantis {

class WindowMapWatch : public QObject {
  Q_OBJECT
 public:
  static constexpr int kIntervalMs = 2000;
  static constexpr int kChecks = 30;

  // Watches `window`, which has just been shown. The watch is a child of the
  // window and ends by itself.
  static void watch(QWindow* window);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  explicit WindowMapWatch(QWindow* window);
  // Whether the map request was sent again (the watch goes on).
  bool mapAgainIfLost();
  void check();

  QWindow* window_;
  QTimer timer_;
  int checks_ = 0;
};

}  // namespace korvantis
