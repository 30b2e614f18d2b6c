#include "content_view_main_panel.h"

#include "artifacts/artifacts_tab_view.h"
#include "base/frame_step.h"
#include "confetti_view.h"
#include "housekeeping/update_banner_view.h"
#include "housekeeping/update_manager.h"
#include "onboarding/help_guide_view.h"
#include "onboarding/history_tab_view.h"
#include "content_view_state.h"
#include "content_view_tab_bar.h"
#include "orchestration/app_view_model.h"
#include "placeholder_views.h"
#include "ui/chat/chat_tab_view.h"
#include "ui/chat/composer_view.h"
#include "ui/chat/output_logic.h"
#include "ui/chat/output_tab_view.h"
#include "preview/preview_manager.h"
#include "process/terminal_view.h"
#include "status_bar_view.h"
#include "teamflow/team_flow_manager.h"
#include "theme.h"
#include "top_bar_view.h"
#include "window_widgets.h"

#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

namespace korvantis {

// The 2-point strip under the top bar while a task is being sent: a gradient
// bar sliding to and fro, easing in and out over 1.5 s each way. It moves at
// the clock's slow frame steps (about fifteen a second), only while shown,
// rather than at every frame: a send lasts as long as its reply streams, and
// each step is a pass over the window, shared with the other views that move
// at that step.
class ActivityStrip : public QWidget {
 public:
  static constexpr qint64 kSlideMs = 1500;

  ActivityStrip(Clock& clock, QWidget* parent) : QWidget(parent), clock_(clock) {
    setObjectName(QStringLiteral("activityStrip"));
    setFixedHeight(2);
    // It paints all of itself, the panel's background beside the bar
    // included: a step paints the strip alone, not the panel and the
    // window under it as well.
    setAttribute(Qt::WA_OpaquePaintEvent);
  }
  bool isAnimating() const { return bool(step_); }
  double shift() const { return shift_; }

  // Where the bar is (0 at the left, 1 at the right) a time into its slide.
  static double shiftAt(qint64 ms) {
    const qint64 cycle = ms % (2 * kSlideMs);
    const double x = double(cycle < kSlideMs ? cycle : 2 * kSlideMs - cycle) / kSlideMs;
    return x < 0.5 ? 2 * x * x : 1 - (2 - 2 * x) * (2 - 2 * x) / 2;
  }

 protected:
  void showEvent(QShowEvent* e) override {
    QWidget::showEvent(e);
    startedMs_ = clock_.monotonicMs();
    step();
  }
  void hideEvent(QHideEvent* e) override {
    if (step_) step_->cancel();
    step_.reset();
    QWidget::hideEvent(e);
  }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), theme::deepest());
    const double w = width();
    const QRectF bar(0.7 * w * shift_, 0, 0.3 * w, 2);
    QLinearGradient g(bar.topLeft(), bar.bottomRight());
    g.setColorAt(0, theme::accent());
    g.setColorAt(1, theme::violet());
    p.fillRect(bar, g);
  }

 private:
  void step() {
    const double shift = shiftAt(clock_.monotonicMs() - startedMs_);
    if (shift != shift_) {
      shift_ = shift;
      update();
    }
    step_ = FrameStep::of(clock_).nextSlow(this, [this] { step(); });
  }

  Clock& clock_;
  ScheduledCallHandle step_;
  qint64 startedMs_ = 0;
  double shift_ = 0;
};

namespace {

QWidget* divider(const QColor& colour, QWidget* parent) {
  auto* line = new QWidget(parent);
  line->setFixedHeight(1);
  line->setAutoFillBackground(true);
  QPalette p = line->palette();
  p.setColor(QPalette::Window, colour);
  line->setPalette(p);
  return line;
}

}  // namespace

