/*
 * Keeps the newest page text, reports it, then decides whether a window needs it. Text for an open
 * window goes to updateContent, which parks it while a page loads, loads it as a page of its own,
 * goes back to the shell page first, or hands it over by script. pageFinished closes the loop by
 * sending parked text through updateContent again. A null webView_ means no live preview, and
 * reports from another view are ignored, so code that replaces or drops the window also resets the
 * load flags and the hand-over.
 */
#include "preview_window_controller.h"

#include "base/paths.h"
#include "preview/preview_file_worker.h"
#include "preview/preview_shell.h"
#include "preview/web_preview_coordinator.h"

#include <QPointer>

namespace korvantis {

namespace {

constexpr qint64 kDebounceMs = 100;

PreviewWindowLook livePreviewLook(bool fullPage) {
  return {QSize(700, 500), QStringLiteral("Korvantis — Live Preview"),
          fullPage ? QColor(Qt::black) : QColor(Qt::white)};
}

PreviewWindowLook arenaLook() {
  return {QSize(900, 550), QStringLiteral("Korvantis — Debate Arena"), QColor(Qt::black)};
}

}  // namespace

PreviewWindowController& PreviewWindowController::shared() {
  // Allocated and not deleted, so no destructor runs during static teardown at exit.
  static PreviewWindowController* controller = new PreviewWindowController();
  return *controller;
}

void PreviewWindowController::reportHTML(const QString& html) {
  if (onHTMLChanged) onHTMLChanged(html);
}

void PreviewWindowController::showPreview(const QString& html, bool evenWhileEmbedded) {
  lastHTML_ = html;
  reportHTML(html);
  // An arena window is visible but leaves webView_ null, so it does not count as a live window to
  // refresh.
  const bool liveWindowShown = webView_ && isWindowVisible();
  if (embeddedPreviewActive_ && !evenWhileEmbedded && !liveWindowShown) return;
  if (liveWindowShown) {
    updateContent(html);
    surface_->bringToFront();
    return;
  }
  openWindow(html);
}

void PreviewWindowController::openWindow(const QString& html) {
  const bool fullPage = !html.isEmpty() && needsFullPageLoad(html);
  handOver_.drop();
  // Without a surface this is null and the loads below are skipped, while the state is still set.
  webView_ = surface_ ? surface_->openWebWindow(livePreviewLook(fullPage)) : nullptr;
  isLoaded_ = false;
  isFullPage_ = fullPage;
  if (fullPage) {
    pendingHTML_.reset();
    lastHTML_ = html;
    if (webView_) webView_->loadHTML(html, WebPreviewCoordinator::fullPageBaseURL());
  } else {
    pendingHTML_ = html;
    if (webView_) webView_->loadHTML(previewShellHTML(), QUrl());
  }
}

void PreviewWindowController::updateContent(const QString& html) {
  if (!webView_) return;
  if (!isLoaded_) {
    // Just the newest text waits: three updates during one load leave the third, which
    // pageFinished sends.
    pendingHTML_ = html;
    return;
  }
  // A newer text takes the place of the pieces of one not yet sent.
  handOver_.drop();
  PageContent content(html);
  if (content.needsFullPage()) {
    isLoaded_ = false;
    isFullPage_ = true;
    pendingHTML_.reset();
    // A copy of the page for looking at it in a browser, written on the
    // preview's file worker (the newest page wins); failing to write it
    // changes nothing.
    PreviewFileWorker::shared().writeLatest(debugCopyPath(), html);
    webView_->loadHTML(html, WebPreviewCoordinator::fullPageBaseURL());
    return;
  }
  if (isFullPage_) {
    // A page of its own cannot take the text: back to the shell page, which
    // shows it once it has loaded.
    isFullPage_ = false;
    // Cleared before the load starts, so text that arrives meanwhile is parked instead of being
    // sent as a script to a page that is not ready.
    isLoaded_ = false;
    pendingHTML_ = html;
    webView_->loadHTML(previewShellHTML(), QUrl());
    return;
  }
  handOver_.begin(std::move(content));
  sendPiece();
}

// The next script of the hand-over; the piece after it follows once the
// page has run it, while the window still shows that page.
void PreviewWindowController::sendPiece() {
  WebPageSurface* page = webView_;
  // Remembered with the page for the reply: if another hand-over has begun or the view has changed
  // by then, this chain of pieces stops.
  const quint64 handOver = handOver_.number();
  const QString script = handOver_.nextScript();
  if (!handOver_.hasNext()) {
    page->runScript(script, {});
    return;
  }
  page->runScript(script, [self = QPointer<PreviewWindowController>(this), page, handOver] {
    if (self && self->webView_ == page && self->handOver_.number() == handOver) self->sendPiece();
  });
}

void PreviewWindowController::pageFinished(WebPageSurface* page) {
  // A late report from a replaced view must not mark the current page as loaded.
  if (!page || page != webView_) return;
  isLoaded_ = true;
  if (!pendingHTML_) return;
  const QString html = std::move(*pendingHTML_);
  pendingHTML_.reset();
  updateContent(html);
}

void PreviewWindowController::pageGone(WebPageSurface* page) {
  if (!page || page != webView_) return;
  if (debounceWork_) debounceWork_->cancel();
  handOver_.drop();
  webView_ = nullptr;
  isLoaded_ = false;
  isFullPage_ = false;
}

void PreviewWindowController::scheduleUpdate(const QString& html) {
  if (html == lastHTML_) return;
  lastHTML_ = html;
  reportHTML(html);
  const bool visible = isWindowVisible();
  // While the page is embedded, just a visible live window goes on to a refresh; the text is
  // already kept and reported.
  if (embeddedPreviewActive_ && !(webView_ && visible)) return;
  if (!visible) {
    openWindow(html);
    return;
  }
  if (debounceWork_) debounceWork_->cancel();
  QPointer<PreviewWindowController> self(this);
  // A new call cancels the one before: calls at 0, 60 and 120 ms give one refresh, at 220 ms, with
  // the last text. The web view is tested again when the time comes, because the window may have
  // closed or turned into the arena.
  debounceWork_ = clock_->schedule(kDebounceMs, this, [self, html] {
    if (!self || !self->webView_) return;
    self->updateContent(html);
  });
}

void PreviewWindowController::applyPatch(const QString& patchText) {
  if (lastHTML_.isEmpty()) return;
  const QString patched = applyPatchText(patchText, lastHTML_);
  // A patch that matches nothing or changes nothing is not reported.
  if (patched == lastHTML_) return;
  lastHTML_ = patched;
  reportHTML(patched);
  if (webView_ && isWindowVisible()) updateContent(patched);
}

void PreviewWindowController::close() {
  if (debounceWork_) debounceWork_->cancel();
  if (surface_) surface_->closeWindow();
  handOver_.drop();
  webView_ = nullptr;
  // Forgotten without a report; the same text given to scheduleUpdate afterwards counts as new
  // again.
  lastHTML_.clear();
  isLoaded_ = false;
  isFullPage_ = false;
}

void PreviewWindowController::showDebateArena(QList<DebateAgentPanel> panels,
                                              std::optional<QString> winnerName,
                                              WebDeviceFrame frame) {
  arenaContent_ = DebateArenaContent{std::move(panels), std::move(winnerName), frame};
  const bool visible = isWindowVisible();
  if (surface_) surface_->showArena(arenaContent_, arenaLook(), visible);
  handOver_.drop();
  // With no current view, late reports from the old page no longer match. lastHTML_ is kept.
  webView_ = nullptr;
  isLoaded_ = false;
  isFullPage_ = false;
}

bool PreviewWindowController::needsFullPageLoad(const QString& html) {
  return WebPreviewCoordinator::needsFullPage(html);
}

QString PreviewWindowController::debugCopyPath() {
  return privateTempFolder() + QStringLiteral("/korvantis_3d_debug.html");
}

void PreviewWindowController::resetForTesting() {
  if (debounceWork_) debounceWork_->cancel();
  debounceWork_.reset();
  surface_ = nullptr;
  webView_ = nullptr;
  clock_ = &Clock::system();
  lastHTML_.clear();
  isLoaded_ = false;
  isFullPage_ = false;
  embeddedPreviewActive_ = false;
  pendingHTML_.reset();
  handOver_.drop();
  arenaContent_ = DebateArenaContent();
  onHTMLChanged = nullptr;
}

}  // namespace korvantis
