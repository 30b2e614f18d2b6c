#pragma once
// The debate arena: the debaters' web pages side by side under a header,
// with the winner marked once the judge has decided (the others leave the
// row). It draws what its three inputs say; the preview tab embeds it and
// the preview window shows it as its whole content.
#include "agents/agent_view_model.h"
#include "model/app_language.h"
#include "preview/preview_manager.h"

#include <QList>
#include <QWidget>
#include <optional>

class QHBoxLayout;
class QLabel;

namespace korvantis {

class WebPreviewPanel;

// "Winner: " + name, or "Debate Arena" (Russian twins likewise).
QString debateArenaTitle(const std::optional<QString>& winnerName, AppLanguage language);

class DebateArenaView : public QWidget {
  Q_OBJECT
 public:
  DebateArenaView(QList<DebateAgentPanel> panels, std::optional<QString> winnerName, WebDeviceFrame deviceFrame,
                  QWidget* parent = nullptr);
  ~DebateArenaView() override;

  // New inputs; the pages of panels that stay are not loaded again.
  void setInputs(QList<DebateAgentPanel> panels, std::optional<QString> winnerName, WebDeviceFrame deviceFrame);
  const QList<DebateAgentPanel>& panels() const { return panels_; }
  QString titleText() const;
  // The panels still in the row (a loser leaves it).
  QStringList shownPanelNames() const;
  // The header again, in the language now chosen.
  void refreshTitle();

 private:
  struct Panel;
  void rebuildPanels();
  void refreshMarks();

  QList<DebateAgentPanel> panels_;
  std::optional<QString> winnerName_;
  WebDeviceFrame deviceFrame_;
  QLabel* title_;
  QHBoxLayout* row_;
  QList<Panel*> shown_;
};

}  // namespace korvantis
