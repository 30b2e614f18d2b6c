#pragma once
// The one controller of the separate preview and debate-arena windows. Core
// keeps what the windows show; the window layer draws it when it is in use.
#include "agents/agent_view_model.h"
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

  // Called with every HTML the controller shows.
  std::function<void(const QString&)> onHTMLChanged;

  // Keeps the text as the last HTML and reports it to onHTMLChanged.
  void showPreview(const QString& html);
  // Keeps the arena's panels, winner and frame and announces them.
  void showDebateArena(QList<DebateAgentPanel> panels, std::optional<QString> winnerName,
                       WebDeviceFrame frame);

  const QString& lastHTML() const { return lastHTML_; }
  const QList<DebateAgentPanel>& arenaPanels() const { return arenaPanels_; }
  const std::optional<QString>& arenaWinnerName() const { return arenaWinnerName_; }

 Q_SIGNALS:
  void previewShown(const QString& html);
  void debateArenaShown();

 private:
  PreviewWindowController() = default;
  QString lastHTML_;
  QList<DebateAgentPanel> arenaPanels_;
  std::optional<QString> arenaWinnerName_;
  WebDeviceFrame arenaFrame_ = WebDeviceFrame::desktop;
};

}  // namespace korvantis
