#include "preview_window_controller.h"

namespace korvantis {

PreviewWindowController& PreviewWindowController::shared() {
  static PreviewWindowController* controller = new PreviewWindowController();
  return *controller;
}

void PreviewWindowController::showPreview(const QString& html) {
  lastHTML_ = html;
  if (onHTMLChanged) onHTMLChanged(html);
  Q_EMIT previewShown(html);
}

void PreviewWindowController::showDebateArena(QList<DebateAgentPanel> panels,
                                              std::optional<QString> winnerName,
                                              WebDeviceFrame frame) {
  arenaPanels_ = std::move(panels);
  arenaWinnerName_ = std::move(winnerName);
  arenaFrame_ = frame;
  Q_EMIT debateArenaShown();
}

}  // namespace korvantis