ContentViewMainPanel::ContentViewMainPanel(AppViewModel* viewModel, ContentViewState* state,
                                           std::shared_ptr<WindowCommands> commands, bool showDeveloperUI,
                                           Clock* clock, QWidget* parent)
    : QWidget(parent),
      viewModel_(viewModel),
      state_(state),
      commands_(std::move(commands)),
      showDeveloperUI_(showDeveloperUI),
      clock_(clock) {
  const AppLanguage lang = viewModel->appLanguage();
  column_ = new QVBoxLayout(this);
  column_->setContentsMargins(0, 0, 0, 0);
  column_->setSpacing(0);
  language_ = lang;
  connect(&UpdateManager::shared(), &UpdateManager::stateChanged, this, &ContentViewMainPanel::syncUpdateBanner);
  syncUpdateBanner();
  topBar_ = new TopBarView(clock, this);
  column_->addWidget(topBar_);
  strip_ = new ActivityStrip(*clock, this);
  strip_->hide();
  column_->addWidget(strip_);
  column_->addWidget(divider(theme::dividerStrong(), this));
  tabBar_ = new ContentViewTabBar(this);
  column_->addWidget(tabBar_);
  column_->addWidget(divider(theme::hairline(), this));
  tabContentIndex_ = column_->count();
  column_->addWidget(divider(theme::dividerStrong(), this));
  auto* composer = new ResizableComposerWrapper(
      *viewModel, state_->pulse(), [state = state_] { state->setIsFlowBuilderOpen(true); }, this);
  connect(state_, &ContentViewState::pulseChanged, composer,
          [composer, state = state_] { composer->composer()->setPulse(state->pulse()); });
  composer_ = composer;
  column_->addWidget(composer_);
  statusBar_ = new StatusBarView(this);
  column_->addWidget(statusBar_);

  // The burst lies over the whole panel, and is there only while it plays:
  // a widget over the output's scroll view, even a clear one, keeps it from
  // scrolling by moving its pixels, and has it painted anew in full instead.
  confetti_ = new ConfettiView({theme::accent(), theme::cyan(), theme::green(), theme::violet(), theme::orange()},
                               clock, QRandomGenerator::global(), this);
  confetti_->hide();
  connect(confetti_, &ConfettiView::triggerChanged, state_, [this](bool on) {
    if (!on) confetti_->hide();
    state_->setShowConfetti(on);
  });
  connect(state_, &ContentViewState::showConfettiChanged, this, [this] {
    const bool on = state_->showConfetti();
    if (on) {
      confetti_->raise();
      confetti_->show();
    }
    confetti_->setTrigger(on);
  });

  connect(tabBar_, &ContentViewTabBar::tabChosen, state_, [this](ContentViewMainTab tab) { state_->setMainTab(tab); });
  connect(state_, &ContentViewState::mainTabChanged, this, [this] { showTab(state_->mainTab()); });

  connect(topBar_, &TopBarView::stopRequested, this, [this] {
    if (commands_->cancelSend) commands_->cancelSend();
  });
  connect(topBar_, &TopBarView::projectChosen, this, [this](std::optional<DetectedProject> project) {
    if (viewModel_) viewModel_->setSelectedProject(std::move(project));
  });
  connect(topBar_, &TopBarView::refreshProjectsRequested, this, [this] {
    if (commands_->refreshDetectedProjects) commands_->refreshDetectedProjects();
  });
  connect(topBar_, &TopBarView::testChatToggleRequested, this, [this] {
    if (viewModel_) viewModel_->setUseTestChat(!viewModel_->useTestChat());
  });
  connect(topBar_, &TopBarView::sidebarToggleRequested, state_,
          [this] { state_->setSidebarVisible(!state_->sidebarVisible()); });
  connect(topBar_, &TopBarView::settingsRequested, state_, [this] { state_->setIsMoodOpen(true); });
  connect(topBar_, &TopBarView::helpRequested, this, [this] {
    if (!viewModel_ || helpPopup_) return;
    helpPopup_ = new HelpGuidePopup(viewModel_->appLanguage(), topBar_->helpButton());
    helpPopup_->open();
  });

  // Everything the panel shows follows the view model; changes arriving
  // together are drawn once.
  const auto later = [this] { scheduleRefresh(); };
  for (auto signal : {&AppViewModel::appLanguageChanged, &AppViewModel::isSendingChanged,
                      &AppViewModel::selectedTaskIDChanged, &AppViewModel::liveTaskIDChanged,
                      &AppViewModel::autoQAIsRunningChanged, &AppViewModel::useTestChatChanged,
                      &AppViewModel::detectedProjectsChanged, &AppViewModel::selectedProjectChanged,
                      &AppViewModel::cachedArtifactCenterItemsChanged})
    connect(viewModel, signal, this, later);
  connect(viewModel, &AppViewModel::taskQueueChanged, this, [this] {
    watchQueue();
    scheduleRefresh();
  });
  // Of the messages the panel shows their count only: a reply streaming into
  // its message leaves it as it is.
  connect(&viewModel->chat(), &ChatViewModel::messagesChanged, this, [this] {
    if (viewModel_ && viewModel_->chat().messages().size() != shownMessageCount_) scheduleRefresh();
  });
  connect(&viewModel->agentVM(), &AgentViewModel::selectedAgentChanged, this, later);
  connect(&viewModel->agentVM(), &AgentViewModel::autoRouteChanged, this, later);
  connect(&viewModel->agentVM(), &AgentViewModel::orchestratedModeChanged, this, later);
  connect(&viewModel->teamFlowManager(), &TeamFlowManager::teamFlowModeChanged, this, later);
  connect(&viewModel->previewManager(), &PreviewManager::previewHTMLChanged, this, later);
  connect(state_, &ContentViewState::pulseChanged, this, later);

  showTab(state_->mainTab());
  refresh();
  watchQueue();
}

