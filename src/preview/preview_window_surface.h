#pragma once
// The separate preview window as the preview controller drives it: one
// window that holds either a web view (the live preview) or the debate
// arena. The window layer implements it; tests use a fake.
#include "agents/agent_view_model.h"
#include "preview/preview_manager.h"
#include "preview/web_page_surface.h"

#include <QColor>
#include <QList>
#include <QSize>
#include <QString>
#include <optional>

namespace korvantis {

// How a window is made: content size, title and background.
struct PreviewWindowLook {
  QSize size;
  QString title;
  QColor background;
  bool operator==(const PreviewWindowLook& other) const = default;
};

// What the debate arena shows.
struct DebateArenaContent {
  QList<DebateAgentPanel> panels;
  std::optional<QString> winnerName;
  WebDeviceFrame deviceFrame = WebDeviceFrame::iphone;
  bool operator==(const DebateArenaContent& other) const = default;
};

class PreviewWindowSurface {
 public:
  virtual ~PreviewWindowSurface() = default;
  // Makes a new window as the look says, centred and in front, holding a
  // fresh web view; it takes the place of the window before. Returns the web
  // view, valid until the window is replaced or closed (by the controller or
  // the user). The web view's finished loads go to
  // PreviewWindowController::pageFinished, its end to
  // PreviewWindowController::pageGone.
  virtual WebPageSurface* openWebWindow(const PreviewWindowLook& look) = 0;
  // Shows the arena as the whole content of the visible window (retitled as
  // the look says and brought to the front) when `inVisibleWindow`, else in a
  // new window made as the look says.
  virtual void showArena(const DebateArenaContent& content, const PreviewWindowLook& look,
                         bool inVisibleWindow) = 0;
  // A window exists and is on screen (a window the user closed is not).
  virtual bool isWindowVisible() const = 0;
  // Brings the window to the front, back from the task bar if minimised, and
  // makes it the active window.
  virtual void bringToFront() = 0;
  // Closes and forgets the window.
  virtual void closeWindow() = 0;
};

}  // namespace korvantis
