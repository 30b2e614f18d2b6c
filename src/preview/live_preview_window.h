#pragma once
// The separate preview window: one window at a time, holding a web view for
// the live preview or the debate arena. It serves the preview controller as
// its window layer for as long as it lives. A live preview window the user
// closes goes at once with its web view and page; a closed arena window is
// kept (hidden) for the next debate until the controller replaces or closes
// it.
#include "preview/preview_window_surface.h"

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <optional>

namespace korvantis {

class PreviewWindowController;

class LivePreviewWindow : public QObject, public PreviewWindowSurface {
  Q_OBJECT
 public:
  explicit LivePreviewWindow(PreviewWindowController& controller, QObject* parent = nullptr);
  ~LivePreviewWindow() override;

  WebPageSurface* openWebWindow(const PreviewWindowLook& look) override;
  void showArena(const DebateArenaContent& content, const PreviewWindowLook& look, bool inVisibleWindow) override;
  bool isWindowVisible() const override;
  void bringToFront() override;
  void closeWindow() override;

  // The window now shown (none before the first or after a close).
  QWidget* window() const { return window_; }
  // Its content: the web view or the arena.
  QWidget* content() const { return content_; }

 private:
  QWidget* makeWindow(const PreviewWindowLook& look);
  void setBackground(const QColor& color);
  void present();
  void takePendingArena();

  PreviewWindowController& controller_;
  QPointer<QWidget> window_;
  QPointer<QWidget> content_;
  // New inputs for the arena shown, waiting for their turn.
  std::optional<DebateArenaContent> pendingArena_;
};

}  // namespace korvantis