std::optional<TaskItem> ContentViewMainPanel::shownTask(const AppViewModel& vm) {
  if (const std::optional<QUuid>& live = vm.liveTaskID())
    for (const TaskItem& t : vm.taskQueue())
      if (t.id == *live) return t;
  return vm.selectedTask();
}

void ContentViewMainPanel::scheduleRefresh() {
  if (refreshPending_) return;
  refreshPending_ = true;
  QTimer::singleShot(0, this, [this] { refresh(); });
}

void ContentViewMainPanel::refreshIfPending() {
  if (refreshPending_) refresh();
}

void ContentViewMainPanel::refresh() {
  refreshPending_ = false;
  if (!viewModel_) return;
  const AppViewModel& vm = *viewModel_;
  const AppLanguage lang = vm.appLanguage();

  TopBarState top;
  top.isSending = vm.isSending();
  top.runningTask = shownTask(vm);
  top.autoQAIsRunning = vm.autoQAIsRunning();
  top.useTestChat = vm.useTestChat();
  top.showDeveloperUI = showDeveloperUI_;
  top.pulse = state_->pulse();
  top.language = lang;
  language_ = lang;
  if (updateBanner_) updateBanner_->setLanguage(lang);
  top.detectedProjects = vm.detectedProjects();
  top.selectedProject = vm.selectedProject();
  topBar_->setState(top);
  strip_->setVisible(vm.isSending());

  tabBar_->setLanguage(lang);
  tabBar_->setSelectedTab(state_->mainTab());
  shownMessageCount_ = vm.chat().messages().size();
  tabBar_->setBadgeInputs({int(vm.chat().messages().size()), int(vm.cachedArtifactCenterItems().size()),
                           !vm.previewManager().previewHTML().isEmpty(), finishedTaskCount(vm.taskQueue())});

  StatusBarState status;
  status.isSending = vm.isSending();
  status.teamFlowMode = vm.teamFlowManager().teamFlowMode();
  status.orchestratedMode = vm.agentVM().orchestratedMode();
  status.autoRoute = vm.agentVM().autoRoute();
  status.selectedAgent = vm.agentVM().selectedAgent();
  status.messageCount = int(vm.chat().messages().size());
  status.taskCount = int(vm.taskQueue().size());
  if (vm.selectedProject()) status.projectPath = vm.selectedProject()->path;
  status.language = lang;
  statusBar_->setState(status);
}

// The output tab with the window's search flag and text: its own search
// state follows them, and they follow it.
QWidget* ContentViewMainPanel::makeWindowOutputTab() {
  auto* search = new OutputSearchState(this);
  search->setOpen(state_->showOutputSearch());
  search->setText(state_->outputSearchText());
  auto* tab = new OutputTabView(*viewModel_, state_->pulse(), *search, *clock_, this);
  search->setParent(tab);
  connect(search, &OutputSearchState::openChanged, state_, [search, state = state_] { state->setShowOutputSearch(search->isOpen()); });
  connect(search, &OutputSearchState::textChanged, state_, [search, state = state_] { state->setOutputSearchText(search->text()); });
  connect(state_, &ContentViewState::showOutputSearchChanged, search, [search, state = state_] { search->setOpen(state->showOutputSearch()); });
  connect(state_, &ContentViewState::outputSearchTextChanged, search, [search, state = state_] { search->setText(state->outputSearchText()); });
  connect(state_, &ContentViewState::pulseChanged, tab, [tab, state = state_] { tab->setPulse(state->pulse()); });
  return tab;
}

