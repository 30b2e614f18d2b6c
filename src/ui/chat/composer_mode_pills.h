#pragma once
// The row at the top of the composer: the dispatch mode (Auto, Team, Flow),
// in Flow mode the node builder and the template menu, one avatar per local
// agent to pick one by hand, and the output settings (Auto-QA, clean output).
#include "model/local_agent.h"

#include <QWidget>
#include <functional>

class QHBoxLayout;
class QMenu;
class QToolButton;

namespace korvantis {

class AppViewModel;

class ComposerModePills : public QWidget {
  Q_OBJECT
 public:
  struct Actions {
    std::function<void()> openFlowBuilder;
    // Receives the warning text when Team mode cannot be entered.
    std::function<void(const QString&)> raiseTeamModeWarning;
  };

  ComposerModePills(AppViewModel& viewModel, bool pulse, Actions actions, QWidget* parent = nullptr);
  void setPulse(bool pulse);

  void chooseAuto();
  void chooseTeam();
  void chooseFlow();
  void pickAgent(const LocalAgent& agent);

  // What the row shows, for tests.
  QString modeTitle() const;
  // Entry texts with "✓" after a checked one.
  QStringList modeMenuEntries() const;
  QStringList templateMenuEntries() const;
  QStringList outputMenuEntries() const;
  bool showsFlowControls() const;
  QString templateTooltip() const;
  int avatarCount() const;
  bool isAgentSelected(const LocalAgent& agent) const;
  QMenu* modeMenu() const { return modeMenu_; }
  QMenu* templateMenu() const { return templateMenu_; }
  QMenu* outputMenu() const { return outputMenu_; }

 private:
  void sync();
  void syncAvatars();

  AppViewModel& vm_;
  bool pulse_ = false;
  Actions actions_;
  QToolButton* modeButton_ = nullptr;
  QMenu* modeMenu_ = nullptr;
  QToolButton* nodesButton_ = nullptr;
  QToolButton* templateButton_ = nullptr;
  QMenu* templateMenu_ = nullptr;
  QHBoxLayout* avatars_ = nullptr;
  QToolButton* outputButton_ = nullptr;
  QMenu* outputMenu_ = nullptr;
};

}  // namespace korvantis
