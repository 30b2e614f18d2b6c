#pragma once
// The central view model: one object on the main thread for the life of the
// window, holding the state that the window shows and one instance of every
// service. Its operations are defined in one source file per concern (the
// sections below name them); observed fields are Qt properties whose setters
// signal only a real change.
#include "agents/agent_command_service.h"
#include "agents/agent_prompt_store.h"
#include "agents/agent_status_service.h"
#include "agents/agent_store.h"
#include "agents/agent_view_model.h"
#include "agents/api_agent_command_service.h"
#include "agents/api_agent_config.h"
#include "agents/api_agent_status_service.h"
#include "agents/api_agent_store.h"
#include "agents/mcp_tool_router.h"
#include "agents/openrouter_models_service.h"
#include "agents/provider_requests.h"
#include "artifacts/artifact_center_filter.h"
#include "artifacts/html_patch.h"
#include "artifacts/streaming_manager.h"
#include "base/cancel_token.h"
#include "base/clock.h"
#include "housekeeping/completion_sound.h"
#include "housekeeping/diagnostics_service.h"
#include "housekeeping/test_chat_service.h"
#include "integrations/screen_capture.h"
#include "integrations/telegram_bridge_service.h"
#include "integrations/telegram_preview_server.h"
#include "integrations/voice_control_service.h"
#include "model/app_language.h"
#include "model/archived_session.h"
#include "model/attached_file.h"
#include "model/chat_message.h"
#include "model/chat_view_model.h"
#include "model/execution_profile.h"
#include "model/local_agent.h"
#include "model/patch_highlight.h"
#include "model/session_archive_store.h"
#include "model/session_snapshot.h"
#include "orchestration/quit_save_report.h"
#include "model/session_store.h"
#include "model/task_artifact.h"
#include "model/task_item.h"
#include "model/task_router.h"
#include "model/store_reports.h"
#include "orchestration/saved_copy.h"
#include "orchestration/system_notifier.h"
#include "persistent/agent_memory_store.h"
#include "persistent/agent_runtime_manager.h"
#include "persistent/agentic_loop.h"
#include "persistent/message_bus.h"
#include "persistent/persistent_agent_manager.h"
#include "persistent/persistent_agent_records.h"
#include "persistent/trigger_engine.h"
#include "preview/preview_manager.h"
#include "preview/simulator_app_opener.h"
#include "preview/simulator_service.h"
#include "process/process_runner.h"
#include "process/project_detection.h"
#include "process/service_provider.h"
#include "process/xcode_build_service.h"
#include "teamflow/team_flow_manager.h"
#include "teamflow/team_flow_records.h"

#include <QCoroTask>
#include <QDateTime>
#include <QFuture>
#include <QHash>
#include <QList>
#include <QMap>
#include <QMetaObject>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace korvantis {

// True when the environment variable "KORVANTIS_DEV_UI" is exactly "1";
// read at every call.
bool isDeveloperUIEnabled();

// What the view model needs of its surroundings besides the services:
// clock, desktop notifications, launcher badge, completion sound and whether
// the application is in front. Anything left empty gets the real one.
struct AppViewModelEnvironment {
  // False starts without the saved session (and requests a save at once).
  bool restoreSession = true;
  // Every timer, debounce, throttle and poll of the view model runs on it.
  Clock* clock = nullptr;
  std::shared_ptr<SystemNotifier> notifier;
  std::shared_ptr<LauncherBadge> badge;
  std::shared_ptr<CompletionSoundPlayer> sound;
  std::function<bool()> isApplicationActive;
  // Environment lookup (variable name → value, or none); the process
  // environment when empty.
  std::function<std::optional<QByteArray>(const char*)> environmentVariable;
  // The Telegram road: the screen grabber (none: no screenshot is taken),
  // the LAN preview server (none: the process's shared one), the lookup of
  // the machine's LAN address (none: its network interfaces) and the shared
  // folder swept for fresh images (empty: "/tmp").
  std::shared_ptr<ScreenCapture> screenCapture;
  TelegramPreviewServer* telegramPreviewServer = nullptr;
  std::function<std::optional<QString>()> localIPAddress;
  QString sharedImageFolder;
  // Opens the Simulator application after a boot.
  std::shared_ptr<SimulatorAppOpener> simulatorAppOpener;
};

// The reply of a run settled as its session ended (app_view_model_session_runs.cpp).
struct SettledRunReply;

class AppViewModel final : public QObject {
  Q_OBJECT
  Q_PROPERTY(QList<TaskItem> taskQueue READ taskQueue WRITE setTaskQueue NOTIFY taskQueueChanged)
  Q_PROPERTY(bool useTestChat READ useTestChat WRITE setUseTestChat NOTIFY useTestChatChanged)
  Q_PROPERTY(AppLanguage appLanguage READ appLanguage WRITE setAppLanguage NOTIFY appLanguageChanged)
  Q_PROPERTY(bool isSending READ isSending WRITE setIsSending NOTIFY isSendingChanged)
  Q_PROPERTY(std::optional<QUuid> selectedTaskID READ selectedTaskID WRITE setSelectedTaskID NOTIFY
                 selectedTaskIDChanged)
  Q_PROPERTY(bool isExportingDiagnostics READ isExportingDiagnostics WRITE setIsExportingDiagnostics
                 NOTIFY isExportingDiagnosticsChanged)
  Q_PROPERTY(std::optional<QString> lastDiagnosticsExportPath READ lastDiagnosticsExportPath WRITE
                 setLastDiagnosticsExportPath NOTIFY lastDiagnosticsExportPathChanged)
  Q_PROPERTY(std::optional<QString> lastDiagnosticsError READ lastDiagnosticsError WRITE
                 setLastDiagnosticsError NOTIFY lastDiagnosticsErrorChanged)
  Q_PROPERTY(ExecutionProfile executionProfile READ executionProfile WRITE assignExecutionProfile
                 NOTIFY executionProfileChanged)
  Q_PROPERTY(bool autoQALoopEnabled READ autoQALoopEnabled WRITE setAutoQALoopEnabled NOTIFY
                 autoQALoopEnabledChanged)
  Q_PROPERTY(bool autoQAIsRunning READ autoQAIsRunning WRITE setAutoQAIsRunning NOTIFY
                 autoQAIsRunningChanged)
  Q_PROPERTY(std::optional<QString> autoQALastSummary READ autoQALastSummary WRITE
                 setAutoQALastSummary NOTIFY autoQALastSummaryChanged)
  Q_PROPERTY(QSet<QString> pinnedArtifactKeys READ pinnedArtifactKeys WRITE setPinnedArtifactKeys
                 NOTIFY pinnedArtifactKeysChanged)
  Q_PROPERTY(std::optional<QUuid> liveTaskID READ liveTaskID WRITE setLiveTaskID NOTIFY
                 liveTaskIDChanged)
  Q_PROPERTY(std::optional<QUuid> liveMessageID READ liveMessageID WRITE setLiveMessageID NOTIFY
                 liveMessageIDChanged)
  Q_PROPERTY(QList<DetectedProject> detectedProjects READ detectedProjects WRITE
                 setDetectedProjects NOTIFY detectedProjectsChanged)
  Q_PROPERTY(std::optional<DetectedProject> selectedProject READ selectedProject WRITE
                 setSelectedProject NOTIFY selectedProjectChanged)
  Q_PROPERTY(QList<ArchivedSession> archivedSessions READ archivedSessions WRITE
                 setArchivedSessions NOTIFY archivedSessionsChanged)
  Q_PROPERTY(bool hasCompletedOnboarding READ hasCompletedOnboarding WRITE
                 setHasCompletedOnboarding NOTIFY hasCompletedOnboardingChanged)
  Q_PROPERTY(std::optional<QString> pendingTerminalCommand READ pendingTerminalCommand WRITE
                 setPendingTerminalCommand NOTIFY pendingTerminalCommandChanged)
  Q_PROPERTY(QList<TaskArtifact> cachedArtifactCenterItems READ cachedArtifactCenterItems WRITE
                 setCachedArtifactCenterItems NOTIFY cachedArtifactCenterItemsChanged)
  Q_PROPERTY(bool telegramBridgeActive READ telegramBridgeActive WRITE setTelegramBridgeActive
                 NOTIFY telegramBridgeActiveChanged)

