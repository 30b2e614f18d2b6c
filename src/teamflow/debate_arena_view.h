#pragma once
// The debate arena: the debaters' web pages side by side under a header,
// with the winner marked once the judge has decided; the losers then fade,
// shrink and collapse out of the row over 0.8 s (as pictures of themselves:
// a web view takes no opacity). It draws what its three inputs say; the
// preview tab embeds it and the preview window shows it as its whole
// content.
#include "agents/agent_view_model.h"
#include "model/app_language.h"
#include "preview/preview_manager.h"

#include <QList>
#include <QWidget>
#include <optional>

class QHBoxLayout;
class QLabel;
class QVariantAnimation;

namespace korvantis {

class FramePacer;
class WebPreviewPanel;

// "Winner: " + name, or "Debate Arena" (Russian twins likewise).
QString debateArenaTitle(const std::optional<QString>& winnerName, AppLanguage language);

class DebateArenaView : public QWidget {
  Q_OBJECT
 public:
  DebateArenaView(QList<DebateAgentPanel> panels, std::optional<QString> winnerName, WebDeviceFrame deviceFrame,
                  QWidget* parent = nullptr);
  ~DebateArenaView() override;

  // New inputs; the pages of panels that stay are not loaded again, and
  // panels made before are reused (a debate of as many debaters or fewer
  // makes no web view).
  void setInputs(QList<DebateAgentPanel> panels, std::optional<QString> winnerName, WebDeviceFrame deviceFrame);
  const QList<DebateAgentPanel>& panels() const { return panels_; }
  QString titleText() const;
  // The panels that stay in the row (a loser leaves it once the winner has
  // a panel of its own).
  QStringList shownPanelNames() const;
  // The header again, in the language now chosen.
  void refreshTitle();

  // How one panel is drawn, for tests.
  struct PanelLook {
    bool winner = false;
    bool loser = false;
    bool crown = false;
    bool collapsed = false;  // out of the row (or leaving it)
    QColor dot;
    QColor name;
    double outlineWidth = 1;
  };
  PanelLook panelLook(qsizetype index) const;
  // The losers' collapse; running only while the arena is shown.
  QVariantAnimation* collapseAnimation() const { return collapse_; }
  WebPreviewPanel* page(qsizetype index) const;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  struct Panel;
  class Ghost;
  Panel* makePanel(const QString& name);
  void refreshMarks(bool animate);
  void finishCollapse();

  QList<DebateAgentPanel> panels_;
  std::optional<QString> winnerName_;
  WebDeviceFrame deviceFrame_;
  QLabel* title_;
  QHBoxLayout* row_;
  QList<Panel*> shown_;
  QList<QWidget*> ghosts_;
  QVariantAnimation* collapse_;
  // Paces the flushes of the window shown in (its web views each ask for
  // theirs).
  FramePacer* pacer_ = nullptr;
};

}  // namespace korvantis
