/*
 * Builds the content of the main window, a sidebar and a main panel in a splitter with a floating
 * flow log above them, and routes signals between them. Changes in the view model mark the sidebar
 * as stale, and a deferred refresh then reads the current values in one go. User actions travel
 * the other way: they call the view model or one of the functions in commands_, or set a flag in
 * state_. The change signals of state_ then do the visible work, such as opening a sheet, folding
 * a section or switching the tab. A sheet's flag therefore has to be cleared when the sheet
 * closes, or the next request for it would change nothing.
 */
#include "content_view.h"

#include "base/ids.h"
#include "cli_agent_adder.h"
#include "content_view_main_panel.h"
#include "content_view_state.h"
#include "orchestration/app_view_model.h"
#include "placeholder_views.h"
#include "ui/chat/chat_tab_view.h"
#include "preview/preview_window_controller.h"
#include "ui/chat/export_picker_sheet.h"
#include "process/search_path.h"
#include "sidebar_agent_sections.h"
#include "sidebar_header_view.h"
#include "sidebar_queue_section.h"
#include "task_queue_rules.h"
#include "teamflow/flow_execution_log.h"
#include "theme.h"

#include <QCoreApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QTimer>
#include <QVBoxLayout>

namespace korvantis {

// Makes the widgets first, then the connections, and fills the sidebar last. The window state
// exists before the panels because they are handed its pointer.
ContentView::ContentView(AppViewModel* viewModel, Clock* clock, QWidget* parent)
    : QWidget(parent),
      viewModel_(viewModel),
      clock_(clock),
      showDeveloperUI_(viewModel->developerToolsEnabled()),
      state_(new ContentViewState(this)),
      lastTab_(ContentViewMainTab::output) {
  // The member shares its name with the free function. The qualified call reaches the free one,
  // where the bare name would find the member instead.
  resolveExecutable = [](const QString& name) { return korvantis::resolveExecutable(name); };
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  split_ = new QSplitter(Qt::Horizontal, this);
  split_->setChildrenCollapsible(false);
  split_->setHandleWidth(1);
  root->addWidget(split_);

  // Sidebar column.
  sidebar_ = new QScrollArea(split_);
  sidebar_->setObjectName(QStringLiteral("sidebar"));
  sidebar_->setWidgetResizable(true);
  sidebar_->setFrameShape(QFrame::NoFrame);
  // The body is resized to the width of the viewport and there is no horizontal bar, so rows have
  // to fit the column at its minimum width; what sticks out cannot be scrolled to.
  sidebar_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  sidebar_->setMinimumWidth(kSidebarMinWidth);
  sidebar_->setMaximumWidth(kSidebarMaxWidth);
  QPalette sidebarPalette = sidebar_->palette();
  sidebarPalette.setColor(QPalette::Window, theme::bar());
  sidebar_->setPalette(sidebarPalette);
  sidebar_->setAutoFillBackground(true);
  sidebar_->verticalScrollBar()->setStyleSheet(
      QStringLiteral("QScrollBar:vertical{background:transparent;width:8px;margin:0;}"
                     "QScrollBar::handle:vertical{background:%1;border-radius:4px;min-height:24px;}"
                     "QScrollBar::add-line:vertical,QScrollBar::sub-line:vertical{height:0;}"
                     "QScrollBar::add-page:vertical,QScrollBar::sub-page:vertical{background:transparent;}")
          .arg(theme::css(theme::withAlpha(theme::muted(), 0.35))));
  auto* sidebarBody = new QWidget;
  sidebarBody->setAutoFillBackground(true);
  sidebarBody->setPalette(sidebarPalette);
  sidebarColumn_ = new QVBoxLayout(sidebarBody);
  sidebarColumn_->setContentsMargins(12, 12, 12, 12);
  sidebarColumn_->setSpacing(10);
  header_ = new SidebarHeaderView(sidebarBody);
  local_ = new SidebarLocalSection(sidebarBody);
  api_ = new SidebarApiSection(sidebarBody);
  persistentPanel_ = makePersistentAgentsPanel(viewModel, state_, sidebarBody);
  queue_ = new SidebarQueueSection(clock, sidebarBody);
  sidebarColumn_->addWidget(header_);
  sidebarColumn_->addWidget(local_);
  sidebarColumn_->addWidget(api_);
  sidebarColumn_->addWidget(persistentPanel_);
  sidebarColumn_->addWidget(queue_);
  // Takes up the spare height, so the sections stay together at the top at their own heights
  // instead of spreading over the column.
  sidebarColumn_->addStretch(1);
  sidebar_->setWidget(sidebarBody);

  // Main panel.
  panel_ = new ContentViewMainPanel(viewModel, state_, commands_, showDeveloperUI_, clock, split_);
  split_->addWidget(sidebar_);
  split_->addWidget(panel_);
  // With factors 0 and 1 a wider window gives its extra width to the main panel, and the sidebar
  // keeps the width the user gave it.
  split_->setStretchFactor(0, 0);
  split_->setStretchFactor(1, 1);
  split_->setSizes({kSidebarIdealWidth, 1000});

  // The floating log of a running team flow, 20 from the bottom-right
  // corner of the content above the composer, whose buttons it leaves free.
  flowLog_ = makeFlowExecutionLog(viewModel, viewModel->appLanguage(), this);
  flowLog_->hide();
  if (auto* log = qobject_cast<FlowExecutionLog*>(flowLog_))
    (new FlowExecutionLogHost(this, log, *viewModel, *state_))->keepAbove(panel_->composer());

  shortcuts_ = new ContentViewKeyboardShortcuts(
      this, [this](ContentViewKeyboardShortcuts::Command c, int i) { runShortcut(c, i); }, this);

  // Sidebar: actions go to the view model, section flags to the window state.
  AgentViewModel& agents = viewModel->agentVM();
  // The function is looked up when the signal arrives, not now, so it may be filled in after this
  // constructor has run. Until then the request does nothing.
  connect(header_, &SidebarHeaderView::exportDiagnosticsRequested, this, [this] {
    if (commands_->exportDiagnostics) commands_->exportDiagnostics();
  });
  connect(local_, &SidebarLocalSection::toggleAgent, this, [this](const LocalAgent& a) {
    if (viewModel_) viewModel_->toggleLocalAgentEnabled(a);
  });
  connect(local_, &SidebarLocalSection::selectAgent, this, [this](const LocalAgent& a) {
    if (viewModel_) viewModel_->selectAgentManually(a);
  });
  connect(local_, &SidebarLocalSection::removeAgent, this, [this](const LocalAgent& a) {
    if (viewModel_) viewModel_->removeLocalAgent(a);
  });
  connect(local_, &SidebarLocalSection::openPrompt, this, &ContentView::openPrompt);
  connect(local_, &SidebarLocalSection::launcherToggleRequested, state_,
          [this] { state_->setShowCliLauncher(!state_->showCliLauncher()); });
  connect(local_, &SidebarLocalSection::launcherOpenRequested, state_, [this] { state_->setShowCliLauncher(true); });
  // Only the id is passed on, so a row whose copy of the configuration has fallen behind still
  // toggles the right one.
  connect(api_, &SidebarApiSection::toggleConfig, this, [this](const ApiAgentConfig& c) {
    if (viewModel_) viewModel_->toggleApiAgentEnabled(c.id);
  });
  connect(api_, &SidebarApiSection::toggleModel, this, [this](const QString& m, const ApiAgentConfig& c) {
    if (viewModel_) viewModel_->toggleApiModelEnabled(m, c.id);
  });
  connect(api_, &SidebarApiSection::openPrompt, this, &ContentView::openPrompt);
  connect(api_, &SidebarApiSection::openSheetRequested, state_, [this] { state_->setIsApiSheetOpen(true); });
  connect(queue_, &SidebarQueueSection::taskChosen, this, [this](const QUuid& id) {
    if (!viewModel_) return;
    // The task is selected before the tab changes, so the output tab comes up with the chosen task
    // already current.
    viewModel_->setSelectedTaskID(id);
    state_->setMainTab(ContentViewMainTab::output);
  });
  connect(queue_, &SidebarQueueSection::retryRequested, this, [this](const QUuid& id) {
    if (commands_->retryFailedTask) commands_->retryFailedTask(id);
  });
  connect(queue_, &SidebarQueueSection::clearFailedRequested, this, [this] {
    if (viewModel_) viewModel_->setTaskQueue(withoutFailedTasks(viewModel_->taskQueue()));
  });
  connect(queue_, &SidebarQueueSection::clearCompletedRequested, this, [this] {
    if (viewModel_) viewModel_->setTaskQueue(withoutFinishedTasks(viewModel_->taskQueue()));
  });
  // Nothing is deleted here. The flag's change signal opens the alert, and the queue is emptied
  // only when the alert is closed with its delete button.
  connect(queue_, &SidebarQueueSection::clearAllRequested, state_, [this] { state_->setShowClearAllAlert(true); });
  connect(state_, &ContentViewState::showClearAllAlertChanged, this, [this] {
    if (state_->showClearAllAlert()) confirmClearAll();
  });

  // Ties a section's fold to a flag of the window state in both directions. A click only flips the
  // flag, and the section follows the flag's signal, so a change of the flag made elsewhere folds
  // the section too.
  const auto bindCollapse = [this](SidebarSection* section, const bool& (ContentViewState::*flag)() const,
                                   void (ContentViewState::*changed)(), void (ContentViewState::*set)(bool)) {
    connect(section, &SidebarSection::toggleRequested, state_, [this, flag, set] { (state_->*set)(!(state_->*flag)()); });
    connect(state_, changed, section, [this, section, flag] { section->setCollapsed((state_->*flag)()); });
  };
  bindCollapse(local_, &ContentViewState::localCollapsed, &ContentViewState::localCollapsedChanged,
               &ContentViewState::setLocalCollapsed);
  bindCollapse(api_, &ContentViewState::apiCollapsed, &ContentViewState::apiCollapsedChanged,
               &ContentViewState::setApiCollapsed);
  bindCollapse(queue_, &ContentViewState::queueCollapsed, &ContentViewState::queueCollapsedChanged,
               &ContentViewState::setQueueCollapsed);
  connect(state_, &ContentViewState::sidebarVisibleChanged, this,
          [this] { sidebar_->setVisible(state_->sidebarVisible()); });

  // A running task changes the queue at every frame step: that sets the
  // queue's rows again, not the header and the agents' rows beside it.
  const auto later = [this] { scheduleSidebarRefresh(true); };
  // The argument says whether the agents' part is stale as well. The queue is set on both paths,
  // which is why a language change needs only the first one, while the sending state, used by the
  // queue alone, goes here.
  const auto queueLater = [this] { scheduleSidebarRefresh(false); };
  for (auto signal : {&AppViewModel::appLanguageChanged, &AppViewModel::isExportingDiagnosticsChanged})
    connect(viewModel, signal, this, later);
  for (auto signal : {&AppViewModel::taskQueueChanged, &AppViewModel::selectedTaskIDChanged,
                      &AppViewModel::isSendingChanged})
    connect(viewModel, signal, this, queueLater);
  for (auto signal : {&AgentViewModel::localAgentsChanged, &AgentViewModel::selectedAgentChanged,
                      &AgentViewModel::autoRouteChanged, &AgentViewModel::apiAgentsChanged,
                      &AgentViewModel::apiAgentStatusesChanged})
    connect(&agents, signal, this, later);
  // A session applied at once (a restore) is painted with its queue, not
  // followed by a second paint that adds it.
  connect(viewModel, &AppViewModel::snapshotApplied, this, [this] {
    // The refresh clears the pending flag, so the timers already queued for it find nothing left
    // to do.
    if (sidebarRefreshPending_) refreshSidebar();
  });
  // The session restored at launch is drawn in the next paint as it will
  // stay: what its changes left for a later turn (the bars, the sidebar, the
  // layouts and the scroll bars they show or hide) is done now, not in a
  // repaint or two after that paint.
  connect(viewModel, &AppViewModel::launchRestoreFinished, this, [this] {
    if (sidebarRefreshPending_) refreshSidebar();
    // The panel is brought up to date before the loop below, because the changes made by both
    // refreshes are what post the layout requests handled there.
    panel_->refreshIfPending();
    // Laying out can show or hide a scroll bar, which changes the width left for the rows and
    // posts another layout request. Repeating lets this settle, and the fixed number of passes
    // keeps two layouts that undo each other from looping without end. Only the named event types
    // are delivered, so other events wait for their normal turn.
    for (int pass = 0; pass < 3; ++pass) {
      QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
      // The sidebar shows or hides its scroll bar on a later turn (a queued
      // call to itself) once its rows no longer fit, or fit again.
      QCoreApplication::sendPostedEvents(sidebar_, QEvent::MetaCall);
    }
  });

  connect(viewModel, &AppViewModel::appLanguageChanged, this, &ContentView::refreshMiniOutput);
  connect(state_, &ContentViewState::mainTabChanged, this, [this] {
    // The signal does not carry the earlier tab, so it is remembered here. The member moves on
    // before the handler is called, so a further tab change from inside it would start from the
    // right tab.
    const ContentViewMainTab old = lastTab_;
    lastTab_ = state_->mainTab();
    handleMainTabChange(old, lastTab_);
    refreshMiniOutput();
  });

  // Sheets: each comes while its flag is set and clears it when it closes.
  bindSheet(&ContentViewState::isMoodOpen, &ContentViewState::isMoodOpenChanged, &ContentViewState::setIsMoodOpen,
            WindowSheet::settings);
  bindSheet(&ContentViewState::isApiSheetOpen, &ContentViewState::isApiSheetOpenChanged,
            &ContentViewState::setIsApiSheetOpen, WindowSheet::apiAgents);
  bindSheet(&ContentViewState::showCreateAgentSheet, &ContentViewState::showCreateAgentSheetChanged,
            &ContentViewState::setShowCreateAgentSheet, WindowSheet::createAgent);
  connect(state_, &ContentViewState::selectedAgentDetailChanged, this, [this] {
    const std::optional<QUuid> agentID = state_->selectedAgentDetail();
    // The selection is an optional id rather than a bool, so bindSheet cannot serve it. Clearing
    // it on close brings this slot up again, and this test ends that second call.
    if (!agentID) return;
    // Closing the detail sheet clears the selection.
    presentSheet(WindowSheet::agentDetail, [this] { state_->setSelectedAgentDetail(std::nullopt); },
                 uuidText(*agentID));
  });
  bindSheet(&ContentViewState::isPromptOpen, &ContentViewState::isPromptOpenChanged,
            &ContentViewState::setIsPromptOpen, WindowSheet::promptEditor);
  bindSheet(&ContentViewState::isFlowBuilderOpen, &ContentViewState::isFlowBuilderOpenChanged,
            &ContentViewState::setIsFlowBuilderOpen, WindowSheet::flowBuilder);
  bindSheet(&ContentViewState::showShortcutsOverlay, &ContentViewState::showShortcutsOverlayChanged,
            &ContentViewState::setShowShortcutsOverlay, WindowSheet::shortcuts);
  bindSheet(&ContentViewState::showExportPicker, &ContentViewState::showExportPickerChanged,
            &ContentViewState::setShowExportPicker, WindowSheet::exportPicker);
  bindSheet(&ContentViewState::showCliLauncher, &ContentViewState::showCliLauncherChanged,
            &ContentViewState::setShowCliLauncher, WindowSheet::cliLauncher);

  // No signal comes for what the view model already holds, so the first fill is asked for
  // directly.
  refreshSidebar();
}

ContentView::~ContentView() = default;

QWidget* ContentView::sidebar() const { return sidebar_; }

void ContentView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  state_->setPulse(true);
}