 public:
  // A built conversation context with what it was built from.
  struct ContextCacheEntry {
    int messageCount = 0;
    std::optional<QUuid> lastID;
    QString value;
  };

  // One FIND/REPLACE section of a patch block; both trimmed, find not empty.
  using HTMLPatchBlock = korvantis::HTMLPatchBlock;

  // Limits (fixed for the object's life).
  static constexpr double autoQACooldown = 60.0;
  static constexpr int maxContextMessages = 10;
  static constexpr int maxContextCharacters = 12000;
  static constexpr int maxPersistedMessages = 120;
  static constexpr int maxPersistedQueueItems = 60;
  static constexpr double durationEstimateMaxSeconds = 900.0;
  static constexpr double durationEstimateAlpha = 0.28;
  // Autosave delays, in milliseconds.
  static constexpr qint64 sessionSaveDelayMs = 350;
  static constexpr qint64 sessionSaveDelayWhileSendingMs = 2000;
  // Longest wait of a change for its save while further changes keep
  // coming (a streamed reply changes the chat with every piece).
  static constexpr qint64 sessionSaveMaxWaitMs = 2000;
  // Status polling period, in milliseconds.
  static constexpr qint64 statusPollingIntervalMs = 8000;
  // Archived sessions kept.
  static constexpr int maxArchivedSessions = 20;

  // ===== Construction (app_view_model.cpp) =====

  // Takes its services from the container (which is dropped afterwards),
  // wires the sub-models, makes the subscriptions and starts the start-up
  // tasks; restores the saved session unless the environment says not to.
  explicit AppViewModel(ServiceProvider services, AppViewModelEnvironment environment = {},
                        QObject* parent = nullptr);
  // The services of ServiceProvider::live() with this command-line agent
  // registry, starting without the saved session.
  explicit AppViewModel(std::unique_ptr<AgentStore> agentStore, QObject* parent = nullptr);
  ~AppViewModel() override;

  // Writes "ru" or "en" under "appLanguage" of the program's settings.
  void persistLanguage();
  // Marks onboarding as done, here and in userDefaults.
  void completeOnboarding();
  // At quit: cancels the send, the polling and the pending autosave, saves a
  // snapshot unless the launch restore still runs, stops the persistent
  // agents and waits at most `waitMs` for the save and the stop.
  void handleWillTerminate(int waitMs = 3000);

  // The key of a pinned artifact: its stored kind, title and content joined
  // by "|".
  static QString artifactKey(const TaskArtifact& artifact);

  // Sub-models and services.
  ChatViewModel& chat() const { return *chat_; }
  AgentViewModel& agentVM() const { return *agentVM_; }
  StreamingManager& streaming() const { return *streaming_; }
  TeamFlowManager& teamFlowManager() const { return *teamFlowManager_; }
  PreviewManager& previewManager() const { return *previewManager_; }
  TelegramBridgeService& telegramBridge() const { return *telegramBridge_; }
  PersistentAgentManager& persistentAgentManager() const { return *persistentAgentManager_; }
  MCPToolRouter& toolRouter() const { return *toolRouter_; }
  // The tools of the persistent agents: those of the chat, with the file
  // tools confined to the same folder as the shell.
  MCPToolRouter& persistentToolRouter() const { return *persistentToolRouter_; }
  MessageBus& messageBus() const { return *messageBus_; }
  AgentMemoryStore& agentMemoryStore() const { return *agentMemoryStore_; }
  AgentRuntimeManager& runtimeManager() const { return *runtimeManager_; }
  TriggerEngine& triggerEngine() const { return *triggerEngine_; }
  bool developerToolsEnabled() const { return developerToolsEnabled_; }
  VoiceControlService& voiceService() const { return *voiceService_; }
  SimulatorService& simulatorService() const { return *simulatorService_; }
  XcodeBuildService& xcodeBuildService() const { return *xcodeBuildService_; }
  const TaskRouter& router() const { return router_; }
  AgentStore& agentStore() const { return *agentStore_; }
  AgentCommandService& commandService() const { return *commandService_; }
  AgentStatusService& statusService() const { return *statusService_; }
  SessionStore& sessionStore() const { return *sessionStore_; }
  DiagnosticsService& diagnosticsService() const { return *diagnosticsService_; }
  const TestChatService& testChatService() const { return testChatService_; }
  ApiAgentStore& apiAgentStore() const { return *apiAgentStore_; }
  ApiAgentStatusService& apiAgentStatusService() const { return *apiAgentStatusService_; }
  ApiAgentCommandService& apiAgentCommandService() const { return *apiAgentCommandService_; }
  OpenRouterModelsService& openRouterModelsService() const { return *openRouterModelsService_; }
  AgentPromptStore& promptStore() const { return *promptStore_; }
  SessionArchiveStore& sessionArchiveStore() const { return *sessionArchiveStore_; }
  ProcessRunning& qaRunner() const { return *qaRunner_; }
  QSettings& userDefaults() const { return *userDefaults_; }
  Clock& clock() const { return *clock_; }

  // Observed fields.
  const QList<TaskItem>& taskQueue() const { return taskQueue_; }
  void setTaskQueue(QList<TaskItem> queue);
  bool useTestChat() const { return useTestChat_; }
  void setUseTestChat(bool on);
  AppLanguage appLanguage() const { return appLanguage_; }
  // Also stores the language under "appLanguage", on every set.
  void setAppLanguage(AppLanguage language);
  bool isSending() const { return isSending_; }
  void setIsSending(bool on);
  const std::optional<QUuid>& selectedTaskID() const { return selectedTaskID_; }
  void setSelectedTaskID(std::optional<QUuid> id);
  bool isExportingDiagnostics() const { return isExportingDiagnostics_; }
  void setIsExportingDiagnostics(bool on);
  const std::optional<QString>& lastDiagnosticsExportPath() const { return lastDiagnosticsExportPath_; }
  void setLastDiagnosticsExportPath(std::optional<QString> path);
  const std::optional<QString>& lastDiagnosticsError() const { return lastDiagnosticsError_; }
  void setLastDiagnosticsError(std::optional<QString> error);
  ExecutionProfile executionProfile() const { return executionProfile_; }
  // The plain setter (session restore); the user's switch is
  // setExecutionProfile().
  void assignExecutionProfile(ExecutionProfile profile);
  bool autoQALoopEnabled() const { return autoQALoopEnabled_; }
  void setAutoQALoopEnabled(bool on);
  bool autoQAIsRunning() const { return autoQAIsRunning_; }
  void setAutoQAIsRunning(bool on);
  const std::optional<QString>& autoQALastSummary() const { return autoQALastSummary_; }
  void setAutoQALastSummary(std::optional<QString> summary);
  const QSet<QString>& pinnedArtifactKeys() const { return pinnedArtifactKeys_; }
  void setPinnedArtifactKeys(QSet<QString> keys);
  const std::optional<QUuid>& liveTaskID() const { return liveTaskID_; }
  void setLiveTaskID(std::optional<QUuid> id);
  const std::optional<QUuid>& liveMessageID() const { return liveMessageID_; }
  void setLiveMessageID(std::optional<QUuid> id);
  const QList<DetectedProject>& detectedProjects() const { return detectedProjects_; }
  void setDetectedProjects(QList<DetectedProject> projects);
  const std::optional<DetectedProject>& selectedProject() const { return selectedProject_; }
  void setSelectedProject(std::optional<DetectedProject> project);
  const QList<ArchivedSession>& archivedSessions() const { return archivedSessions_; }
  void setArchivedSessions(QList<ArchivedSession> sessions);
  bool hasCompletedOnboarding() const { return hasCompletedOnboarding_; }
  void setHasCompletedOnboarding(bool on);
  // A command line for the embedded terminal to run the next time it opens;
  // the terminal tab clears it after writing the command.
  const std::optional<QString>& pendingTerminalCommand() const { return pendingTerminalCommand_; }
  void setPendingTerminalCommand(std::optional<QString> command);
  const QList<TaskArtifact>& cachedArtifactCenterItems() const { return cachedArtifactCenterItems_; }
  void setCachedArtifactCenterItems(QList<TaskArtifact> items);
  bool telegramBridgeActive() const { return telegramBridgeActive_; }
  void setTelegramBridgeActive(bool on);

