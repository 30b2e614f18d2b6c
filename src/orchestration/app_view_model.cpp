// Construction, teardown and the observed fields of the central view model.
#include "app_view_model.h"

#include "base/background_pool.h"

#include "artifacts/artifact_extraction.h"
#include "base/ids.h"
#include "housekeeping/update_manager.h"
#include "model/app_support.h"
#include "orchestration/platform_defaults.h"
#include "preview/preview_window_controller.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QCoroFuture>
#include <QPointer>
#include <QtConcurrent>
#include <memory>
#include <utility>

namespace korvantis {

bool isDeveloperUIEnabled() { return qgetenv("KORVANTIS_DEV_UI") == "1"; }

namespace {

const QString kOnboardingKey = QStringLiteral("korvantis.onboarding_completed");

// Stores the language setting. A settings file is written and flushed to
// the disk on each change, on the calling thread: an unchanged value is not
// written again. A change is announced to the views.
void storeLanguageSetting(AppLanguage language) {
  const std::unique_ptr<QSettings> settings = openSettings();
  const QString key = QStringLiteral("appLanguage");
  const QString value = appLanguageRawValue(language);
  if (settings->value(key).toString() == value) return;
  settings->setValue(key, value);
  saveSettings(*settings);
  AppLanguageNotifier::instance().announce(language);
}

// Archived sessions have no equality of their own; the history shows these.
bool sameArchives(const QList<ArchivedSession>& a, const QList<ArchivedSession>& b) {
  if (a.size() != b.size()) return false;
  for (qsizetype i = 0; i < a.size(); ++i) {
    if (a[i].id != b[i].id || a[i].title != b[i].title || a[i].createdAt != b[i].createdAt ||
        a[i].messageCount != b[i].messageCount || a[i].taskCount != b[i].taskCount)
      return false;
  }
  return true;
}

ServiceProvider servicesWith(std::unique_ptr<AgentStore> agentStore) {
  ServiceProvider services = ServiceProvider::live();
  services.agentStore = std::move(agentStore);
  return services;
}

AppViewModelEnvironment withoutRestore() {
  AppViewModelEnvironment environment;
  environment.restoreSession = false;
  return environment;
}

// Runs fn on the next turn of the event loop, unless the context is gone.
template <typename Fn>
void later(QObject* context, Fn fn) {
  QMetaObject::invokeMethod(context, std::move(fn), Qt::QueuedConnection);
}

}  // namespace

AppViewModel::AppViewModel(std::unique_ptr<AgentStore> agentStore, QObject* parent)
    : AppViewModel(servicesWith(std::move(agentStore)), withoutRestore(), parent) {}

AppViewModel::AppViewModel(ServiceProvider services, AppViewModelEnvironment environment,
                           QObject* parent)
    : QObject(parent),
      clock_(environment.clock ? environment.clock : &Clock::system()),
      // 1. The sub-models.
      chat_(std::make_unique<ChatViewModel>()),
      agentVM_(std::make_unique<AgentViewModel>()),
      streaming_(std::make_unique<StreamingManager>(*clock_)),
      // 2. Owned services, in the order of the fields.
      teamFlowManager_(std::make_unique<TeamFlowManager>()),
      previewManager_(std::make_unique<PreviewManager>()),
      telegramBridge_(std::make_unique<TelegramBridgeService>(*clock_)),
      persistentAgentManager_(std::make_unique<PersistentAgentManager>()),
      toolRouter_(services.toolRouter ? std::move(services.toolRouter)
                                      : std::make_unique<MCPToolRouter>()),
      messageBus_(std::make_unique<MessageBus>()),
      agentMemoryStore_(std::make_unique<AgentMemoryStore>()),
      runtimeManager_(std::make_unique<AgentRuntimeManager>()),
      // 3. The services given.
      developerToolsEnabled_(services.developerToolsEnabled),
      voiceService_(services.voiceService ? std::move(services.voiceService)
                                          : std::make_unique<VoiceControlService>()),
      simulatorService_(std::make_unique<SimulatorService>(
          services.simulatorRunner ? std::move(services.simulatorRunner)
                                   : std::make_shared<ProcessRunner>(*clock_),
          *clock_)),
      xcodeBuildService_(std::make_unique<XcodeBuildService>(*clock_)),
      agentStore_(std::move(services.agentStore)),
      commandService_(std::move(services.commandService)),
      statusService_(std::move(services.statusService)),
      sessionStore_(std::move(services.sessionStore)),
      diagnosticsService_(std::move(services.diagnosticsService)),
      apiAgentStore_(std::move(services.apiAgentStore)),
      apiAgentStatusService_(std::move(services.apiAgentStatusService)),
      apiAgentCommandService_(std::move(services.apiAgentCommandService)),
      openRouterModelsService_(std::move(services.openRouterModelsService)),
      promptStore_(std::move(services.promptStore)),
      sessionArchiveStore_(std::move(services.sessionArchiveStore)),
      qaRunner_(std::move(services.qaRunner)),
      userDefaults_(services.userDefaults ? std::move(services.userDefaults) : openSettings()),
      environment_(std::move(environment)) {
  Q_ASSERT(agentStore_ && commandService_ && statusService_ && sessionStore_ &&
           diagnosticsService_ && apiAgentStore_ && apiAgentStatusService_ &&
           apiAgentCommandService_ && openRouterModelsService_ && promptStore_ &&
           sessionArchiveStore_ && qaRunner_);
  environment_.clock = clock_;
  if (!environment_.notifier) environment_.notifier = makeDefaultSystemNotifier();
  if (!environment_.badge) environment_.badge = makeDefaultLauncherBadge();
  if (!environment_.sound) environment_.sound = makeDefaultCompletionSoundPlayer();
  if (!environment_.simulatorAppOpener) environment_.simulatorAppOpener = makeDefaultSimulatorAppOpener();

  // 4. The trigger engine on the bus.
  triggerEngine_ = std::make_unique<TriggerEngine>(*messageBus_, *clock_);
  // 5. The streaming model's back-reference.
  streaming_->viewModel = this;
  // 6. Changes of the live output are announced as the view model's own, on
  // a later turn: once for all the changes of one turn.
  auto streamingChangePending = std::make_shared<bool>(false);
  cancellables_.push_back(
      connect(streaming_.get(), &StreamingManager::changed, this, [this, streamingChangePending] {
        if (std::exchange(*streamingChangePending, true)) return;
        QMetaObject::invokeMethod(
            this,
            [this, streamingChangePending] {
              *streamingChangePending = false;
              Q_EMIT streamingChanged();
            },
            Qt::QueuedConnection);
      }));
  // Every append, edit or removal of a chat message goes through the chat
  // model, which announces it: the conversation context built from the old
  // messages is dropped at once.
  cancellables_.push_back(
      connect(chat_.get(), &ChatViewModel::messagesEdited, this, [this] { contextCache.clear(); }));
  // 7. Permission to post notifications; the answer is not needed.
  environment_.notifier->requestAuthorization();
  // 8.–11.
  observeVoiceTranscript();
  setupAutoSave();
  setupStoreReports();
  startStatusPolling();
  startVoiceIfRequested();
  // 12. Start-up tasks 1–3.
  startStartupTasks(1, 3);
  // 13. The preview window reports the HTML it shows.
  QPointer<AppViewModel> self(this);
  PreviewWindowController::shared().onHTMLChanged = [self](const QString& html) {
    if (self) self->previewManager().setPreviewHTML(html);
  };
  // 14. Start-up tasks 4 and 5.
  startStartupTasks(4, 5);
  // 15. The onboarding flag.
  setHasCompletedOnboarding(userDefaults_->value(kOnboardingKey, false).toBool());
  // 16. Start-up tasks 6 and 7.
  startStartupTasks(6, 7);
  // 17. The command-line agents, followed on a later turn.
  agentVM_->setLocalAgents(agentStore_->agents());
  cancellables_.push_back(connect(
      agentStore_.get(), &AgentStore::agentsChanged, this,
      [this] { agentVM_->setLocalAgents(agentStore_->agents()); }, Qt::QueuedConnection));
  // 18. The saved session.
  // The file and the secrets are read from now on, while the window is
  // built; the snapshot is applied on a later turn.
  if (environment_.restoreSession) {
    later(this, [this, reading = readSessionForLaunch()] { restoreSessionTask(reading); });
  } else {
    isRestoringSession = false;
    scheduleSessionSave();
    postHeldStoreNotices();
  }
}

AppViewModel::~AppViewModel() {
  telegramCancel_.cancel();
  persistentAgentPoll_.cancel();
  runtimeManager_->shutDown();
  if (statusPollingTask) statusPollingTask->cancel();
  if (persistWorkItem) persistWorkItem->cancel();
  if (activeSendTask) activeSendTask->cancel();
  for (const auto& connection : cancellables_) disconnect(connection);
}

std::optional<QByteArray> AppViewModel::environmentValue(const char* name) const {
  if (environment_.environmentVariable) return environment_.environmentVariable(name);
  if (!qEnvironmentVariableIsSet(name)) return std::nullopt;
  return qgetenv(name);
}

bool AppViewModel::isApplicationActive() const {
  if (environment_.isApplicationActive) return environment_.isApplicationActive();
  return defaultApplicationIsActive();
}

// ----- start-up tasks -----

void AppViewModel::startStartupTasks(int first, int last) {
  for (int task = first; task <= last; ++task) {
    switch (task) {
      case 1: later(this, [this] { loadApiAgentsOnLaunch(); }); break;
      case 2: later(this, [this] { loadAgentPromptsOnLaunch(); }); break;
      case 3: later(this, [this] { checkXcodeOnLaunch(); }); break;
      case 4: later(this, [this] { loadDetectedProjectsOnLaunch(); }); break;
      // The archives feed the history and the archive list, not the first
      // screen: with a session to restore they are read once it is shown,
      // so that their reading does not hold up the session's.
      case 5:
        if (!environment_.restoreSession) later(this, [this] { loadArchivedSessionsOnLaunch(); });
        break;
      // The update check does not refer to the view model.
      case 6:
        later(QCoreApplication::instance(), [] { UpdateManager::shared().checkForUpdates(); });
        break;
      case 7: later(this, [this] { bootstrapPersistentAgentsOnLaunch(); }); break;
      default: break;
    }
  }
}

QCoro::Task<> AppViewModel::loadApiAgentsOnLaunch() {
  QPointer<AppViewModel> self(this);
  QList<ApiAgentConfig> configs = co_await apiAgentStore_->load();
  if (!self) co_return;
  savedApiAgents_.setLoaded(configs);
  agentVM_->setApiAgents(std::move(configs));
  co_await refreshApiAgentStatuses();
}

QCoro::Task<> AppViewModel::loadAgentPromptsOnLaunch() {
  QPointer<AppViewModel> self(this);
  AgentPromptStore::Prompts prompts = co_await promptStore_->load();
  if (!self) co_return;
  savedAgentPrompts_.setLoaded(prompts);
  agentVM_->setAgentPrompts(std::move(prompts));
  agentPromptsLoaded_ = true;
}

QCoro::Task<> AppViewModel::checkXcodeOnLaunch() { co_await checkXcodeAvailability(); }

QCoro::Task<> AppViewModel::loadDetectedProjectsOnLaunch() {
  QPointer<AppViewModel> self(this);
  QFuture<QList<DetectedProject>> reading = QtConcurrent::run(&backgroundPool(), [] { return loadDetectedProjects(); });
  QList<DetectedProject> projects = co_await reading;
  if (!self) co_return;
  setDetectedProjects(std::move(projects));
}

QCoro::Task<> AppViewModel::loadArchivedSessionsOnLaunch() {
  QPointer<AppViewModel> self(this);
  QList<ArchivedSession> listed = co_await sessionArchiveStore_->list();
  if (!self) co_return;
  // Sessions archived before the folder was read (a "New session" right
  // after the start) stay, ahead of the older ones read: their writes may
  // still be under way or have failed, and they would be lost with them.
  QList<ArchivedSession> sessions = archivedSessions_;
  for (ArchivedSession& session : listed)
    if (!findArchive(session.id)) sessions.append(std::move(session));
  setArchivedSessions(std::move(sessions));
}

QCoro::Task<> AppViewModel::bootstrapPersistentAgentsOnLaunch() {
  co_await bootstrapPersistentAgents();
}

QCoro::Task<> AppViewModel::restoreSessionTask(QFuture<LaunchRead> reading) {
  co_await restoreSessionOnLaunch(std::move(reading));
}

// ----- small members -----

void AppViewModel::persistLanguage() {
  storeLanguageSetting(appLanguage_);
}

void AppViewModel::completeOnboarding() {
  setHasCompletedOnboarding(true);
  userDefaults_->setValue(kOnboardingKey, true);
  saveSettings(*userDefaults_);
}

void AppViewModel::handleWillTerminate(int waitMs) {
  telegramBridge_->stop();
  telegramCancel_.cancel();
  // The runs end in the session that is saved, whole and marked as stopped.
  stopAndSettleRuns(/*quitting=*/true);
  if (statusPollingTask) statusPollingTask->cancel();
  // Replies of runs that were winding up are cleaned and read off this
  // thread; the save waits for them.
  if (hasUnsettledReplies()) {
    QEventLoop settling;
    connect(this, &AppViewModel::repliesSettled, &settling, &QEventLoop::quit);
    settling.exec();
  }
  if (persistWorkItem) persistWorkItem->cancel();
  // The save runs to its end (what it could not write is logged).
  auto saved = std::make_shared<bool>(isRestoringSession);
  auto save = [](AppViewModel* vm, std::shared_ptr<bool> done) -> QCoro::Task<> {
    co_await vm->saveSessionForQuit();
    *done = true;
  };
  if (!isRestoringSession) save(this, saved);
  while (!*saved) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  // The persistent agents stop on their own executor; the wait ends at once
  // when they have stopped, else after waitMs.
  auto stopped = std::make_shared<bool>(false);
  auto stop = [](AgentRuntimeManager* manager, std::shared_ptr<bool> done) -> QCoro::Task<> {
    co_await manager->stopAll();
    *done = true;
  };
  stop(runtimeManager_.get(), stopped);
  const qint64 deadline = clock_->monotonicMs() + waitMs;
  while (!*stopped && clock_->monotonicMs() < deadline)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  sessionStore_->waitForIdle();
}

QString AppViewModel::artifactKey(const TaskArtifact& artifact) {
  return korvantis::artifactKey(artifact);
}

void AppViewModel::postSystemMessage(const QString& author, const QString& text) {
  ChatMessage message;
  message.id = newUuid();
  message.role = MessageRole::system;
  message.author = author;
  message.text = text;
  message.timestamp = clock_->now();
  chat_->appendMessage(std::move(message));
}

// ----- observed fields -----

void AppViewModel::setTaskQueue(QList<TaskItem> queue) {
  assign(taskQueue_, std::move(queue), &AppViewModel::taskQueueChanged);
}
void AppViewModel::setUseTestChat(bool on) { assign(useTestChat_, on, &AppViewModel::useTestChatChanged); }
void AppViewModel::setAppLanguage(AppLanguage language) {
  // Stored on every set, so the setting never lags behind the view model.
  storeLanguageSetting(language);
  assign(appLanguage_, language, &AppViewModel::appLanguageChanged);
}
void AppViewModel::setIsSending(bool on) { assign(isSending_, on, &AppViewModel::isSendingChanged); }
void AppViewModel::setSelectedTaskID(std::optional<QUuid> id) {
  assign(selectedTaskID_, id, &AppViewModel::selectedTaskIDChanged);
}
void AppViewModel::setIsExportingDiagnostics(bool on) {
  assign(isExportingDiagnostics_, on, &AppViewModel::isExportingDiagnosticsChanged);
}
void AppViewModel::setLastDiagnosticsExportPath(std::optional<QString> path) {
  assign(lastDiagnosticsExportPath_, std::move(path), &AppViewModel::lastDiagnosticsExportPathChanged);
}
void AppViewModel::setLastDiagnosticsError(std::optional<QString> error) {
  assign(lastDiagnosticsError_, std::move(error), &AppViewModel::lastDiagnosticsErrorChanged);
}
void AppViewModel::assignExecutionProfile(ExecutionProfile profile) {
  assign(executionProfile_, profile, &AppViewModel::executionProfileChanged);
}
void AppViewModel::setAutoQALoopEnabled(bool on) {
  assign(autoQALoopEnabled_, on, &AppViewModel::autoQALoopEnabledChanged);
}
void AppViewModel::setAutoQAIsRunning(bool on) {
  assign(autoQAIsRunning_, on, &AppViewModel::autoQAIsRunningChanged);
}
void AppViewModel::setAutoQALastSummary(std::optional<QString> summary) {
  assign(autoQALastSummary_, std::move(summary), &AppViewModel::autoQALastSummaryChanged);
}
void AppViewModel::setPinnedArtifactKeys(QSet<QString> keys) {
  assign(pinnedArtifactKeys_, std::move(keys), &AppViewModel::pinnedArtifactKeysChanged);
}
void AppViewModel::setLiveTaskID(std::optional<QUuid> id) {
  assign(liveTaskID_, id, &AppViewModel::liveTaskIDChanged);
}
void AppViewModel::setLiveMessageID(std::optional<QUuid> id) {
  assign(liveMessageID_, id, &AppViewModel::liveMessageIDChanged);
}
void AppViewModel::setDetectedProjects(QList<DetectedProject> projects) {
  assign(detectedProjects_, std::move(projects), &AppViewModel::detectedProjectsChanged);
}
void AppViewModel::setSelectedProject(std::optional<DetectedProject> project) {
  assign(selectedProject_, std::move(project), &AppViewModel::selectedProjectChanged);
}
void AppViewModel::setArchivedSessions(QList<ArchivedSession> sessions) {
  if (sameArchives(archivedSessions_, sessions)) return;
  archivedSessions_ = std::move(sessions);
  Q_EMIT archivedSessionsChanged();
}
void AppViewModel::setHasCompletedOnboarding(bool on) {
  assign(hasCompletedOnboarding_, on, &AppViewModel::hasCompletedOnboardingChanged);
}
void AppViewModel::setPendingTerminalCommand(std::optional<QString> command) {
  assign(pendingTerminalCommand_, std::move(command), &AppViewModel::pendingTerminalCommandChanged);
}
void AppViewModel::setCachedArtifactCenterItems(QList<TaskArtifact> items) {
  assign(cachedArtifactCenterItems_, std::move(items), &AppViewModel::cachedArtifactCenterItemsChanged);
}
void AppViewModel::setTelegramBridgeActive(bool on) {
  assign(telegramBridgeActive_, on, &AppViewModel::telegramBridgeActiveChanged);
}

}  // namespace korvantis
