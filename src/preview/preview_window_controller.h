#pragma once
// The one live-preview controller of the process. It keeps the page the
// preview shows, reports every new page, applies HTML patch blocks to it, and
// keeps the separate window current: the shell page updated by script (a
// large page in pieces), or a page of its own for pages that load scripts
// by URL; a burst of streamed updates costs one refresh. The same window
// shows the debate arena. The window layer (PreviewWindowSurface) draws;
// without one nothing is drawn.
#include "agents/agent_view_model.h"
#include "artifacts/html_patch.h"
#include "base/clock.h"
#include "preview/preview_manager.h"
#include "preview/preview_window_surface.h"
#include "preview/web_preview_coordinator.h"

#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

namespace korvantis {

class PreviewWindowController : public QObject {
  Q_OBJECT
 public:
  using PatchBlock = HTMLPatchBlock;

  // Made on first use, on the main thread; lives as long as the process.
  static PreviewWindowController& shared();

  // The window layer, handed in at start-up (tests hand in a fake).
  void setSurface(PreviewWindowSurface* surface) { surface_ = surface; }
  PreviewWindowSurface* surface() const { return surface_; }

  // Called with every new page of showPreview, applyPatch and scheduleUpdate.
  std::function<void(const QString&)> onHTMLChanged;

  const QString& lastHTML() const { return lastHTML_; }
  // While the preview tab shows the page inside the main window, no window
  // is opened; one the user popped out of the tab is still refreshed.
  bool embeddedPreviewActive() const { return embeddedPreviewActive_; }
  void setEmbeddedPreviewActive(bool active) { embeddedPreviewActive_ = active; }
  bool isWindowVisible() const { return surface_ && surface_->isWindowVisible(); }
  // The window shows the live preview (not the arena).
  bool hasWebView() const { return webView_ != nullptr; }
  bool isLoaded() const { return isLoaded_; }
  const std::optional<QString>& pendingHTML() const { return pendingHTML_; }

  // Keeps and reports the page, then refreshes the visible window (and
  // brings it to the front) or opens one. `evenWhileEmbedded` is the preview
  // tab's own pop-out, which opens the window while the tab is shown.
  void showPreview(const QString& html, bool evenWhileEmbedded = false);
  // A new 700 × 500 window on the page: a page that needs a full load is
  // loaded at once (black background); any other text, the empty one
  // included, waits for the shell page (white background).
  void openWindow(const QString& html);
  // Keeps and reports a new page, then refreshes a visible window 0.1 s after
  // the last of a burst of calls, or opens the window.
  void scheduleUpdate(const QString& html);
  // Applies patch blocks to the kept page; a visible live preview follows at
  // once. No window is opened.
  void applyPatch(const QString& patchText);
  // Cancels a pending refresh, closes the window and forgets the page.
  void close();
  // The arena in the visible window, or in a new 900 × 550 one.
  void showDebateArena(QList<DebateAgentPanel> panels, std::optional<QString> winnerName,
                       WebDeviceFrame frame);
  const DebateArenaContent& arenaContent() const { return arenaContent_; }

  // The window's web view finished loading its current page.
  void pageFinished(WebPageSurface* page);
  // A web view of the window is gone (the user closed its window): nothing
  // goes to it any more, and the next page opens a new window. The page
  // shown is kept.
  void pageGone(WebPageSurface* page);

  // The text operations of the window: patch blocks and the HTML test.
  static bool needsFullPageLoad(const QString& html);
  static QList<PatchBlock> parsePatchBlocks(const QString& text);
  // The blocks of the patch applied to html in order: every exact
  // occurrence, else the first match with white space runs made one blank.
  static QString applyPatchText(const QString& patchText, const QString& html);
  // The offset in html of an offset in its white-space-normalised copy
  // (offsets in UTF-16 units of both texts).
  static qsizetype mapNormalizedOffset(const QString& html, qsizetype target);
  // Whether a text reads as a web page: at least 80 characters and a page
  // tag, an SVG of 120 characters or more, or more than two common openers.
  static bool looksLikeHTML(const QString& text);

  // The file that keeps the last full page loaded into an open window.
  static QString debugCopyPath();

  // Tests drive the refresh delay and start from a clean state.
  void setClock(Clock& clock) { clock_ = &clock; }
  void resetForTesting();

 private:
  PreviewWindowController() = default;
  void updateContent(const QString& html);
  void sendPiece();
  void reportHTML(const QString& html);

  PreviewWindowSurface* surface_ = nullptr;
  WebPageSurface* webView_ = nullptr;
  Clock* clock_ = &Clock::system();
  ScheduledCallHandle debounceWork_;
  QString lastHTML_;
  bool isLoaded_ = false;
  bool isFullPage_ = false;
  bool embeddedPreviewActive_ = false;
  std::optional<QString> pendingHTML_;
  // The content going into the window's shell page (a large one in pieces).
  ContentHandOver handOver_;
  DebateArenaContent arenaContent_;
};

}  // namespace korvantis
