#include "live_preview_window.h"

#include "preview/preview_window_controller.h"

#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScreen>
#include <QVBoxLayout>

namespace korvantis {

namespace {

QPointer<LivePreviewWindow>& theWindow() {
  static QPointer<LivePreviewWindow> w;
  return w;
}

}  // namespace

LivePreviewWindow::LivePreviewWindow(PreviewWindowController& controller)
    : QWidget(nullptr, Qt::Window), controller_(controller) {
  setWindowTitle(QStringLiteral("Korvantis — Live Preview"));
  resize(700, 500);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  source_ = new QPlainTextEdit(this);
  source_->setReadOnly(true);
  layout->addWidget(source_);
}

void LivePreviewWindow::install(PreviewWindowController& controller) {
  QObject::connect(&controller, &PreviewWindowController::windowRequested, &controller,
                   [&controller](const QString& html) {
                     if (!theWindow()) theWindow() = new LivePreviewWindow(controller);
                     LivePreviewWindow* w = theWindow();
                     w->showPage(html);
                     if (const QScreen* screen = QGuiApplication::primaryScreen())
                       w->move(screen->availableGeometry().center() - w->rect().center());
                     w->show();
                     w->raise();
                     w->activateWindow();
                   });
  QObject::connect(&controller, &PreviewWindowController::refreshRequested, &controller,
                   [](const QString& html, bool bringToFront) {
                     LivePreviewWindow* w = theWindow();
                     if (!w) return;
                     w->showPage(html);
                     if (bringToFront) {
                       w->raise();
                       w->activateWindow();
                     }
                   });
}

LivePreviewWindow* LivePreviewWindow::instance() { return theWindow(); }

QString LivePreviewWindow::shownPage() const { return source_->toPlainText(); }

void LivePreviewWindow::showPage(const QString& html) { source_->setPlainText(html); }

void LivePreviewWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  controller_.setWindowState(true, true);
}

void LivePreviewWindow::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  controller_.setWindowState(true, false);
}

}  // namespace korvantis