  // Plain fields that other units read and write.
  int autoFixAttempts = 0;
  QString lastHandledVoiceCommand;
  // A spoken command ran in the current recognition (cleared when the next
  // recognition starts).
  bool voiceCommandRanInRecognition = false;
  QMap<QString, QString> contextSummaries;
  QMap<TeamTaskPhase, double> phaseDurationAverages;
  double standaloneDurationAverage = 75.0;
  bool isRestoringSession = true;
  // True while a saved or archived session is being put back.
  bool isApplyingSnapshot = false;
  int autoQASuppressionDepth = 0;
  QDateTime lastAutoQADate = QDateTime::fromMSecsSinceEpoch(0, Qt::UTC).addYears(-2000);
  QHash<QString, ContextCacheEntry> contextCache;
  // The running send and the status polling loop: cancelling the token ends
  // the task.
  std::optional<CancelToken> activeSendTask;
  std::optional<CancelToken> statusPollingTask;
  // The pending autosave.
  ScheduledCallHandle persistWorkItem;
  // When the oldest request not yet saved came (monotonic ms).
  std::optional<qint64> unsavedSinceMs;

  // ===== Agent selection and instructions (app_view_model_agents_selection.cpp) =====
  std::optional<LocalAgent> defaultAgent() const;
  void selectAgent(const LocalAgent& agent);
  void selectAgentManually(const LocalAgent& agent);
  void toggleLocalAgentEnabled(const LocalAgent& agent);
  void removeLocalAgent(const LocalAgent& agent);
  QString agentPrompt(const QString& key) const;
  void setAgentPrompt(const QString& text, const QString& key);
  void persistAgentPrompts();
  void applyAgentStatuses(QHash<QString, AgentRuntimeStatus> statuses);
  QString agentSystemPrompt(const QString& task, const QString& key) const;

  // ===== Task sending and dispatch, API-agent runs (app_view_model_task_send.cpp) =====
  void sendTask();
  QCoro::Task<> performSend();
  void retryFailedTask(QUuid taskID);
  void cancelSend();
  QCoro::Task<> runApiAgents(QString prompt);

  // ===== Slash commands, guardrails and profile (app_view_model_commands.cpp) =====
  bool handleSlashCommand(const QString& text);
  std::optional<QString> checkGuardrails(const QString& text) const;
  // The user's switch: only towards development, with its chat notice.
  void setExecutionProfile(ExecutionProfile profile);

  // ===== Conversation context (app_view_model_context.cpp) =====
  QString buildContext(const QString& agentID);
  QString summarizeMessages(const QList<ChatMessage>& messages) const;
  std::optional<QString> contextLine(const ChatMessage& message) const;
  QList<ApiHistoryEntry> apiMessageHistory(int maxMessages, int maxCharacters) const;
  QString attachmentsContextBlock() const;
  QCoro::Task<> refreshDetectedProjects();

  // ===== CLI task execution, reply post-processing, API requests (app_view_model_task_execution.cpp) =====
  // `cancel` ends the run (the send's token when none is given).
  QCoro::Task<AgentResponse> executeTask(QString displayText, QString prompt, LocalAgent agent,
                                         std::optional<TeamTaskPhase> phase, bool selectTask,
                                         bool includeContext, bool skipSimulatorBuild,
                                         std::optional<CancelToken> cancel = std::nullopt);
  QCoro::Task<AgentResponse> processAgentReply(QUuid taskID, QUuid messageID,
                                               std::optional<TeamTaskPhase> phase,
                                               QString displayText, bool skipSimulatorBuild,
                                               AgentResponse response, QFuture<void> cardAhead);
  QCoro::Task<> processApiReply(QUuid messageID, QString author, ApiAgentResponse response);
  // Waits until no other run's end has taken effect in this turn of the
  // event loop (runs that finish together end one per turn).
  QCoro::Task<> awaitRunEndTurn();
  // Takes this turn of the event loop for a run's end.
  void takeRunEndTurn();
  // How many turns of the event loop a run's finish comes after taskEnding.
  static constexpr int kTaskEndingTurns = 3;
  // A run's end took effect in this turn of the event loop.
  bool runEndTurnTaken = false;
  QCoro::Task<> executeToolCalls(QString replyText);
  QCoro::Task<> executeToolCalls(QList<MCPToolCall> calls);
  void scheduleSimulatorAutoBuild();
  QCoro::Task<> executeApiTask(QString prompt, ApiAgentConfig config, QString model);

  // ===== Live output streaming =====
  // (the operations live on StreamingManager, artifacts/streaming_manager*.cpp)

  // ===== Chat operations and HTML patching (app_view_model_chat.cpp) =====
  // Message edits go through the chat model, which announces them; the
  // context cache is emptied on every such announcement.
  void updateMessage(QUuid messageID, const QString& text, bool isError = false);
  void appendToMessage(QUuid messageID, const QString& text);
  std::optional<QString> messageText(QUuid messageID) const;
  void toggleReaction(QUuid messageID, std::optional<MessageReaction> reaction);
  // The patch of a finished reply. `runMessageID` is the message the reply
  // streamed into: sections already applied while it streamed are not
  // applied again. Without it every section applies.
  void applyHTMLPatches(const QString& replyText, std::optional<QUuid> runMessageID = std::nullopt);
  // Applies the sections of a patch text to the newest earlier answer with
  // an HTML block. With a run record, a section is applied at most once per
  // run and retried only once the target has changed; `endedSectionsOnly`
  // skips sections whose END marker has not arrived yet.
  void applyHTMLPatchText(const QString& patchText, PatchRunRecord* run = nullptr,
                          bool endedSectionsOnly = false);
  static QList<HTMLPatchBlock> parsePatchBlocks(const QString& text);
  // Start and end (exclusive) offsets of the content of the first HTML code
  // block, or none.
  static std::optional<std::pair<qsizetype, qsizetype>> findHTMLBlockRange(const QString& text);
  static QList<PatchHighlight::DiffLine> patchDiffLines(const QStringList& oldLines,
                                                        const QStringList& newLines);

