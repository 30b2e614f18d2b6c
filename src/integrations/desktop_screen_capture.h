#pragma once
// Screenshots of the desktop, taken in-process: the whole screen through
// QScreen, and one application's window found among the X server's mapped
// top-level windows by its class. Nothing is started for it. The picture is
// taken on the main thread and encoded on a worker. On a platform other than
// X11 (Wayland, offscreen) it takes no picture.
#include "integrations/screen_capture.h"

namespace korvantis {

class DesktopScreenCapture final : public ScreenCapture {
 public:
  QCoro::Task<bool> captureWindow(QString owner, QString path) override;
  QCoro::Task<bool> captureScreen(QString path) override;
};

}  // namespace korvantis
