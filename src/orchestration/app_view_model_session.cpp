// The working session: snapshot, autosave, archive, reset, restore.
#include "app_view_model.h"

#include "base/background_pool.h"
#include "base/files.h"
#include "base/ids.h"
#include "base/text.h"
#include "model/app_support.h"
#include "model/keychain.h"
#include "model/session_encryption.h"

#include <QCoroFuture>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QScopeGuard>
#include <QtConcurrent>
#include <algorithm>

namespace korvantis {

namespace {

const QString kPreviewCutSuffix = QStringLiteral("\n…");
constexpr int kPreviewLimit = 4000;
constexpr int kTitleLimit = 50;

QString sessionAuthor(AppLanguage language) {
  return bilingual(language, QStringLiteral("Session"), QStringLiteral("Сессия"));
}

AppViewModel::LaunchRead readSessionFile(const QString& path, const SessionEncryption::OpeningKeys& keys) {
  SessionStore::LaunchFiles files = SessionStore::openAtLaunch(path, keys);
  AppViewModel::LaunchRead result;
  result.snapshot = std::move(files.snapshot);
  result.movedAsidePath = std::move(files.keptAsidePath);
  result.waitsForStore = files.waitsForStore;
  result.secretStoreAnswered = files.storeAnswered;
  result.recovered = std::move(files.recovered);
  return result;
}

QString secretStoreAwayNotice(AppLanguage language) {
  return bilingual(language,
                   QStringLiteral("The secret store could not be reached (it is locked or not running), so the "
                                  "session key was not read from it. The session is still saved, and the next "
                                  "start opens it."),
                   QStringLiteral("Хранилище секретов недоступно (заблокировано или не запущено), поэтому ключ "
                                  "сессии из него не прочитан. Сессия по-прежнему сохраняется, и следующий "
                                  "запуск её откроет."));
}

// The history's title of a session: its first message of the user, on one
// line, cut to 50 characters.
QString titleOfSession(const SessionSnapshot& snapshot, AppLanguage language) {
  for (const ChatMessage& message : snapshot.messages) {
    if (message.role != MessageRole::user) continue;
    QString text = message.text;
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return firstGraphemes(trimmedWhitespace(text), kTitleLimit);
  }
  return bilingual(language, QStringLiteral("Untitled"), QStringLiteral("Без названия"));
}

// A session kept aside while the secret store was locked goes to the
// history; its file goes once the history holds it.
QCoro::Task<> keepRecoveredSession(QPointer<AppViewModel> self, SessionArchiveStore* store,
                                   ArchivedSession session, QString path) {
  SessionArchiveStore::Result result = co_await store->save(std::move(session));
  if (!result.ok()) {
    if (self) self->setLastDiagnosticsError(result.error);
    co_return;
  }
  QFile::remove(path);
}

// A deletion the user asked for (`asked`, with the entry as it was listed)
// that fails lists the entry again while its file is there, and is told.
QCoro::Task<> archiveDeleteTask(QPointer<AppViewModel> self, SessionArchiveStore* store, QUuid id,
                                bool reportFailure, std::optional<ArchivedSession> asked = std::nullopt) {
  const QString path = store->fileFor(id);
  SessionArchiveStore::Result result = co_await store->remove(id);
  if (!self || !reportFailure) co_return;
  if (result.ok() || !QFileInfo::exists(path)) {
    if (asked) StoreReports::shared().saveFinished(StoreKind::history, SaveOutcome());
    co_return;
  }
  self->setLastDiagnosticsError(result.error);
  if (asked) self->archiveDeletionFailed(*asked, result.error);
}

}  // namespace

SessionSnapshot AppViewModel::makeSessionSnapshot() const {
  SessionSnapshot snapshot;
  // The queue is newest first: the snapshot keeps the newest tasks.
  snapshot.taskQueue = taskQueue_.mid(0, maxPersistedQueueItems);
  for (TaskItem& task : snapshot.taskQueue) {
    // Counting characters is costly; only previews that may exceed the
    // limit are counted, and only as far as the limit.
    if (task.outputPreview.size() > kPreviewLimit) {
      const QString head = firstGraphemes(task.outputPreview, kPreviewLimit);
      if (head.size() < task.outputPreview.size()) task.outputPreview = head + kPreviewCutSuffix;
    }
  }
  const QList<ChatMessage>& messages = chat_->messages();
  snapshot.messages = messages.size() > maxPersistedMessages
                          ? messages.mid(messages.size() - maxPersistedMessages)
                          : messages;
  snapshot.draftTask = chat_->draftTask();
  snapshot.selectedAgentID = agentVM_->selectedAgent() ? agentVM_->selectedAgent()->id : QString();
  snapshot.autoRoute = agentVM_->autoRoute();
  snapshot.useTestChat = useTestChat_;
  snapshot.selectedTaskID = selectedTaskID_;
  snapshot.contextSummaries = contextSummaries;
  snapshot.appLanguage = appLanguage_;
  snapshot.enabledAgents = {};
  snapshot.executionProfile = executionProfile_;
  snapshot.autoQALoopEnabled = autoQALoopEnabled_;
  snapshot.suppressArtifactsInOutput = streaming_->suppressArtifactsInOutput();
  snapshot.pinnedArtifactKeys = QStringList(pinnedArtifactKeys_.cbegin(), pinnedArtifactKeys_.cend());
  snapshot.teamFlowMode = teamFlowManager_->teamFlowMode();
  snapshot.selectedTeamFlowTemplate = teamFlowManager_->selectedTeamFlowTemplate();
  snapshot.teamFlowNodes = teamFlowManager_->teamFlowNodes();
  snapshot.teamFlowEdges = teamFlowManager_->teamFlowEdges();
  snapshot.teamFlowStartNodeID = teamFlowManager_->teamFlowStartNodeID();
  return snapshot;
}

SessionSnapshot AppViewModel::makeSessionSnapshotForSave() {
  SessionSnapshot snapshot = makeSessionSnapshot();
  const QHash<QUuid, QStringList> grown = chat_->grownTextPieces();
  // The snapshot keeps the last messages of the chat.
  const qsizetype first = chat_->messages().size() - snapshot.messages.size();
  for (auto it = grown.cbegin(); it != grown.cend(); ++it) {
    const qsizetype row = chat_->indexOfMessage(it.key());
    if (row < first) continue;
    snapshot.messages[row - first].text = QString();
    snapshot.textPieces.insert(row - first, it.value());
  }
  return snapshot;
}

void AppViewModel::scheduleSessionSave() {
  if (isRestoringSession || quitSaving_) return;
  if (persistWorkItem) persistWorkItem->cancel();
  // Requests in a burst fold into one save, but a change never waits longer
  // than the longest wait for it, however long the burst goes on.
  const qint64 now = clock_->monotonicMs();
  if (!unsavedSinceMs) unsavedSinceMs = now;
  const qint64 delay = std::clamp<qint64>(*unsavedSinceMs + sessionSaveMaxWaitMs - now, 0,
                                          isSending_ ? sessionSaveDelayWhileSendingMs : sessionSaveDelayMs);
  persistWorkItem = clock_->schedule(delay, this, [this] { saveSessionIfDue(); });
}

void AppViewModel::saveSessionIfDue() {
  persistWorkItem.reset();
  unsavedSinceMs.reset();
  if (isRestoringSession || quitSaving_) return;
  // Archives whose write failed are written again first. While one that
  // holds a session left is not on the disk, session.json keeps that
  // session: the save waits, and is made once the archive is there.
  retryFailedArchives();
  if (sessionWaitsForArchives()) {
    sessionSaveHeld_ = true;
    return;
  }
  // The snapshot is taken here; encoding, sealing and writing run on the
  // store's own thread, and later requests do not cancel that write.
  sessionSaveHeld_ = false;
  startSessionSave(makeSessionSnapshotForSave());
}

void AppViewModel::startSessionSave(SessionSnapshot snapshot) { writeSessionFile(std::move(snapshot)); }

QCoro::Task<SessionStore::Saved> AppViewModel::writeSessionFile(SessionSnapshot snapshot) {
  QPointer<AppViewModel> self(this);
  // Until it lands, session.json may hold this working session.
  const quint64 working = workingSession_;
  ++sessionSavesInFlight_[working];
  QFuture<SessionStore::Saved> saving = sessionStore_->saveTelling(std::move(snapshot));
  const SessionStore::Saved saved = co_await saving;
  if (!self) co_return saved;
  if (--sessionSavesInFlight_[working] <= 0) sessionSavesInFlight_.remove(working);
  if (saved.written) sessionFileHolds_ = working;
  co_return saved;
}

void AppViewModel::noteSessionSaveOutcome(bool written, const QString& reason) {
  // The notice is itself a change to save: told once, it cannot repeat
  // itself while the disk stays full.
  if (written) {
    sessionSaveFailing_ = false;
    return;
  }
  // The quit's save tells what it could not write before the window goes.
  if (quitSaving_) return;
  if (std::exchange(sessionSaveFailing_, true)) return;
  postSystemMessage(sessionAuthor(appLanguage_),
                    bilingual(appLanguage_,
                              QStringLiteral("The session could not be saved: ") + reason +
                                  QStringLiteral(". The last saved copy is kept."),
                              QStringLiteral("Не удалось сохранить сессию: ") + reason +
                                  QStringLiteral(". Последняя сохранённая копия не тронута.")));
}

ArchivedSession AppViewModel::archiveOfWorkingSession(SessionSnapshot snapshot) const {
  ArchivedSession session;
  session.id = newUuid();
  session.title = titleOfSession(snapshot, appLanguage_);
  session.createdAt = clock_->now();
  session.messageCount = chat_->messages().size();
  session.taskCount = taskQueue_.size();
  session.summary = std::make_shared<const ArchivedSessionSummary>(ArchivedSessionSummary::of(snapshot.messages));
  session.snapshot = std::move(snapshot);
  return session;
}

void AppViewModel::archiveCurrentSession() {
  if (chat_->messages().isEmpty()) return;
  const SessionSnapshot snapshot = makeSessionSnapshot();
  ArchivedSession session = archiveOfWorkingSession(snapshot);
  for (const TaskItem& task : snapshot.taskQueue) archiveOfTask_.insert(task.id, session.id);
  // The archive that was the newest is read from its file from now on.
  releaseKeptArchive();
  QList<ArchivedSession> sessions = archivedSessions_;
  sessions.prepend(session);
  if (sessions.size() > maxArchivedSessions) {
    const QUuid dropped = sessions.takeLast().id;
    forgetArchive(dropped);
    archiveDeleteTask(this, sessionArchiveStore_.get(), dropped, false);
  }
  setArchivedSessions(std::move(sessions));
  // Written at once; until it is on the disk session.json keeps this
  // session, when it holds it (the autosave waits for it).
  writeArchive(session.id, /*firstWrite=*/true, sessionFileMayHold(workingSession_));
}

void AppViewModel::resetSessionState() {
  // Whatever still runs is stopped and let go of first: nothing of it may
  // land in the emptied session.
  stopAndSettleRuns();
  ++workingSession_;
  chat_->setMessages({});
  setTaskQueue({});
  chat_->setDraftTask(QString());
  setSelectedTaskID(std::nullopt);
  setLiveTaskID(std::nullopt);
  setLiveMessageID(std::nullopt);
  streaming_->setLiveOutput(QString());
  streaming_->setLiveArtifacts({});
  chat_->setAttachedFiles({});
  streaming_->stopAllStreams();
  setAutoQAIsRunning(false);
  setAutoQALastSummary(std::nullopt);
  contextSummaries.clear();
}

void AppViewModel::newSession() {
  // The runs end in the session they belong to, before it is archived.
  stopAndSettleRuns();
  // A chat without a user message (only notices, such as the one a previous
  // "New session" posted) is not archived: repeated presses would otherwise
  // push real sessions out of the kept archives.
  const QList<ChatMessage>& messages = chat_->messages();
  if (std::any_of(messages.begin(), messages.end(),
                  [](const ChatMessage& m) { return m.role == MessageRole::user; }))
    archiveCurrentSession();
  resetSessionState();
  postSystemMessage(sessionAuthor(appLanguage_),
                    bilingual(appLanguage_, QStringLiteral("New session started."),
                              QStringLiteral("Новая сессия начата.")));
  contextCache.clear();
  scheduleSessionSave();
}

void AppViewModel::applySnapshot(const SessionSnapshot& snapshot, bool atLaunch) {
  isApplyingSnapshot = true;
  const auto applied = qScopeGuard([this] {
    isApplyingSnapshot = false;
    Q_EMIT snapshotApplied();
  });
  chat_->setMessages(snapshot.messages);
  if (atLaunch) cleanupOrphanedAttachments();
  // Tasks that were running or waiting did not survive the restart; the
  // archive is marked too, since its tasks cannot be running now either.
  QList<TaskItem> queue;
  queue.reserve(snapshot.taskQueue.size());
  for (const TaskItem& task : snapshot.taskQueue) queue.append(markInterruptedTask(task));
  setTaskQueue(std::move(queue));
  chat_->setDraftTask(snapshot.draftTask);
  std::optional<LocalAgent> selected;
  for (const LocalAgent& agent : agentVM_->localAgents()) {
    if (agent.id == snapshot.selectedAgentID) {
      selected = agent;
      break;
    }
  }
  agentVM_->setSelectedAgent(selected ? selected : defaultAgent());
  agentVM_->setAutoRoute(snapshot.autoRoute);
  setUseTestChat(snapshot.useTestChat);
  setAppLanguage(snapshot.appLanguage);
  persistLanguage();
  assignExecutionProfile(ExecutionProfile::development);
  setAutoQALoopEnabled(snapshot.autoQALoopEnabled);
  streaming_->setSuppressArtifactsInOutput(snapshot.suppressArtifactsInOutput);
  setPinnedArtifactKeys(QSet<QString>(snapshot.pinnedArtifactKeys.cbegin(), snapshot.pinnedArtifactKeys.cend()));
  teamFlowManager_->setTeamFlowMode(snapshot.teamFlowMode);
  teamFlowManager_->setSelectedTeamFlowTemplate(snapshot.selectedTeamFlowTemplate);
  teamFlowManager_->setTeamFlowNodes(snapshot.teamFlowNodes);
  teamFlowManager_->setTeamFlowEdges(snapshot.teamFlowEdges);
  teamFlowManager_->setTeamFlowStartNodeID(snapshot.teamFlowStartNodeID);
  setSelectedTaskID(snapshot.selectedTaskID);
  if (!teamFlowManager_->teamFlowNodes().isEmpty()) teamFlowManager_->normalizeGraph();
  if (atLaunch) contextSummaries = snapshot.contextSummaries;
}

void AppViewModel::restoreArchivedSession(const ArchivedSession& session) {
  const quint64 generation = ++restoreGeneration_;
  // A snapshot in memory (an archive not yet written, say) is put back at
  // once; one on the disk is read there first, off the main thread.
  if (session.snapshot.isDecoded() && session.snapshot.error().isEmpty()) {
    // Copies: `session` may be an element of the list that archiving the
    // working session replaces.
    const QString title = session.title;
    const SessionSnapshot snapshot = session.snapshot.value();
    restoreSnapshot(title, snapshot);
    return;
  }
  restoreArchivedSessionFromFile(session, generation);
}

QCoro::Task<> AppViewModel::restoreArchivedSessionFromFile(ArchivedSession session, quint64 generation) {
  QPointer<AppViewModel> self(this);
  QFuture<SessionArchiveStore::Read> reading = sessionArchiveStore_->read(session);
  const SessionArchiveStore::Read read = co_await reading;
  if (!self || generation != restoreGeneration_) co_return;
  if (!read.snapshot) {
    // Nothing changes: the working session stays as it is.
    postSystemMessage(sessionAuthor(appLanguage_),
                      bilingual(appLanguage_,
                                QStringLiteral("The session \"") + session.title +
                                    QStringLiteral("\" could not be read: ") + read.error + QLatin1Char('.'),
                                QStringLiteral("Не удалось прочитать сессию «") + session.title +
                                    QStringLiteral("»: ") + read.error + QLatin1Char('.')));
    co_return;
  }
  restoreSnapshot(session.title, *read.snapshot);
}

void AppViewModel::restoreSnapshot(const QString& title, const SessionSnapshot& snapshot) {
  // The runs end in the session they belong to, before it is archived.
  stopAndSettleRuns();
  archiveCurrentSession();
  resetSessionState();
  applySnapshot(snapshot, false);
  postSystemMessage(sessionAuthor(appLanguage_),
                    bilingual(appLanguage_,
                              QStringLiteral("Session \"") + title + QStringLiteral("\" restored."),
                              QStringLiteral("Сессия «") + title + QStringLiteral("» восстановлена.")));
  contextCache.clear();
  scheduleSessionSave();
}

void AppViewModel::deleteArchivedSession(QUuid id) {
  QList<ArchivedSession> sessions = archivedSessions_;
  std::optional<ArchivedSession> listed;
  for (const ArchivedSession& s : sessions)
    if (s.id == id && !listed) listed = s;
  sessions.removeIf([&](const ArchivedSession& s) { return s.id == id; });
  // One whose first write failed has no file to remove.
  const auto pending = pendingArchives_.constFind(id);
  const bool noFile = pending != pendingArchives_.cend() && pending->unwritten && pending->failed;
  forgetArchive(id);
  setArchivedSessions(std::move(sessions));
  archiveDeleteTask(this, sessionArchiveStore_.get(), id, !noFile, listed);
  saveHeldSession();
}

QFuture<AppViewModel::LaunchRead> AppViewModel::readSessionForLaunch() const {
  // 1.–4. The secrets (the Telegram bridge's, when it was on, and the
  // session key) are read, and the file read, opened and decoded, off the
  // main thread: the window is built, paints and answers meanwhile.
  const QString path = sessionStore_->fileURL();
  const bool telegramWasOn = openSettings()->value(QStringLiteral("tg_bridge_enabled"), false).toBool();
  return QtConcurrent::run(&backgroundPool(), [path, telegramWasOn] {
    // The session key first: a secret store that cannot be asked for it is
    // not asked again for the bridge's secrets, so the restore waits for it
    // once at most.
    const SessionEncryption::OpeningKeys keys = SessionEncryption::openingKeys();
    std::optional<QString> token, chatID;
    if (telegramWasOn && keys.storeAnswered) {
      token = keychainRead(QStringLiteral("tg_bot_token"));
      if (token) chatID = keychainRead(QStringLiteral("tg_chat_id"));
    }
    LaunchRead read = readSessionFile(path, keys);
    read.telegramToken = std::move(token);
    read.telegramChatID = std::move(chatID);
    return read;
  });
}

QCoro::Task<> AppViewModel::restoreSessionOnLaunch(QFuture<LaunchRead> reading) {
  QPointer<AppViewModel> self(this);
  LaunchRead read = co_await reading;
  if (!self) co_return;
  // 1. The Telegram bridge, when it was on.
  if (read.telegramToken && read.telegramChatID && !read.telegramToken->isEmpty() &&
      !read.telegramChatID->isEmpty())
    startTelegramBridge(*read.telegramToken, *read.telegramChatID);
  // 5. Apply the snapshot, also one without messages: a cleared chat keeps
  // its queue, its draft and the settings, which the save at the end would
  // otherwise replace by the empty state. The notice speaks of the
  // conversation, so it follows only a chat that had one.
  if (read.snapshot) {
    applySnapshot(*read.snapshot, true);
    sessionFileHolds_ = workingSession_;
    if (!read.snapshot->messages.isEmpty())
      postSystemMessage(sessionAuthor(appLanguage_),
                        bilingual(appLanguage_,
                                  QStringLiteral("↩ Session restored. Continuing from where you left off."),
                                  QStringLiteral("↩ Сессия восстановлена. Продолжаем с того места где остановились.")));
    contextCache.clear();
  }
  const QString keptAs = QFileInfo(read.movedAsidePath).fileName();
  if (read.waitsForStore && !keptAs.isEmpty()) {
    postSystemMessage(sessionAuthor(appLanguage_),
                      bilingual(appLanguage_,
                                QStringLiteral("The secret store could not be reached (it is locked or not running), "
                                               "so the saved session, sealed with its key, cannot be opened now. It "
                                               "is kept as ") +
                                    keptAs +
                                    QStringLiteral(" and opens at a start when the store is unlocked."),
                                QStringLiteral("Хранилище секретов недоступно (заблокировано или не запущено), "
                                               "поэтому сохранённую сессию, запечатанную его ключом, сейчас не "
                                               "открыть. Она сохранена как ") +
                                    keptAs +
                                    QStringLiteral(" и откроется при запуске, когда хранилище будет "
                                                   "разблокировано.")));
  } else if (!keptAs.isEmpty()) {
    postSystemMessage(sessionAuthor(appLanguage_),
                      bilingual(appLanguage_,
                                QStringLiteral("The saved session could not be read and was kept as ") + keptAs +
                                    QLatin1Char('.'),
                                QStringLiteral("Сохранённую сессию не удалось прочитать; файл сохранён как ") +
                                    keptAs + QLatin1Char('.')));
  }
  if (!read.secretStoreAnswered && !read.waitsForStore)
    postSystemMessage(sessionAuthor(appLanguage_), secretStoreAwayNotice(appLanguage_));
  secretStoreAwayTold_ = !read.secretStoreAnswered;
  // Sessions kept aside while the store was locked, which open now.
  for (SessionStore::KeptSession& kept : read.recovered) {
    ArchivedSession session;
    session.id = newUuid();
    session.title = titleOfSession(kept.snapshot, appLanguage_);
    session.createdAt = clock_->now();
    session.messageCount = kept.snapshot.messages.size();
    session.taskCount = kept.snapshot.taskQueue.size();
    session.summary =
        std::make_shared<const ArchivedSessionSummary>(ArchivedSessionSummary::of(kept.snapshot.messages));
    session.snapshot = std::move(kept.snapshot);
    postSystemMessage(sessionAuthor(appLanguage_),
                      bilingual(appLanguage_,
                                QStringLiteral("The session kept while the secret store was locked opens again: "
                                               "it is in History as \"") +
                                    session.title + QStringLiteral("\"."),
                                QStringLiteral("Сессия, отложенная, пока хранилище секретов было заблокировано, "
                                               "снова открывается: она в истории как «") +
                                    session.title + QStringLiteral("».")));
    keepRecoveredSession(self, sessionArchiveStore_.get(), std::move(session), kept.path);
  }
  // 6. Always.
  isRestoringSession = false;
  scheduleSessionSave();
  // The archived sessions, held back until the session was applied.
  loadArchivedSessionsOnLaunch();
  Q_EMIT launchRestoreFinished();
}

void AppViewModel::noteSecretStoreChecked(bool answered) {
  if (answered) {
    secretStoreAwayTold_ = false;
    return;
  }
  if (std::exchange(secretStoreAwayTold_, true)) return;
  postSystemMessage(sessionAuthor(appLanguage_), secretStoreAwayNotice(appLanguage_));
}

TaskItem AppViewModel::markInterruptedTask(TaskItem task) const {
  if (taskStateIsTerminal(task.state)) return task;
  if (task.state == TaskState::running) {
    task.statusDetail = bilingual(appLanguage_, QStringLiteral("Interrupted by restart"),
                                  QStringLiteral("Прервано перезапуском"));
    if (!task.finishedAt) task.finishedAt = clock_->now();
  } else {
    task.statusDetail = bilingual(appLanguage_, QStringLiteral("Not started (restart)"),
                                  QStringLiteral("Не запущено (перезапуск)"));
  }
  task.state = TaskState::failed;
  task.progress = 1.0;
  return task;
}

}  // namespace korvantis