  // ===== Task progress and completion (app_view_model_task_state.cpp) =====
  double estimatedDuration(std::optional<TeamTaskPhase> phase) const;
  QString phaseStatusText(std::optional<TeamTaskPhase> phase) const;
  void updateTaskProgress(QUuid taskID, const QString& outputPreview,
                          std::optional<TeamTaskPhase> phase);
  void finishTask(QUuid taskID, std::optional<TeamTaskPhase> phase, const AgentResponse& response,
                  const QString& outputPreview, QList<TaskArtifact> artifacts);
  std::optional<TaskItem> selectedTask() const;
  void toggleBookmark(QUuid taskID);
  void recordPhaseDuration(std::optional<TeamTaskPhase> phase, double seconds);
  QString completionStatusText(bool success) const;

  // ===== Autosave and derived state (app_view_model_persistence.cpp) =====
  void setupAutoSave();

  // ===== The stores' failed saves and damaged files (app_view_model_store_reports.cpp) =====
  // Every store's report reaches the chat here. A failed save is told once
  // per store while its saves keep failing (again once one went through);
  // a file set aside is told once. Notices that come while the launch's
  // restore is under way wait for its end.
  void noteStoreSaveOutcome(StoreKind kind, const QString& error, const QString& subject);
  void noteStoreFileSetAside(const SetAsideFile& file);
  // The ends of the saves that the views wait on: the view goes back to
  // what the disk holds when a save failed (see SavedCopy). True when it was
  // saved.
  void apiAgentsSaved(quint64 ticket, const QList<ApiAgentConfig>& configs, const SaveOutcome& outcome);
  void agentPromptsSaved(quint64 ticket, const QMap<QString, QString>& prompts, const SaveOutcome& outcome);
  bool persistentAgentsSaved(quint64 ticket, const QList<PersistentAgentConfig>& agents, const SaveOutcome& outcome);
  // A History entry whose file could not be deleted is listed again (the
  // file is still there).
  void archiveDeletionFailed(const ArchivedSession& session, const QString& error);

  // ===== Attachments (app_view_model_attachments.cpp) =====
  void attachFiles(const QString& filePath);
  void removeAttachment(QUuid id);
  std::optional<QString> saveAttachmentData(const QByteArray& data, const QString& extension);
  // Deletes the attachment copies that neither the chat nor an archived
  // session refers to; runs on a worker and returns at once.
  void cleanupOrphanedAttachments();

  // ===== The runs of the session (app_view_model_session_runs.cpp) =====
  // A run's hold on the view model and on the session it started in. It
  // tests false once the view model is gone, or once the session has been
  // put away (archived, replaced, cleared or saved for a quit) since the run
  // began: a run that finds it false takes no further step, so nothing of
  // it lands in another session.
  class SessionBound {
   public:
    explicit SessionBound(AppViewModel* vm) : vm_(vm), epoch_(vm->sessionEpoch_) {}
    explicit operator bool() const { return vm_ && vm_->sessionEpoch_ == epoch_; }
    AppViewModel* operator->() const { return vm_.data(); }
    AppViewModel* get() const { return vm_.data(); }

   private:
    QPointer<AppViewModel> vm_;
    quint64 epoch_;
  };
  // What a run had when its agent ended: the outcome, and the reply text
  // when it is known.
  struct RunEnd {
    bool success = false;
    QString text;
    QDateTime finishedAt;
  };
  // An agent run whose message (and task, when it has one) is in the chat
  // now: what stopping it at the session's end needs.
  struct OpenRun {
    QUuid messageID;
    std::optional<QUuid> taskID;
    std::optional<TeamTaskPhase> phase;
    bool api = false;
    QString agentName;
    QDateTime startedAt;
    CancelToken cancel;
    // Hands on the pieces still on their way to the message.
    std::function<void()> deliverPending;
    // Set once the agent has ended; the message then holds its whole reply
    // once the stream is flushed.
    std::optional<RunEnd> ended;
    // The message holds the final reply text.
    bool replyFinal = false;
    // A command-line run: the command line its artifacts are read with, and,
    // once its agent has ended normally, its output being cleaned into the
    // reply text that its end gives.
    std::optional<QString> commandLine;
    QFuture<QString> endReply;
  };
  // Which session is current: it changes whenever runs are stopped for the
  // session's end.
  quint64 sessionEpoch() const { return sessionEpoch_; }
  void openRun(OpenRun run);
  // The open run of that message, or none.
  OpenRun* findOpenRun(const QUuid& messageID);
  void closeRun(const QUuid& messageID);
  // Stops every run of the session and settles what it shows, before the
  // session is saved for a quit, archived or replaced: what the live output
  // still holds of each run goes into its message whole; a run cut short
  // says so in its message (an API reply is marked failed, for a retry) and
  // its task ends failed at the time it was stopped; a run whose agent had
  // already ended keeps its outcome and gets the reply its end gives: the
  // output cleaned as the end cleans it, off the main thread. A flow or a
  // test loop cut short says so in the chat. Then the session's runs are
  // let go (SessionBound turns false) and stopped, together with the send,
  // the flow and the debate they belong to. The replies still being cleaned
  // and the artifacts of the settled tasks are worked out on a worker
  // afterwards and put in wherever the message and the task then are (the
  // chat, the archive, or both); a quit waits for them (awaitSettledReplies)
  // before its save.
  void stopAndSettleRuns(bool quitting = false);
  // Whether replies of settled runs are still being worked out.
  bool hasUnsettledReplies() const { return unsettledReplies_ > 0; }
  // Returns once every reply of the runs settled so far is in.
  QCoro::Task<> awaitSettledReplies();

  // ===== Sessions (app_view_model_session.cpp) =====
  void newSession();
  void archiveCurrentSession();
  // The history's record of the working session in `snapshot`, with a new id.
  ArchivedSession archiveOfWorkingSession(SessionSnapshot snapshot) const;
  void resetSessionState();
  // Puts the session back: at once when its snapshot is in memory, else
  // once it has been read from its file off the main thread (a newer
  // restore asked meanwhile wins; one that does not read is told in the
  // chat and changes nothing).
  void restoreArchivedSession(const ArchivedSession& session);
  void deleteArchivedSession(QUuid id);
  // The artifacts read out of a settled task's reply, put into the archived
  // session that holds the task, which is then written again (durably; a
  // failure is told in the chat and the write tried again later).
  void attachArtifactsToArchive(const QUuid& taskID, const QList<TaskArtifact>& artifacts);
  // The quit's save: the archives not yet on the disk first, then the
  // working file, unless an archive of the session it holds could not be
  // written; then the session the user was in goes into History instead.
  // What could not be written, or went elsewhere, is in the report; called
  // again (after the user freed some space) it tries everything again.
  QCoro::Task<QuitSaveReport> saveSessionForQuit();
  // Whether an archived session's newest state is not yet on the disk.
  bool isArchivePending(const QUuid& id) const { return pendingArchives_.contains(id); }
  SessionSnapshot makeSessionSnapshot() const;
  // The same for the autosave: a reply that grew since the last one comes
  // in pieces (SessionSnapshot::textPieces), so that the save in flight
  // does not share it with the chat.
  SessionSnapshot makeSessionSnapshotForSave();
  void scheduleSessionSave();
  // What the launch restore reads off the main thread: the session file's
  // snapshot (or where an unreadable file was kept aside, and whether it
  // waits for the secret store), sessions kept aside earlier that open now,
  // and the Telegram bridge's secrets when it was on.
  struct LaunchRead {
    std::optional<SessionSnapshot> snapshot;
    QString movedAsidePath;
    bool waitsForStore = false;
    bool secretStoreAnswered = true;
    QList<SessionStore::KeptSession> recovered;
    std::optional<QString> telegramToken, telegramChatID;
  };
  QFuture<LaunchRead> readSessionForLaunch() const;
  QCoro::Task<> restoreSessionOnLaunch(QFuture<LaunchRead> reading);
  TaskItem markInterruptedTask(TaskItem task) const;

