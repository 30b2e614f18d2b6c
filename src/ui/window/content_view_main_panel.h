#pragma once
// The main panel, right of the sidebar: from top to bottom the update banner
// (when there is something to report), the top bar, a thin activity strip
// while a task is being sent, the tab bar, the selected tab, the composer and
// the status bar; the confetti lies over all of it. It watches the queue to
// celebrate a task that finished and to bring a failed one into view.
#include "base/clock.h"
#include "main_tab.h"
#include "task_queue_rules.h"
#include "window_commands.h"

#include <memory>

#include <QPointer>
#include <QWidget>

class QVBoxLayout;

namespace korvantis {

class ActivityStrip;
class HelpGuidePopup;
class UpdateBannerView;
class AppViewModel;
class ConfettiView;
class ContentViewState;
class ContentViewTabBar;
class StatusBarView;
class TopBarView;

class ContentViewMainPanel : public QWidget {
  Q_OBJECT
 public:
  ContentViewMainPanel(AppViewModel* viewModel, ContentViewState* state,
                       std::shared_ptr<WindowCommands> commands, bool showDeveloperUI,
                       Clock* clock = &Clock::system(), QWidget* parent = nullptr);

  QWidget* tabContent() const { return tabContent_; }
  ContentViewTabBar* tabBar() const { return tabBar_; }
  TopBarView* topBar() const { return topBar_; }
  StatusBarView* statusBar() const { return statusBar_; }
  // The composer, and the status bar under it.
  QWidget* composer() const { return composer_; }
  ConfettiView* confetti() const { return confetti_; }
  bool showsActivityStrip() const;
  // Where the strip's bar is now: 0 at the left, 1 at the right.
  double activityStripShift() const;
  bool showsUpdateBanner() const;
  // The update banner, made when there is first something to report (null
  // until then).
  UpdateBannerView* updateBanner() const { return updateBanner_; }
  HelpGuidePopup* helpPopup() const;
  // Does now what changes arriving together left for a later turn.
  void refreshIfPending();
  bool isRefreshPending() const { return refreshPending_; }

  // The task the top bar shows: the one being streamed, else the selected one.
  static std::optional<TaskItem> shownTask(const AppViewModel& viewModel);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void scheduleRefresh();
  void refresh();
  void syncUpdateBanner();
  void showTab(ContentViewMainTab tab);
  QWidget* makeWindowOutputTab();
  void watchQueue();

  QPointer<AppViewModel> viewModel_;
  ContentViewState* state_;
  std::shared_ptr<WindowCommands> commands_;
  bool showDeveloperUI_;
  Clock* clock_;
  bool refreshPending_ = false;
  qsizetype shownMessageCount_ = -1;
  bool watching_ = false;
  TaskQueueWatch doneWatch_{TaskState::done};
  TaskQueueWatch failedWatch_{TaskState::failed};

  QVBoxLayout* column_;
  UpdateBannerView* updateBanner_ = nullptr;
  AppLanguage language_;
  QPointer<HelpGuidePopup> helpPopup_;
  TopBarView* topBar_;
  ActivityStrip* strip_;
  ContentViewTabBar* tabBar_;
  QWidget* tabContent_ = nullptr;
  QPointer<QWidget> outputTab_;  // kept while another tab is in front
  int tabContentIndex_ = 0;
  QWidget* composer_;
  StatusBarView* statusBar_;
  ConfettiView* confetti_;
};

}  // namespace korvantis