// Gathers any number of changes into one refresh. The stale mark is set before the early return,
// so a refresh already waiting for the queue alone grows to take in the agents: a queue change
// followed by a language change still gives one refresh, with both parts.
void ContentView::scheduleSidebarRefresh(bool agents) {
  if (agents) sidebarAgentsStale_ = true;
  if (sidebarRefreshPending_) return;
  sidebarRefreshPending_ = true;
  // A turn after the main panel's refresh, which is scheduled from the same
  // changes: the panel and its paint come in one step, the sidebar and its
  // paint in the next ones, instead of all of it in one long step (a send
  // changes both).
  QTimer::singleShot(0, this, [this] {
    // A direct refresh may have run in the meantime, after a snapshot or the launch restore. The
    // flag is then clear, unless a newer change has set it again, and the work is not repeated.
    // The inner timer tests it again for the same reason.
    if (!sidebarRefreshPending_) return;
    QTimer::singleShot(0, this, [this] {
      if (sidebarRefreshPending_) refreshSidebar();
    });
  });
}

// Brings the sidebar up to date with the view model. The queue's part runs on each call, the
// header and agent rows only when marked stale. The pending flag is cleared first, so a change
// signalled while the rows are being set schedules a new refresh instead of being lost.
void ContentView::refreshSidebar() {
  sidebarRefreshPending_ = false;
  if (!viewModel_) return;
  AppViewModel& vm = *viewModel_;
  const AppLanguage lang = vm.appLanguage();
  const AgentViewModel& agents = vm.agentVM();
  // Reads the mark and clears it in one step, before the rows are set, so a mark made during the
  // work stays for the next refresh.
  if (std::exchange(sidebarAgentsStale_, false)) {
    header_->setState(lang, vm.isExportingDiagnostics());
    local_->setAgents(agents.localAgents(), agents.selectedAgent(), agents.autoRoute(), lang);
    // The section gets a callback that it may call after this function has returned. It holds a
    // guarded pointer of its own, and once the view model is gone it answers that a model is
    // enabled.
    QPointer<AppViewModel> guard(viewModel_);
    api_->setAgents(agents.apiAgents(), agents.apiAgentStatuses(), lang,
                    [guard](const QString& model, const ApiAgentConfig& c) {
                      return guard ? guard->isApiModelEnabled(model, c.id) : true;
                    });
    // The shortcuts that select an agent go by its position in the list, so they need the new
    // count whenever the list may have changed.
    shortcuts_->update(int(agents.localAgents().size()), showDeveloperUI_);
  }
  // The rows of a queue that comes in (a restore) are placed while the
  // section is still hidden: each row shown into a shown sidebar would lay
  // out the whole sidebar again.
  const bool hasQueue = !vm.taskQueue().isEmpty();
  // An emptied queue is hidden before its rows are taken out, so the removal is not seen. In the
  // other direction the section is shown last, once its rows are in.
  if (!hasQueue) queue_->setVisible(false);
  if (!queue_->isCollapsed()) queue_->setQueue(vm.taskQueue(), vm.selectedTaskID(), vm.isSending(), lang);
  queue_->setVisible(hasQueue);
}

