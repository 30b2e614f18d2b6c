#include "preview_window_controller.h"

#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QScreen>
#include <QStringList>
#include <QVBoxLayout>
#include <QWidget>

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
  static const QStringList openers = {"<div",  "<h1",     "<h2",     "<h3",    "<p>",  "<p ",
                                      "<ul",   "<ol",     "<section", "<header", "<footer", "<nav",
                                      "<button", "<form", "<table",  "<img",   "<a ",  "<span"};
  int found = 0;
  for (const QString& o : openers)
    if (lower.contains(o)) ++found;
  return found > 2;
}

bool PreviewWindowController::isWindowVisible() const { return window_ && window_->isVisible(); }

void PreviewWindowController::showPreview(const QString& html) {
  lastHTML_ = html;
  if (onHTMLChanged) onHTMLChanged(html);
  if (embeddedPreviewActive_) return;
  if (isWindowVisible()) {
    refreshWindow();
    window_->raise();
    window_->activateWindow();
  } else {
    openWindow(html);
  }
}

void PreviewWindowController::openWindow(const QString& html) {
  if (!window_) {
    window_ = new QWidget(nullptr, Qt::Window);
    window_->setAttribute(Qt::WA_DeleteOnClose, false);
    window_->setWindowTitle(QStringLiteral("Korvantis — Live Preview"));
    window_->resize(700, 500);
    auto* layout = new QVBoxLayout(window_);
    layout->setContentsMargins(0, 0, 0, 0);
    source_ = new QPlainTextEdit(window_);
    source_->setReadOnly(true);
    layout->addWidget(source_);
  }
  if (!html.isEmpty()) lastHTML_ = html;
  refreshWindow();
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    window_->move(screen->availableGeometry().center() - window_->rect().center());
  window_->show();
  window_->raise();
  window_->activateWindow();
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
      refreshWindow();
    });
  } else {
    openWindow(html);
  }
}

void PreviewWindowController::refreshWindow() {
  shownHTML_ = lastHTML_;
  if (source_) source_->setPlainText(lastHTML_);
}

void PreviewWindowController::resetForTesting() {
  if (pendingRefresh_) pendingRefresh_->cancel();
  pendingRefresh_.reset();
  delete window_.data();
  source_ = nullptr;
  lastHTML_.clear();
  shownHTML_.clear();
  embeddedPreviewActive_ = false;
  onHTMLChanged = nullptr;
  clock_ = &Clock::system();
}

}  // namespace korvantis