  // ===== Artifact centre (app_view_model_artifacts.cpp) =====
  void refreshArtifactCenterItems();
  QList<TaskArtifact> artifactCenterItems(ArtifactCenterFilter filter) const;
  void togglePinnedArtifact(const TaskArtifact& artifact);

  // ===== Automatic test loop (app_view_model_auto_qa.cpp) =====
  QCoro::Task<> runAutoQA(QString taskText);
  std::optional<QString> autoQAProjectURL() const;

  // ===== API-agent management (app_view_model_api_agents.cpp) =====
  // False when the secret store refused the token: then nothing is added,
  // so that no agent stays without its key. An empty token adds nothing and
  // is no failure.
  bool addApiAgent(const QString& token);
  void removeApiAgent(QUuid configID);
  void toggleApiAgentEnabled(QUuid configID);
  QCoro::Task<> refreshApiAgentStatuses();
  QCoro::Task<> loadApiAgentModels(QUuid configID, bool force);
  void setOpenRouterModelSelected(const QString& modelID, bool selected, QUuid configID);
  void toggleApiModelEnabled(const QString& modelID, QUuid configID);
  bool isApiModelEnabled(const QString& modelID, QUuid configID) const;
  void persistApiAgents();

  // ===== Voice control and agent status polling (app_view_model_voice_status.cpp) =====
  QCoro::Task<> toggleVoiceControl();
  void observeVoiceTranscript();
  void startStatusPolling();
  void startVoiceIfRequested();

  // ===== Diagnostics export (app_view_model_diagnostics.cpp) =====
  QCoro::Task<> exportDiagnostics();

  // ===== Debate support (app_view_model_debate.cpp) =====
  QCoro::Task<QList<std::pair<QString, QString>>> runDebateAgents(QList<LocalAgent> agents,
                                                                 QString taskText);
  QCoro::Task<std::pair<QString, QString>> runDebateAgent(LocalAgent agent, QString taskText);
  static QString formatVariantForJudge(int index, const QString& agentName,
                                       const QString& replyText, int limit);
  void setDebateWinner(std::optional<QString> name);
  QCoro::Task<> closeDebateArenaAfterDelay();

  // ===== Team flow run and editing (teamflow/app_view_model_team_flow.cpp) =====
  // One run of a flow: the nodes of the chain from the start node, one after
  // another; `prompt` (the guarded task) goes into the role prompts, the
  // images of `attachedFiles` to the first node. Announces its plan and a
  // failure as Flow notices; a stopped run ends at once and quietly.
  QCoro::Task<> runTeamFlow(QString taskText, QString prompt, QList<AttachedFile> attachedFiles);
  // Clears isSending, the manager's running flag and its active node.
  void endTeamFlowRun();
  // "[n] agent • role" of the plan's path; position from 0.
  QString teamFlowPathLine(int position, const TeamFlowNode& node) const;
  // The nodes the chain leaves out, or none.
  std::optional<QString> skippedTeamFlowNodesSummary(const QList<TeamFlowNode>& ordered) const;
  // "n. agent • role"; index from 0.
  QString skippedTeamFlowNodeLine(int index, const TeamFlowNode& node) const;
  QString teamFlowPrompt(const TeamFlowNode& node, const QString& task, const QString& handOff) const;
  // Flips Flow mode; turning it on turns routing and Team mode off and says so
  // in the chat.
  void toggleTeamFlowMode();
  // Replaces the graph with the template's chain; announces it when asked.
  void applyTeamFlowTemplate(TeamFlowTemplate flowTemplate, bool announce);
  // Adds a node for the agent, or for the default agent (else the selected
  // one, else the first built-in agent).
  void addTeamFlowNode(std::optional<TeamFlowAgent> agent = std::nullopt);
  // The notices of a refused link (the callbacks of TeamFlowManager::connect).
  void reportTeamFlowCycle();
  void reportTeamFlowSelfLink();
  // The agents a node can be given, in display order.
  QList<TeamFlowAgent> teamFlowAgentOptions() const;

  // ===== Team-flow nodes and their agents (teamflow/app_view_model_team_flow_nodes.cpp) =====
  // How far a run's node loop has come: its nodes in running order, the
  // position of the node that runs or runs next, and whether that one has
  // begun.
  struct TeamFlowProgress {
    QList<TeamFlowNode> nodes;
    qsizetype position = 0;
    bool begun = false;
    // The step that failed ("[n] agent • role") and why, for the run's notice.
    QString failedStep;
    QString failure;
  };
  // A run as its nodes see it: which run it is (a newer one owns the
  // manager's run state) and the token that Stop cancels.
  struct TeamFlowRun {
    quint64 generation = 0;
    CancelToken token;
    // For the notice of a run stopped with its session.
    std::shared_ptr<TeamFlowProgress> progress;
  };
  // Runs the nodes in order (up to three attempts each, the review gate);
  // `previousOutput` carries the hand-off in and out. True when every node
  // that ran succeeded.
  QCoro::Task<bool> runTeamFlowNodes(QString guardedTask, QList<AttachedFile> attachments,
                                     QList<TeamFlowNode> nodes,
                                     std::shared_ptr<QString> previousOutput, TeamFlowRun run);
  // One attempt: the node's agent races a time-out on the clock; the first
  // result wins, the other is cancelled and awaited. (false, "timeout") when
  // the time-out wins.
  QCoro::Task<TeamFlowStepResult> runTeamFlowNodeWithTimeout(
      TeamFlowNode node, std::optional<LocalAgent> localAgent, QString stepLabel, QString prompt,
      QList<ApiImage> images, qint64 timeoutMs, CancelToken cancel);
  // The node's agent without the time-out: a local agent through
  // executeTask, an API model through runTeamFlowApiNode.
  QCoro::Task<TeamFlowStepResult> runTeamFlowNodeAgent(TeamFlowNode node,
                                                       std::optional<LocalAgent> localAgent,
                                                       QString stepLabel, QString prompt,
                                                       QList<ApiImage> images, CancelToken cancel);
  // An API model's run with its own task, message and live output.
  QCoro::Task<TeamFlowStepResult> runTeamFlowApiNode(QString stepLabel, QString prompt,
                                                     TeamFlowAgent agent, TeamTaskPhase phase,
                                                     QList<ApiImage> images, CancelToken cancel);
  // The command-line agent a node's task is shown with.
  LocalAgent teamFlowTaskAgent(const TeamFlowAgent& agent) const;
  // One streamed piece of an API reply: into the message's stream, then the
  // task's progress from the message's text so far.
  void applyApiStreamChunk(QUuid messageID, const QString& chunk, QUuid taskID,
                           std::optional<TeamTaskPhase> phase);

  // ===== Debate (teamflow/app_view_model_debate_run.cpp) =====
  // Every enabled CLI agent answers at once, then one of them judges; the
  // pages go to the arena and the best one to the preview. A stopped debate
  // runs no judge and posts no verdict.
  QCoro::Task<> runDebate(QString prompt);
  // Runs the judge on the answers; none when stopped.
  QCoro::Task<std::optional<AgentResponse>> judgeDebate(QList<LocalAgent> participants,
                                                        QList<std::pair<QString, QString>> answers,
                                                        QString taskText, CancelToken cancel);
  // Reads the verdict: the winner, the arena, the preview and the notice.
  void finishDebate(const QList<std::pair<QString, QString>>& answers, const QString& verdict);