// Makes the small output pane when the preview tab is shown and removes it on other tabs. It
// returns early when the pane's presence already matches and, if there is one, its language does
// too. With an English pane on the preview tab, a switch to Russian passes that test, drops the
// old pane and makes a new one; the same switch on the chat tab, with no pane, ends there.
void ContentView::refreshMiniOutput() {
  if (!viewModel_) return;
  const bool wanted = state_->mainTab() == ContentViewMainTab::preview;
  const AppLanguage lang = viewModel_->appLanguage();
  // The pane is made in one language: a switch makes it anew.
  if (wanted == (miniOutput_ != nullptr) && (!wanted || miniOutputLanguage_ == lang)) return;
  if (miniOutput_) {
    // The pane's own expandRequested can lead here: it sets the main tab, whose signal calls this
    // function. Deleting the pane at once would destroy it while it is still emitting, so that
    // waits for the event loop.
    miniOutput_->deleteLater();
    miniOutput_ = nullptr;
  }
  if (!wanted) return;
  miniOutputLanguage_ = lang;
  miniOutput_ = new SidebarMiniOutputView(makeOutputTabView(viewModel_, lang, nullptr), lang);
  connect(miniOutput_, &SidebarMiniOutputView::expandRequested, state_,
          [this] { state_->setMainTab(ContentViewMainTab::output); });
  // Placed directly below the queue and above the stretch. Inserting it into the layout also gives
  // the pane, made without a parent, to the sidebar's body.
  sidebarColumn_->insertWidget(sidebarColumn_->indexOf(queue_) + 1, miniOutput_);
}

