#pragma once
// The root of the main window once onboarding is done: the sidebar of
// agents and tasks and the main panel side by side, the floating log of a
// running team flow, the window's sheets, the reaction to tab changes and
// the keyboard shortcuts. It owns the window-level state.
#include "base/clock.h"
#include "content_view_keyboard_shortcuts.h"
#include "main_tab.h"
#include "settings/cli_agent_template.h"
#include "window_commands.h"

#include <QDialog>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>


class QScrollArea;
class QSplitter;
class QVBoxLayout;

namespace korvantis {

class AppViewModel;
class ContentViewMainPanel;
class ContentViewState;
class SidebarApiSection;
class SidebarHeaderView;
class SidebarLocalSection;
class SidebarMiniOutputView;
class SidebarQueueSection;
enum class WindowSheet;

class ContentView : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kSidebarMinWidth = 268;
  static constexpr int kSidebarIdealWidth = 290;
  static constexpr int kSidebarMaxWidth = 330;
  static constexpr qint64 kInstallCheckDelayMs = 500;

  ContentView(AppViewModel* viewModel, Clock* clock = &Clock::system(), QWidget* parent = nullptr);
  ~ContentView() override;

  ContentViewState* state() const { return state_; }
  Clock& clock() const { return *clock_; }
  ContentViewMainPanel* mainPanel() const { return panel_; }
  QWidget* sidebar() const;
  SidebarLocalSection* localSection() const { return local_; }
  SidebarApiSection* apiSection() const { return api_; }
  SidebarQueueSection* queueSection() const { return queue_; }
  SidebarMiniOutputView* miniOutput() const { return miniOutput_; }
  ContentViewKeyboardShortcuts* shortcuts() const { return shortcuts_; }
  // The sheet open now, if any.
  QDialog* openSheet() const { return sheet_; }

  void openPrompt(const QString& key, const QString& title);
  void handleMainTabChange(ContentViewMainTab oldTab, ContentViewMainTab newTab);
  void addCLIAgent(const CLIAgentTemplate& cliTemplate);
  void runShortcut(ContentViewKeyboardShortcuts::Command command, int agentIndex);

  // The operations the window starts; shared with the main panel.
  WindowCommands& commands() { return *commands_; }

  // How an executable is looked up on the search path; tests replace it.
  std::function<std::optional<QString>(const QString&)> resolveExecutable;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  // `agents`: what changed is more than the queue (the header and the agent
  // sections are set anew too).
  void scheduleSidebarRefresh(bool agents);
  void refreshSidebar();
  void refreshMiniOutput();
  void presentSheet(WindowSheet sheet, std::function<void()> onClosed, const QString& subtitle = QString());
  void bindSheet(const bool& (ContentViewState::*flag)() const, void (ContentViewState::*changed)(),
                 void (ContentViewState::*set)(bool), WindowSheet sheet);
  void confirmClearAll();

  QPointer<AppViewModel> viewModel_;
  std::shared_ptr<WindowCommands> commands_ = std::make_shared<WindowCommands>();
  Clock* clock_;
  bool showDeveloperUI_;
  ContentViewState* state_;
  ContentViewMainTab lastTab_;
  bool sidebarRefreshPending_ = false;
  bool sidebarAgentsStale_ = true;
  QSplitter* split_;
  QScrollArea* sidebar_;
  QVBoxLayout* sidebarColumn_;
  SidebarHeaderView* header_;
  SidebarLocalSection* local_;
  SidebarApiSection* api_;
  QWidget* persistentPanel_;
  SidebarQueueSection* queue_;
  SidebarMiniOutputView* miniOutput_ = nullptr;
  AppLanguage miniOutputLanguage_ = AppLanguage::ru;
  ContentViewMainPanel* panel_;
  QWidget* flowLog_;
  ContentViewKeyboardShortcuts* shortcuts_;
  QPointer<QDialog> sheet_;
  // The CLI launcher is made once and shown again at every opening.
  QPointer<QDialog> launcher_;
};

}  // namespace korvantis