  // ===== Persistent agents (persistent/app_view_model_persistent_agents.cpp) =====
  // Registers the built-in tool servers, loads the agents, registers the
  // runtimes and the triggers of the enabled ones and starts the state poll.
  QCoro::Task<> bootstrapPersistentAgents();
  QCoro::Task<> registerAgentRuntime(PersistentAgentConfig config);
  QCoro::Task<> addPersistentAgent(PersistentAgentConfig config);
  // Also hands the agent's runtime its new configuration for its next run
  // (or registers one where there is none).
  QCoro::Task<> updatePersistentAgent(PersistentAgentConfig config);
  QCoro::Task<> deletePersistentAgent(QUuid agentID);
  QCoro::Task<> stopPersistentAgent(QUuid agentID);
  QCoro::Task<> resumePersistentAgent(QUuid agentID);
  // The state poll's period, in milliseconds.
  static constexpr qint64 persistentAgentPollIntervalMs = 5000;
  // Set once the start-up of the persistent agents has run to its end.
  bool persistentAgentsStarted = false;
  // Set once the start-up has read the saved agents. Until then the shown
  // list holds only what was added meanwhile, and saving it would drop the
  // saved ones.
  bool persistentAgentsLoaded = false;

  // ===== Persistent-agent runs (persistent/app_view_model_persistent_agents.cpp) =====
  QCoro::Task<> runPersistentAgentNow(QUuid agentID, QString task);
  QCoro::Task<> handleAgentTrigger(QUuid agentID, QString reason);
  void noteTriggerFired(const QUuid& agentID, const QString& reason);
  std::optional<ApiAgentConfig> resolveApiConfig(const PersistentAgentConfig& config) const;
  void postAgentChatMessage(ChatMessage message);
  void appendToAgentChatMessage(const QUuid& messageID, const QString& text);
  void formatLoopEvent(const LoopEvent& event, const QUuid& messageID);
  // The text formatLoopEvent appends for the event (empty for none).
  static QString loopEventText(const LoopEvent& event);

  // ===== Preview and simulator (preview/app_view_model_preview.cpp) =====
  std::optional<QString> applySwiftPatchBlocks(const QString& patchText, const QString& source) const;
  QCoro::Task<> autoBuildSimulatorPreview();
  QCoro::Task<> checkXcodeAvailability();

  // ===== Simulator road (preview/app_view_model_simulator.cpp) =====
  QCoro::Task<> refreshSimulatorDevices();
  QCoro::Task<> bootSelectedSimulator();
  // One build at a time: a request made while a build runs waits for it,
  // then builds the newest source; requests waiting together collapse into
  // the newest. The repair's own rebuild (isAutoFixRetry) runs within the
  // build that started it.
  QCoro::Task<> buildAndRunOnSimulator(bool isAutoFixRetry);
  QCoro::Task<> autoFixSwiftBuild(QString source, QStringList errors);
  // Publishes a screenshot of the polling.
  void handleSimulatorScreenshot(const QImage& image);
  // Where every simulator build puts its products (private temporary folder).
  static QString simulatorDerivedDataFolder();
  static constexpr double kSimulatorPollInterval = 0.5;
  static constexpr int kMaxAutoFixAttempts = 2;
  // True from the start of a build request to the end of its last repair.
  bool isSimulatorPipelineRunning() const { return simulatorPipelineRunning_; }
  static std::optional<QString> extractFencedCode(const QString& text, const QString& language);
  static std::optional<QString> extractPreviewHTML(const QString& text);
  // The first ten compiler error lines of a build log, from "Sources/" on.
  static QStringList parseBuildErrors(const QString& log);
  void setPreviewHTML(const QString& html);

  // ===== Voice commands and dictation (integrations/app_view_model_voice.cpp) =====
  // A transcript of voice control: a spoken command (after "команда ") or
  // the task draft while listening.
  void handleVoiceTranscript(const QString& transcript);
  // Runs the first command row whose keyword the lower-cased command text
  // holds; false when none matched (nothing happened).
  bool executeVoiceCommand(const QString& command);
  // Starts voice control; a start that fails says why in the chat, once.
  QCoro::Task<> startVoiceListening();

  // ===== Telegram (integrations/app_view_model_telegram.cpp and _telegram_replies.cpp) =====
  // Starts the bridge with a handler that answers through
  // handleTelegramMessage, on the next turn, then sets telegramBridgeActive;
  // nothing when either text is empty.
  void startTelegramBridge(const QString& token, const QString& chatID);
  // Starts (telegramBridgeActive true) or stops the bridge and writes the
  // flag under "tg_bridge_enabled" at once.
  void applyTelegramBridgeSettings(const QString& token, const QString& chatID);
  // The answer to one text from the chat: the agent commands, a screenshot,
  // or one enabled command-line agent's answer.
  QCoro::Task<TelegramReply> handleTelegramMessage(QString text);
  // Keeps the last 20 entries, each text cut to 2000 characters.
  void appendTelegramHistory(const QString& role, const QString& text);
  QString telegramHistoryPrompt() const;
  // A photo of the screen or of the window a word names, when the picture
  // is larger than 1000 bytes; none otherwise.
  QCoro::Task<std::optional<TelegramReply>> captureTelegramScreenshot(QString lowerRequest);
  // A photo when the answer names an image file, or speaks of a screenshot
  // and the shared folder got an image in the last 30 seconds.
  std::optional<TelegramReply> makeTelegramReply(const QString& answer) const;
  // For an answer holding an HTML page: the page goes to the LAN server and
  // the preview, and the reply is the link, else the page as a document.
  QCoro::Task<std::optional<TelegramReply>> makeTelegramHTMLReply(QString answer);
  static QString telegramPlainText(const QString& text);
  // Sends "✅ Korvantis connected" with the stored credentials as a plain
  // request (the bridge is left alone); true only for HTTP status 200.
  QCoro::Task<bool> sendTelegramTestMessage();
  TelegramPreviewServer& telegramPreviewServer() const;

  // The Telegram conversation, (role, text) pairs, oldest first; every
  // read and write holds the lock.
  QList<std::pair<QString, QString>> telegramHistory;
  mutable QMutex telegramHistoryLock;
  static constexpr int maxTelegramHistoryEntries = 20;
  static constexpr int maxTelegramHistoryCharacters = 2000;
  static constexpr double telegramAgentTimeout = 300.0;

  // Posts a system chat message (role system, new id, now) and empties the
  // context cache.
  void postSystemMessage(const QString& author, const QString& text);