void ContentViewMainPanel::showTab(ContentViewMainTab tab) {
  if (!viewModel_) return;
  // Each tab view starts afresh whenever its tab is selected; the lists of
  // the chat and the Artifacts tab are shown where the user left them.
  if (tabContent_) {
    if (auto* chat = qobject_cast<ChatTabView*>(tabContent_))
      state_->setListPlace(ContentViewMainTab::chat, chat->shownPlace());
    else if (auto* artifacts = qobject_cast<ArtifactsTabView*>(tabContent_))
      state_->setListPlace(ContentViewMainTab::files, artifacts->shownPlace());
    column_->removeWidget(tabContent_);
    if (tabContent_ == outputTab_) tabContent_->hide();
    else tabContent_->deleteLater();
  }
  AppViewModel* vm = viewModel_;
  const AppLanguage lang = vm->appLanguage();
  switch (tab) {
    case ContentViewMainTab::output:
      // But for the output tab: it is kept, hidden, while another tab is in
      // front, and comes back as it was left (its place, its cards).
      if (!outputTab_) outputTab_ = makeWindowOutputTab();
      tabContent_ = outputTab_;
      break;
    case ContentViewMainTab::chat: {
      ChatTabView::Actions actions;
      actions.onExport = [state = state_](const ChatMessage& message) {
        state->setExportMessage(message);
        state->setShowExportPicker(true);
      };
      actions.onSwitchToOutput = [state = state_] { state->setMainTab(ContentViewMainTab::output); };
      auto* chat = new ChatTabView(*vm, state_->pulse(), std::move(actions), *clock_, this);
      connect(state_, &ContentViewState::pulseChanged, chat, [chat, state = state_] { chat->setPulse(state->pulse()); });
      if (const std::optional<ListPlace> place = state_->listPlace(tab)) chat->showPlace(*place);
      tabContent_ = chat;
      break;
    }
    case ContentViewMainTab::files: {
      // The chosen filter outlives the tab view, which is made anew each time.
      const int stored = state_->artifactFilter();
      const QList<ArtifactCenterFilter> filters = allArtifactCenterFilters();
      const ArtifactCenterFilter filter =
          stored >= 0 && stored < filters.size() ? filters[stored] : ArtifactCenterFilter::all;
      auto* artifacts = new ArtifactsTabView(*vm, filter, this);
      connect(artifacts, &ArtifactsTabView::artifactFilterChanged, state_,
              [state = state_](ArtifactCenterFilter chosen) {
                state->setArtifactFilter(int(allArtifactCenterFilters().indexOf(chosen)));
              });
      if (const std::optional<ListPlace> place = state_->listPlace(tab)) artifacts->showPlace(*place);
      tabContent_ = artifacts;
      break;
    }
    case ContentViewMainTab::preview: tabContent_ = makePreviewTabView(vm, lang, this); break;
    case ContentViewMainTab::history: {
      // The search text is the window's: it outlives the tab.
      auto* history = new HistoryTabView(*vm, state_->pulse(), state_->historySearch(), this);
      connect(history, &HistoryTabView::historySearchChanged, state_,
              [state = state_](const QString& text) { state->setHistorySearch(text); });
      connect(state_, &ContentViewState::historySearchChanged, history,
              [history, state = state_] { history->setHistorySearch(state->historySearch()); });
      connect(state_, &ContentViewState::pulseChanged, history,
              [history, state = state_] { history->setPulse(state->pulse()); });
      tabContent_ = history;
      break;
    }
    case ContentViewMainTab::terminal: tabContent_ = new TerminalView(vm, this, clock_); break;
    case ContentViewMainTab::git: tabContent_ = makeGitTabView(vm, lang, this); break;
  }
  tabContent_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  column_->insertWidget(tabContentIndex_, tabContent_, 1);
  if (tabContent_->isHidden()) tabContent_->show();
  tabBar_->setSelectedTab(tab);
  confetti_->raise();
}

void ContentViewMainPanel::watchQueue() {
  if (!viewModel_) return;
  const QList<TaskItem>& queue = viewModel_->taskQueue();
  // Tasks finished before the panel looked, or brought back with a session,
  // did not just finish: no burst, no jump to the output tab.
  if (!watching_ || viewModel_->isRestoringSession || viewModel_->isApplyingSnapshot) {
    watching_ = true;
    doneWatch_.acknowledge(queue);
    failedWatch_.acknowledge(queue);
    return;
  }
  if (doneWatch_.update(queue)) state_->setShowConfetti(true);
  if (const std::optional<QUuid> failed = failedWatch_.update(queue)) {
    viewModel_->setSelectedTaskID(*failed);
    state_->setMainTab(ContentViewMainTab::output);
  }
}

bool ContentViewMainPanel::showsActivityStrip() const { return !strip_->isHidden(); }
double ContentViewMainPanel::activityStripShift() const { return strip_->shift(); }
HelpGuidePopup* ContentViewMainPanel::helpPopup() const { return helpPopup_; }

bool ContentViewMainPanel::showsUpdateBanner() const { return updateBanner_ && !updateBanner_->isHidden(); }

// The banner heads the column while there is something to report; it is
// made the first time there is (most starts have nothing to report).
void ContentViewMainPanel::syncUpdateBanner() {
  UpdateManager& updates = UpdateManager::shared();
  const bool shown = updates.hasBannerState();
  if (shown && !updateBanner_) {
    updateBanner_ = new UpdateBannerView(updates, language_, this);
    column_->insertWidget(0, updateBanner_);
  }
  if (updateBanner_) updateBanner_->setVisible(shown);
}

void ContentViewMainPanel::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  confetti_->setGeometry(rect());
}

void ContentViewMainPanel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), theme::deepest());
}

}  // namespace korvantis