// The key and the title have to be set before the flag, because the flag's change signal opens the
// editor at once and reads the title then.
void ContentView::openPrompt(const QString& key, const QString& title) {
  state_->setPromptKey(key);
  state_->setPromptTitle(title);
  state_->setIsPromptOpen(true);
}

void ContentView::handleMainTabChange(ContentViewMainTab, ContentViewMainTab newTab) {
  // The preview tab takes over from the separate window.
  PreviewWindowController& preview = PreviewWindowController::shared();
  preview.setEmbeddedPreviewActive(newTab == ContentViewMainTab::preview);
  if (newTab == ContentViewMainTab::preview && preview.isWindowVisible()) preview.close();
  // While the terminal is the new tab the installation may still be under way, so the check waits
  // until another tab is chosen. Without a chosen CLI agent there is nothing to look for.
  if (newTab == ContentViewMainTab::terminal || !state_->cliSelectedAgent()) return;
  // Taken as a copy because the check runs after a delay, when the state may no longer hold this
  // choice.
  const CLIAgentTemplate pending = *state_->cliSelectedAgent();
  // An agent installed in the terminal is picked up when the user leaves it.
  clock_->schedule(kInstallCheckDelayMs, this, [this, pending] {
    // The store is asked too: the agent list follows it a moment later.
    if (viewModel_ && resolveExecutable(pending.binary) &&
        !hasAgentWithBinary(viewModel_->agentVM().localAgents(), pending.binary) &&
        !hasAgentWithBinary(viewModel_->agentStore().agents(), pending.binary))
      addCLIAgent(pending);
    // Cleared whether or not the executable was found, so later tab changes do not look for the
    // same agent again.
    state_->setCliSelectedAgent(std::nullopt);
  });
}

