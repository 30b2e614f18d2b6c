#include "preview_window_controller.h"

#include <QStringList>

namespace korvantis {

PreviewWindowController& PreviewWindowController::shared() {
  static PreviewWindowController* controller = new PreviewWindowController();
  return *controller;
}

bool PreviewWindowController::looksLikeHTML(const QString& text) {
  if (text.size() < 80) return false;
  const QString lower = text.toLower();
  if (lower.contains(QLatin1String("<html")) || lower.contains(QLatin1String("<body")) ||
      lower.contains(QLatin1String("<!doctype")))
    return true;
  if (lower.contains(QLatin1String("<svg")) && text.size() >= 120) return true;
  static const QStringList openers = {"<div",  "<h1",     "<h2",      "<h3",     "<p>",     "<p ",
                                      "<ul",   "<ol",     "<section", "<header", "<footer", "<nav",
                                      "<button", "<form", "<table",   "<img",    "<a ",     "<span"};
  int found = 0;
  for (const QString& o : openers)
    if (lower.contains(o)) ++found;
  return found > 2;
}

void PreviewWindowController::setWindowState(bool exists, bool visible) {
  windowExists_ = exists;
  windowVisible_ = visible;
}

void PreviewWindowController::showPreview(const QString& html) {
  lastHTML_ = html;
  if (onHTMLChanged) onHTMLChanged(html);
  Q_EMIT previewShown(html);
  if (embeddedPreviewActive_) return;
  if (isWindowVisible()) refreshWindow(true);
  else openWindow(html);
}

// A non-empty page becomes the last page; the empty one opens the window
// on what it had.
void PreviewWindowController::openWindow(const QString& html) {
  if (!html.isEmpty()) lastHTML_ = html;
  shownHTML_ = lastHTML_;
  Q_EMIT windowRequested(lastHTML_);
}

void PreviewWindowController::scheduleUpdate(const QString& html) {
  if (html == lastHTML_) return;
  lastHTML_ = html;
  if (onHTMLChanged) onHTMLChanged(html);
  if (embeddedPreviewActive_) return;
  if (isWindowVisible()) {
    if (pendingRefresh_) pendingRefresh_->cancel();
    pendingRefresh_ = clock_->schedule(100, this, [this] {
      pendingRefresh_.reset();
      refreshWindow(false);
    });
  } else {
    openWindow(html);
  }
}

void PreviewWindowController::refreshWindow(bool bringToFront) {
  shownHTML_ = lastHTML_;
  Q_EMIT refreshRequested(lastHTML_, bringToFront);
}

void PreviewWindowController::showDebateArena(QList<DebateAgentPanel> panels,
                                              std::optional<QString> winnerName,
                                              WebDeviceFrame frame) {
  arenaPanels_ = std::move(panels);
  arenaWinnerName_ = std::move(winnerName);
  arenaFrame_ = frame;
  Q_EMIT debateArenaShown();
}

void PreviewWindowController::resetForTesting() {
  if (pendingRefresh_) pendingRefresh_->cancel();
  pendingRefresh_.reset();
  lastHTML_.clear();
  shownHTML_.clear();
  embeddedPreviewActive_ = false;
  onHTMLChanged = nullptr;
  clock_ = &Clock::system();
}

}  // namespace korvantis