 Q_SIGNALS:
  void taskQueueChanged();
  // A run's task ends with this output and these artifacts kTaskEndingTurns
  // turns of the event loop from now: what will show it may be made
  // meanwhile, a step on this turn and one on each turn after (the later
  // steps on zero-delay timers of the real clock, each started on the turn
  // before).
  void taskEnding(QUuid taskID, const QString& output, const QList<TaskArtifact>& artifacts);
  void useTestChatChanged();
  void appLanguageChanged();
  void isSendingChanged();
  void selectedTaskIDChanged();
  void isExportingDiagnosticsChanged();
  void lastDiagnosticsExportPathChanged();
  void lastDiagnosticsErrorChanged();
  void executionProfileChanged();
  void autoQALoopEnabledChanged();
  void autoQAIsRunningChanged();
  void autoQALastSummaryChanged();
  void pinnedArtifactKeysChanged();
  void liveTaskIDChanged();
  void liveMessageIDChanged();
  void detectedProjectsChanged();
  void selectedProjectChanged();
  void archivedSessionsChanged();
  // A saved or archived session was applied (its changes announced above).
  void snapshotApplied();
  // The launch's restore has ended: the saved session, when there was one,
  // is applied and its notices posted.
  void launchRestoreFinished();
  void hasCompletedOnboardingChanged();
  void pendingTerminalCommandChanged();
  void cachedArtifactCenterItemsChanged();
  void telegramBridgeActiveChanged();
  // The streaming sub-model changed (delivered on a later turn).
  void streamingChanged();
  // A simulator build request has ended (isSimulatorPipelineRunning false).
  void simulatorPipelineIdle();
  // The last reply of the settled runs is in (hasUnsettledReplies false).
  void repliesSettled();

 private:
  template <typename T>
  void assign(T& field, T value, void (AppViewModel::*signal)()) {
    if (field == value) return;
    field = std::move(value);
    Q_EMIT(this->*signal)();
  }
  std::optional<QByteArray> environmentValue(const char* name) const;
  bool isApplicationActive() const;

  // ----- construction (app_view_model.cpp) -----
  void startStartupTasks(int first, int last);
  QCoro::Task<> loadApiAgentsOnLaunch();
  QCoro::Task<> loadAgentPromptsOnLaunch();
  QCoro::Task<> checkXcodeOnLaunch();
  QCoro::Task<> loadDetectedProjectsOnLaunch();
  QCoro::Task<> loadArchivedSessionsOnLaunch();
  QCoro::Task<> bootstrapPersistentAgentsOnLaunch();
  QCoro::Task<> restoreSessionTask(QFuture<LaunchRead> reading);
  QCoro::Task<> startVoiceTask();

  // ----- agents selection -----

  // ----- task send (road) -----
  // The send task: performSend, then forgets itself unless a newer send
  // has taken its place.
  QCoro::Task<> runSendTask(CancelToken token);
  // Counts the sends that set isSending, so that a stopped send never
  // clears the flag of a newer one.
  quint64 sendGeneration_ = 0;

  // ----- commands (road) -----

  // ----- context (road) -----

  // ----- task execution (road) -----
  QCoro::Task<AgentResponse> answerFromTestChat(QUuid taskID, QUuid messageID,
                                                std::optional<TeamTaskPhase> phase, QString prompt,
                                                LocalAgent agent);
  QCoro::Task<> waitThenBuildSimulator();

  // ----- simulator road -----
  QCoro::Task<> runSimulatorPipeline();
  void openSimulatorApp();
  bool simulatorPipelineRunning_ = false;
  quint64 simulatorBuildTicket_ = 0;

  // ----- streaming (live) -----

  // ----- chat (live) -----

  // ----- task state -----
  // The queue entry's part of finishTask: state, preview, times, progress,
  // status line and artifacts (nothing when no entry has the id).
  void writeTaskEnd(QUuid taskID, std::optional<TeamTaskPhase> phase, const AgentResponse& response,
                    const QString& outputPreview, QList<TaskArtifact> artifacts);
  void postCompletionNotification(const AgentResponse& response, double duration,
                                  const QString& outputPreview);

  // ----- persistence -----
  bool agentPromptsLoaded_ = false;

  // ----- the stores' reports (app_view_model_store_reports.cpp) -----
  void setupStoreReports();
  // The notice is made in the language of the moment it is posted.
  void postStoreNotice(std::function<QString(AppLanguage)> notice);
  void postHeldStoreNotices();
  quint32 storeSaveFailing_ = 0;  // one bit per StoreKind
  QSet<QString> setAsideTold_;
  QList<std::function<QString(AppLanguage)>> heldStoreNotices_;
  // What the stores behind the views hold on the disk.
  SavedCopy<QList<ApiAgentConfig>> savedApiAgents_;
  SavedCopy<QMap<QString, QString>> savedAgentPrompts_;
  SavedCopy<QList<PersistentAgentConfig>> savedPersistentAgents_;
  // Removed API agents whose token goes once a saved list is without them.
  QSet<QUuid> tokensToDelete_;

  // ----- attachments (road) -----

  // ----- session -----
  quint64 sessionEpoch_ = 0;
  // By message id, in the order the runs began.
  QList<OpenRun> openRuns_;
  // Cancels the automatic test loop that runs now.
  CancelToken autoQACancel_;
  // The replies of settled runs being worked out, and how one is put in.
  int unsettledReplies_ = 0;
  void putInSettledReply(const SettledRunReply& reply);
  void settledReplyDone();
  // The notices of a flow and of a test loop stopped with their session.
  void noteFlowStopped(bool quitting);
  void noteAutoQAStopped(bool quitting);
  void applySnapshot(const SessionSnapshot& snapshot, bool atLaunch);
  void saveSessionIfDue();
  // Tells the first failed save of the session in the chat; the next ones
  // only once a save has gone through again.
  void noteSessionSaveOutcome(bool written, const QString& reason);
  bool sessionSaveFailing_ = false;
  // Tells in the chat that the secret store could not be asked for the
  // session key, once each time it goes away (not at every save).
  void noteSecretStoreChecked(bool answered);
  bool secretStoreAwayTold_ = false;
  void restoreSnapshot(const QString& title, const SessionSnapshot& snapshot);
  QCoro::Task<> restoreArchivedSessionFromFile(ArchivedSession session, quint64 generation);
  quint64 restoreGeneration_ = 0;

  // ----- archives on their way to the disk (app_view_model_archives.cpp) -----
  // An archived session is written before the working file may drop the
  // session it holds: until its file is on the disk (written and synced,
  // with its folder) the autosave leaves session.json as it is, so that a
  // kill at any moment finds the session in one of the two. A write that
  // fails is told in the chat (once per archive) and made again at the next
  // save and at the quit; meanwhile the record keeps its snapshot in memory.
  struct PendingArchive {
    quint64 generation = 0;  // of the newest write asked for
    QFuture<SessionArchiveStore::Result> write;  // that write
    bool failed = false;  // it failed: written again at the next save or the quit
    // Not on the disk at all yet.
    bool unwritten = false;
    // ... and session.json holds (a state of) its session, which it keeps
    // until the archive is written.
    bool holdsSession = false;
    bool told = false;  // its failure was told in the chat
  };
  QHash<QUuid, PendingArchive> pendingArchives_;
  quint64 archiveWriteGeneration_ = 0;
  // The working session, by a number that each reset moves on, and the one
  // whose state session.json holds (0: none of them, as far as is known),
  // with the saves of each still on their way.
  quint64 workingSession_ = 1;
  quint64 sessionFileHolds_ = 0;
  QHash<quint64, int> sessionSavesInFlight_;
  bool sessionFileMayHold(quint64 workingSession) const {
    return sessionFileHolds_ == workingSession || sessionSavesInFlight_.value(workingSession) > 0;
  }
  // Every write of session.json goes through here.
  void startSessionSave(SessionSnapshot snapshot);
  QCoro::Task<SessionStore::Saved> writeSessionFile(SessionSnapshot snapshot);
  // Set while the quit saves: the autosave and the chat's notices stand
  // still, and the quit's save alone decides what is written.
  bool quitSaving_ = false;
  // The session the user was in, once a quit wrote it into History.
  QUuid quitKeptArchive_;
  // The archives made in this run, by the tasks they hold.
  QHash<QUuid, QUuid> archiveOfTask_;
  // The newest archive, once written, keeps its snapshot in memory until a
  // newer one comes (its settled runs may still add to it, and restored
  // at once it keeps what its file does not: the retry mark of a cut
  // reply, times to the millisecond); then it is read from its file.
  QUuid keptArchive_;
  std::optional<ArchivedSnapshot> keptArchiveFile_;
  void releaseKeptArchive();
  bool archiveIsInMemory(const QUuid& id) const { return pendingArchives_.contains(id) || id == keptArchive_; }
  // A save of the working file waits for archives.
  bool sessionSaveHeld_ = false;
  ArchivedSession* findArchive(const QUuid& id);
  void writeArchive(const QUuid& id, bool firstWrite, bool holdsSession = false);
  QCoro::Task<> awaitArchiveWrite(QUuid id, quint64 generation, QFuture<SessionArchiveStore::Result> write);
  void noteArchiveWritten(const QUuid& id, quint64 generation, const SessionArchiveStore::Result& result);
  void noteArchiveFailure(const QUuid& id, const QString& reason);
  // Changes the archived session (`change` says whether it changed
  // anything) and writes it again: in memory when it is held there, else
  // read from its file, changed and written in one step of the store's.
  void changeArchive(const QUuid& id, std::function<bool(SessionSnapshot&)> change);
  QCoro::Task<> updateArchive(QUuid id, std::function<bool(SessionSnapshot&)> change);
  // A settled run's reply joins every archive that holds its message or task.
  void putSettledReplyInArchives(const SettledRunReply& reply);
  void forgetArchive(const QUuid& id);
  bool sessionWaitsForArchives() const;
  void retryFailedArchives();
  void saveHeldSession();

