#pragma once
// The one live-preview controller of the process. It keeps the page the
// preview shows and decides when the window opens or refreshes; the window
// layer (LivePreviewWindow) draws it and reports whether it is on screen.
#include "agents/agent_view_model.h"
#include "base/clock.h"
#include "preview/preview_manager.h"

#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

namespace korvantis {

class PreviewWindowController : public QObject {
  Q_OBJECT
 public:
  // Made on first use, on the main thread; lives as long as the process.
  static PreviewWindowController& shared();

  // Whether a text reads as a web page: at least 80 characters and a page
  // tag, an SVG of 120 characters or more, or more than two common openers.
  static bool looksLikeHTML(const QString& text);

  // Called with every HTML the controller shows.
  std::function<void(const QString&)> onHTMLChanged;

  const QString& lastHTML() const { return lastHTML_; }
  // While the preview tab shows the page inside the main window, no separate
  // window is opened or refreshed.
  bool embeddedPreviewActive() const { return embeddedPreviewActive_; }
  void setEmbeddedPreviewActive(bool active) { embeddedPreviewActive_ = active; }
  // Told by the window layer.
  bool windowExists() const { return windowExists_; }
  bool isWindowVisible() const { return windowExists_ && windowVisible_; }
  void setWindowState(bool exists, bool visible);

  void showPreview(const QString& html);
  void openWindow(const QString& html);
  // Stores the page and refreshes a visible window 0.1 s later (a burst of
  // updates costs one refresh); opens the window when it is not shown.
  void scheduleUpdate(const QString& html);

  // Keeps the arena's panels, winner and frame and announces them.
  void showDebateArena(QList<DebateAgentPanel> panels, std::optional<QString> winnerName,
                       WebDeviceFrame frame);
  const QList<DebateAgentPanel>& arenaPanels() const { return arenaPanels_; }
  const std::optional<QString>& arenaWinnerName() const { return arenaWinnerName_; }

  // The page the window was last asked to show.
  const QString& shownHTML() const { return shownHTML_; }

  // Tests drive the refresh delay and start from a clean state.
  void setClock(Clock& clock) { clock_ = &clock; }
  void resetForTesting();

 Q_SIGNALS:
  void previewShown(const QString& html);
  // The window should open (centred, in front) showing the page.
  void windowRequested(const QString& html);
  // The open window should show the page (and come to the front when asked).
  void refreshRequested(const QString& html, bool bringToFront);
  void debateArenaShown();

 private:
  PreviewWindowController() = default;
  void refreshWindow(bool bringToFront);

  Clock* clock_ = &Clock::system();
  QString lastHTML_;
  QString shownHTML_;
  bool embeddedPreviewActive_ = false;
  bool windowExists_ = false;
  bool windowVisible_ = false;
  ScheduledCallHandle pendingRefresh_;
  QList<DebateAgentPanel> arenaPanels_;
  std::optional<QString> arenaWinnerName_;
  WebDeviceFrame arenaFrame_ = WebDeviceFrame::desktop;
};

}  // namespace korvantis