void ContentView::addCLIAgent(const CLIAgentTemplate& cliTemplate) {
  // Only the store is changed here. The sidebar's row appears once the agent list has followed and
  // signalled its change.
  if (viewModel_) viewModel_->agentStore().add(agentForTemplate(cliTemplate));
}

// Carries out a keyboard command. Commands that belong to the window change state_ and leave the
// rest to its signals; sending, cancelling and switching the profile go through commands_, where a
// function that is not set makes the key do nothing.
void ContentView::runShortcut(ContentViewKeyboardShortcuts::Command command, int agentIndex) {
  if (!viewModel_) return;
  AppViewModel& vm = *viewModel_;
  using C = ContentViewKeyboardShortcuts::Command;
  switch (command) {
    case C::selectAgent: {
      const QList<LocalAgent>& agents = vm.agentVM().localAgents();
      // The index counts from 0 and comes from a key, so it may point past the end of a list that
      // has become shorter; such a key is ignored.
      if (agentIndex >= 0 && agentIndex < agents.size()) vm.selectAgentManually(agents.at(agentIndex));
      break;
    }
    case C::toggleOrchestrator:
      vm.agentVM().setOrchestratedMode(!vm.agentVM().orchestratedMode());
      // Turning the orchestrator on switches automatic routing off, so the two are not left on
      // together by this key. Turning it off does not bring automatic routing back.
      if (vm.agentVM().orchestratedMode()) vm.agentVM().setAutoRoute(false);
      break;
    case C::clearChat:
      vm.chat().setMessages({});
      break;
    case C::send:
      if (commands_->sendTask) commands_->sendTask();
      break;
    case C::showTerminal:
      state_->setMainTab(ContentViewMainTab::terminal);
      break;
    case C::exportLastAnswer: {
      const QList<ChatMessage> messages = vm.chat().messages();
      // Walks back from the newest message to the last one by the assistant. With user, assistant
      // A, user, assistant B, user in the chat, B is exported. If there is no answer yet, the loop
      // ends and no picker opens.
      for (auto it = messages.crbegin(); it != messages.crend(); ++it) {
        if (it->role != MessageRole::assistant) continue;
        // Set before the flag, because the picker is built from this message as soon as the flag
        // changes.
        state_->setExportMessage(*it);
        state_->setShowExportPicker(true);
        break;
      }
      break;
    }
    case C::cancelSend:
      if (commands_->cancelSend) commands_->cancelSend();
      break;
    case C::toggleVoice:
      vm.toggleVoiceControl();
      break;
    case C::newSession:
      vm.newSession();
      break;
    case C::switchProfile:
      if (commands_->setExecutionProfile)
        commands_->setExecutionProfile(vm.executionProfile() == ExecutionProfile::development
                                           ? ExecutionProfile::production
                                           : ExecutionProfile::development);
      break;
    case C::toggleOutputSearch:
      // On the chat tab the chat's own search is the one meant.
      if (auto* chat = state_->mainTab() == ContentViewMainTab::chat
                           ? qobject_cast<ChatTabView*>(panel_->tabContent())
                           : nullptr) {
        chat->openSearch();
        break;
      }
      // Also reached on the chat tab when its content is not a ChatTabView, since the cast then
      // gives null.
      state_->setShowOutputSearch(!state_->showOutputSearch());
      break;
    case C::toggleShortcutsSheet:
      state_->setShowShortcutsOverlay(!state_->showShortcutsOverlay());
      break;
  }
}