  // ----- artifacts (live) -----

  // ----- auto QA (road) -----

  // ----- API agents -----

  // ----- voice and status polling -----
  QCoro::Task<> runStatusPolling(CancelToken token);
  QCoro::Task<> refreshAgentStatuses();

  // ----- diagnostics -----

  // ----- team flow -----
  struct TeamFlowRace;
  QCoro::Task<> raceTeamFlowAgent(std::shared_ptr<TeamFlowRace> race, TeamFlowNode node,
                                  std::optional<LocalAgent> localAgent, QString stepLabel,
                                  QString prompt, QList<ApiImage> images);
  static QCoro::Task<> raceTeamFlowTimeout(std::shared_ptr<TeamFlowRace> race, Clock& clock,
                                           qint64 timeoutMs);
  // Counts the flow runs, so that a stopped run never touches a newer one's
  // state.
  quint64 teamFlowRunGeneration_ = 0;
  // The progress of the flow whose nodes run now, if any.
  std::shared_ptr<TeamFlowProgress> teamFlowProgress_;

  // ----- telegram -----
  // The reply for an HTML page (see makeTelegramHTMLReply).
  QCoro::Task<TelegramReply> telegramPageReply(QString page);
  // The shared folder swept for fresh images.
  QString telegramImageFolder() const;

  // ----- persistent agents -----
  // Saves the list; false (and the list shown as saved) when it failed.
  QCoro::Task<bool> savePersistentAgents(QList<PersistentAgentConfig> agents);
  std::shared_ptr<const AgenticLoop> makeAgenticLoop(const PersistentAgentConfig& config);
  AgentStateCallback agentStateCallback();
  std::optional<PersistentAgentConfig> findPersistentAgent(const QUuid& agentID, bool enabledOnly) const;
  std::optional<LocalAgent> cliAgentFor(const PersistentAgentConfig& config) const;
  // The end of every run: the bus message, then the shown state and last action.
  QCoro::Task<> finishAgentRun(QUuid agentID, std::shared_ptr<AgentRuntime> runtime, AgenticLoopResult result);
  // Ends the state poll.
  CancelToken persistentAgentPoll_;

  // ----- debate (road) -----
  QCoro::Task<> collectDebateAnswer(std::shared_ptr<QList<std::pair<QString, QString>>> answers,
                                    LocalAgent agent, QString taskText);

  // Fields, in declared order.
  Clock* clock_;
  std::unique_ptr<ChatViewModel> chat_;
  std::unique_ptr<AgentViewModel> agentVM_;
  std::unique_ptr<StreamingManager> streaming_;
  QList<TaskItem> taskQueue_;  // newest first
  bool useTestChat_ = false;
  AppLanguage appLanguage_ = AppLanguage::ru;
  bool isSending_ = false;
  std::unique_ptr<TeamFlowManager> teamFlowManager_;
  std::optional<QUuid> selectedTaskID_;
  bool isExportingDiagnostics_ = false;
  std::optional<QString> lastDiagnosticsExportPath_;
  std::optional<QString> lastDiagnosticsError_;
  ExecutionProfile executionProfile_ = ExecutionProfile::development;
  bool autoQALoopEnabled_ = true;
  bool autoQAIsRunning_ = false;
  std::optional<QString> autoQALastSummary_;
  QSet<QString> pinnedArtifactKeys_;
  std::optional<QUuid> liveTaskID_;
  std::optional<QUuid> liveMessageID_;
  QList<DetectedProject> detectedProjects_;
  std::optional<DetectedProject> selectedProject_;
  QList<ArchivedSession> archivedSessions_;
  bool hasCompletedOnboarding_ = false;
  std::optional<QString> pendingTerminalCommand_;
  std::unique_ptr<PreviewManager> previewManager_;
  QList<TaskArtifact> cachedArtifactCenterItems_;
  bool telegramBridgeActive_ = false;
  std::unique_ptr<TelegramBridgeService> telegramBridge_;
  std::unique_ptr<PersistentAgentManager> persistentAgentManager_;
  std::unique_ptr<MCPToolRouter> toolRouter_;
  std::unique_ptr<MCPToolRouter> persistentToolRouter_ = std::make_unique<MCPToolRouter>();
  std::unique_ptr<MessageBus> messageBus_;
  std::unique_ptr<AgentMemoryStore> agentMemoryStore_;
  std::unique_ptr<AgentRuntimeManager> runtimeManager_;
  std::unique_ptr<TriggerEngine> triggerEngine_;
  bool developerToolsEnabled_ = false;
  std::unique_ptr<VoiceControlService> voiceService_;
  std::unique_ptr<SimulatorService> simulatorService_;
  std::unique_ptr<XcodeBuildService> xcodeBuildService_;
  TaskRouter router_;
  std::unique_ptr<AgentStore> agentStore_;
  std::unique_ptr<AgentCommandService> commandService_;
  std::unique_ptr<AgentStatusService> statusService_;
  std::unique_ptr<SessionStore> sessionStore_;
  std::unique_ptr<DiagnosticsService> diagnosticsService_;
  TestChatService testChatService_;
  std::unique_ptr<ApiAgentStore> apiAgentStore_;
  std::unique_ptr<ApiAgentStatusService> apiAgentStatusService_;
  std::unique_ptr<ApiAgentCommandService> apiAgentCommandService_;
  std::unique_ptr<OpenRouterModelsService> openRouterModelsService_;
  std::unique_ptr<AgentPromptStore> promptStore_;
  std::unique_ptr<SessionArchiveStore> sessionArchiveStore_;
  std::shared_ptr<ProcessRunning> qaRunner_;
  std::unique_ptr<QSettings> userDefaults_;
  std::vector<QMetaObject::Connection> cancellables_;

  // The surroundings.
  AppViewModelEnvironment environment_;
  // Cancels the Telegram agent run at quit.
  CancelToken telegramCancel_;
};

}  // namespace korvantis
