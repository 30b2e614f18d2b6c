#pragma once
// The bar across the top of the main panel: the running-task capsule (or
// "Ready"), the Auto-QA badge, the project menu, the timer pill, and on the
// right the test-chat toggle (developer interface only), the sidebar toggle,
// help and settings. It shows what it is given and reports presses.
#include "base/clock.h"
#include "model/app_language.h"
#include "model/task_item.h"
#include "process/project_detection.h"

#include <QList>
#include <QWidget>
#include <optional>

class QLabel;
class QMenu;
class QToolButton;

namespace korvantis {

class Dot;
class SymbolButton;
class Ticker;

struct TopBarState {
  bool isSending = false;
  std::optional<TaskItem> runningTask;  // the task the capsule and timer show
  bool autoQAIsRunning = false;
  bool useTestChat = false;
  bool showDeveloperUI = false;
  bool pulse = false;
  AppLanguage language = AppLanguage::ru;
  QList<DetectedProject> detectedProjects;
  std::optional<DetectedProject> selectedProject;
};

class TopBarView : public QWidget {
  Q_OBJECT
 public:
  explicit TopBarView(Clock* clock = &Clock::system(), QWidget* parent = nullptr);
  void setState(const TopBarState& state);

  // What is shown now, for the tests.
  bool showsRunningCapsule() const;
  bool showsTimerPill() const;
  bool showsAutoQA() const;
  bool showsTestChatToggle() const;
  QString capsuleTime() const;
  QString timerText() const;
  QString agentName() const;
  QString projectLabel() const;
  QColor projectLabelColor() const { return projectColor_; }
  QToolButton* stopButton() const { return stop_; }
  QToolButton* testChatButton() const { return testChat_; }
  QToolButton* projectButton() const { return project_; }
  SymbolButton* sidebarButton() const { return sidebar_; }
  SymbolButton* helpButton() const { return help_; }
  SymbolButton* settingsButton() const { return settings_; }
  // The project menu as it is built now.
  QMenu* projectMenu() const { return projectMenu_; }

 Q_SIGNALS:
  void stopRequested();
  void projectChosen(std::optional<DetectedProject> project);
  void refreshProjectsRequested();
  void testChatToggleRequested();
  void sidebarToggleRequested();
  void helpRequested();
  void settingsRequested();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void tick();
  void refreshTestChat();
  void rebuildProjectMenu();
  bool running() const { return state_.isSending && state_.runningTask.has_value(); }

  Clock* clock_;
  TopBarState state_;
  bool hasState_ = false;
  Ticker* ticker_;
  QColor projectColor_;

  QWidget* idle_;
  QLabel* idleText_;
  QWidget* capsule_;
  Dot* agentDot_;
  QLabel* agentIcon_;
  QString agentIconKey_;  // the icon and colour it shows
  QLabel* agentName_;
  QLabel* runningWord_;
  QLabel* capsuleTime_;
  QToolButton* stop_;
  QWidget* autoQA_;
  QToolButton* project_;
  QMenu* projectMenu_;
  QWidget* timer_;
  QLabel* timerText_;
  QToolButton* testChat_;
  SymbolButton* sidebar_;
  SymbolButton* help_;
  SymbolButton* settings_;
};

}  // namespace korvantis