// Opens a sheet when its flag turns true, and clears the flag when the sheet closes. That clearing
// signals a change too, which the first test in the slot lets pass without effect.
void ContentView::bindSheet(const bool& (ContentViewState::*flag)() const, void (ContentViewState::*changed)(),
                            void (ContentViewState::*set)(bool), WindowSheet sheet) {
  connect(state_, changed, this, [this, flag, set, sheet] {
    if (!(state_->*flag)()) return;
    // Read when the sheet opens, not when it is bound, so the editor shows the title set just
    // before by openPrompt.
    const QString subtitle = sheet == WindowSheet::promptEditor ? state_->promptTitle() : QString();
    presentSheet(sheet, [this, set] { (state_->*set)(false); }, subtitle);
  });
}

// Shows a sheet over the window and runs onClosed once it is closed. The launcher is kept between
// openings, while the other dialogs are made anew and delete themselves on closing.
void ContentView::presentSheet(WindowSheet sheet, std::function<void()> onClosed, const QString& subtitle) {
  if (!viewModel_) return;
  // The kept launcher still has the finished connection from when it was made. Connecting onClosed
  // again here would run it twice on the next close.
  if (sheet == WindowSheet::cliLauncher && launcher_) {
    sheet_ = launcher_;
    launcher_->open();
    return;
  }
  QDialog* dialog = sheet == WindowSheet::exportPicker
                        ? makeExportPickerDialog(state_->exportMessage(), viewModel_->appLanguage(), this)
                        : makeWindowSheet(sheet, viewModel_, viewModel_->appLanguage(), this, subtitle);
  if (!dialog) {
    // With no dialog there will be no finished signal, so the flag is cleared here. Left set, it
    // would keep the next request from counting as a change.
    onClosed();
    return;
  }
  if (sheet == WindowSheet::cliLauncher)
    launcher_ = dialog;
  else
    dialog->setAttribute(Qt::WA_DeleteOnClose);
  // finished comes for accepting and rejecting alike, so the flag is cleared however the user
  // leaves the dialog.
  connect(dialog, &QDialog::finished, this, [onClosed] { onClosed(); });
  sheet_ = dialog;
  // open() returns at once and blocks only this window, so no nested event loop runs inside the
  // slot that called.
  dialog->open();
}

