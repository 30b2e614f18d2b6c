#include "live_preview_window.h"

#include "preview/preview_window_controller.h"
#include "preview/web_preview_view.h"
#include "teamflow/debate_arena_view.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <memory>

namespace korvantis {

LivePreviewWindow::LivePreviewWindow(PreviewWindowController& controller, QObject* parent)
    : QObject(parent), controller_(controller) {
  controller_.setSurface(this);
}

LivePreviewWindow::~LivePreviewWindow() {
  if (controller_.surface() == this) controller_.setSurface(nullptr);
  delete window_;
}

QWidget* LivePreviewWindow::makeWindow(const PreviewWindowLook& look) {
  delete window_;
  auto* window = new QWidget(nullptr, Qt::Window);
  window->setObjectName(QStringLiteral("LivePreviewWindow"));
  window->setWindowTitle(look.title);
  window->resize(look.size);
  auto* layout = new QVBoxLayout(window);
  layout->setContentsMargins(0, 0, 0, 0);
  window_ = window;
  setBackground(look.background);
  return window;
}

void LivePreviewWindow::setBackground(const QColor& color) {
  window_->setAutoFillBackground(true);
  QPalette palette = window_->palette();
  palette.setColor(QPalette::Window, color);
  window_->setPalette(palette);
}

void LivePreviewWindow::present() {
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect frame(QPoint(), window_->size());
    frame.moveCenter(screen->availableGeometry().center());
    window_->move(frame.topLeft());
  }
  window_->show();
  bringToFront();
}

WebPageSurface* LivePreviewWindow::openWebWindow(const PreviewWindowLook& look) {
  pendingArena_.reset();
  QWidget* window = makeWindow(look);
  // The page is known only once made; its loads are told with it.
  auto page = std::make_shared<WebPageSurface*>(nullptr);
  const WebPageParts parts = makeWebPage(window, [this, page] { controller_.pageFinished(*page); });
  *page = parts.page;
  content_ = parts.widget;
  // However the web view goes (its window closed, replaced or given the
  // arena), the controller stops using its page at once.
  connect(parts.widget, &QObject::destroyed, this, [this, gone = parts.page] { controller_.pageGone(gone); });
  // Closed by the user, the live preview goes with its web view and page,
  // and the web engine gives back what it held for them; the page shown
  // stays with the controller for the next window.
  window->setAttribute(Qt::WA_DeleteOnClose);
  window->layout()->addWidget(parts.widget);
  present();
  return parts.page;
}

void LivePreviewWindow::showArena(const DebateArenaContent& content, const PreviewWindowLook& look,
                                  bool inVisibleWindow) {
  if (inVisibleWindow && window_) {
    if (qobject_cast<DebateArenaView*>(content_.data())) {
      // The arena shown takes its new inputs in a turn of the event loop of
      // its own, not in the one that brought them (a debater's answer
      // arriving, the verdict); inputs that come before it is taken replace
      // those waiting.
      const bool waiting = pendingArena_.has_value();
      pendingArena_ = content;
      if (!waiting) QTimer::singleShot(0, this, &LivePreviewWindow::takePendingArena);
    } else {
      pendingArena_.reset();
      // The arena's window is kept when closed, as an arena window is.
      window_->setAttribute(Qt::WA_DeleteOnClose, false);
      delete content_;
      content_ = new DebateArenaView(content.panels, content.winnerName, content.deviceFrame, window_);
      window_->layout()->addWidget(content_);
    }
    window_->setWindowTitle(look.title);
    setBackground(look.background);
    bringToFront();
    return;
  }
  pendingArena_.reset();
  if (auto* arena = qobject_cast<DebateArenaView*>(content_.data()); arena && window_) {
    // The closed arena window comes back as new, with the web views it made.
    window_->setWindowTitle(look.title);
    window_->resize(look.size);
    setBackground(look.background);
    arena->setInputs(content.panels, content.winnerName, content.deviceFrame);
    present();
    return;
  }
  QWidget* window = makeWindow(look);
  content_ = new DebateArenaView(content.panels, content.winnerName, content.deviceFrame, window);
  window->layout()->addWidget(content_);
  present();
}

void LivePreviewWindow::takePendingArena() {
  if (!pendingArena_) return;
  const DebateArenaContent content = std::move(*pendingArena_);
  pendingArena_.reset();
  if (auto* arena = qobject_cast<DebateArenaView*>(content_.data()))
    arena->setInputs(content.panels, content.winnerName, content.deviceFrame);
}

bool LivePreviewWindow::isWindowVisible() const { return window_ && window_->isVisible(); }

void LivePreviewWindow::bringToFront() {
  if (!window_) return;
  if (window_->isMinimized()) window_->setWindowState(window_->windowState() & ~Qt::WindowMinimized);
  window_->raise();
  window_->activateWindow();
}

void LivePreviewWindow::closeWindow() {
  pendingArena_.reset();
  delete window_;
  content_ = nullptr;
}

}  // namespace korvantis
