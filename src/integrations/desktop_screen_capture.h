#pragma once
// Screenshots of the desktop, taken in-process: the whole screen through
// QScreen, and one application's window found among the X server's mapped
// top-level windows by its class. Nothing is started for it. On a platform
// other than X11 (Wayland, offscreen) it takes no picture.
#include "integrations/screen_capture.h"

namespace korvantis {

class DesktopScreenCapture final : public ScreenCapture {
 public:
  bool captureWindow(const QString& owner, const QString& path) override;
  bool captureScreen(const QString& path) override;
};

}  // namespace korvantis