void ContentView::confirmClearAll() {
  if (!viewModel_) return;
  const AppLanguage lang = viewModel_->appLanguage();
  auto* alert = new QMessageBox(QMessageBox::Warning, bilingual(lang, QStringLiteral("Confirm"), QStringLiteral("Подтверждение")),
                                bilingual(lang, QStringLiteral("All tasks will be deleted."),
                                          QStringLiteral("Все задачи будут удалены.")),
                                QMessageBox::NoButton, this);
  alert->setObjectName(QStringLiteral("clearAllAlert"));
  alert->setTextFormat(Qt::PlainText);
  // As the only button with the reject role it also answers the Escape key and the closing of the
  // alert, so both leave the queue as it is.
  alert->addButton(bilingual(lang, QStringLiteral("Cancel"), QStringLiteral("Отмена")), QMessageBox::RejectRole);
  QPushButton* remove =
      alert->addButton(bilingual(lang, QStringLiteral("Delete"), QStringLiteral("Удалить")), QMessageBox::DestructiveRole);
  alert->setAttribute(Qt::WA_DeleteOnClose);
  connect(alert, &QMessageBox::finished, this, [this, alert, remove] {
    // The buttons are custom ones, for which the result code has no fixed meaning, so the clicked
    // button itself is compared. The view model is tested again because it may have gone while the
    // alert was open.
    if (alert->clickedButton() == remove && viewModel_) viewModel_->setTaskQueue({});
    // Cleared after either answer, so that the next request is a change again and opens a new
    // alert.
    state_->setShowClearAllAlert(false);
  });
  sheet_ = alert;
  alert->open();
}

}  // namespace korvantis
