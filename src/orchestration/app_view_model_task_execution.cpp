// One CLI-agent run from queue entry to post-processing, the API-agent run,
// and what happens to a reply afterwards: tool calls, patches, SwiftUI code,
// artifacts, the task's end and the test loop.
#include "agents/mcp_text_protocol.h"
#include "base/background_pool.h"
#include "artifacts/artifact_extraction.h"
#include "base/files.h"
#include "base/frame_step.h"
#include "base/ids.h"
#include "base/piece_relay.h"
#include "base/text.h"
#include "orchestration/api_request_assembly.h"
#include "orchestration/app_view_model.h"
#include "orchestration/attachments.h"
#include "orchestration/conversation_context.h"
#include "artifacts/html_patch.h"
#include "artifacts/markdown_blocks.h"
#include "orchestration/reply_worker.h"
#include "orchestration/task_execution_texts.h"
#include "process/project_context.h"
#include "process/search_path.h"
#include "ui/chat/card_feed.h"

#include <QCoreApplication>
#include <QDir>
#include <QCoroFuture>
#include <QPointer>
#include <QPromise>
#include <QtConcurrent>

namespace korvantis {

namespace {

AgentResponse earlyResponse(const LocalAgent& agent, const QString& text, qint32 exitCode,
                            const QDateTime& now) {
  AgentResponse response;
  response.agentID = agent.id;
  response.agentName = agent.name;
  response.text = text;
  response.success = false;
  response.exitCode = exitCode;
  response.startedAt = now;
  response.finishedAt = now;
  return response;
}

ChatMessage assistantMessage(const QString& author, const QDateTime& now) {
  ChatMessage message;
  message.id = newUuid();
  message.role = MessageRole::assistant;
  message.author = author;
  message.timestamp = now;
  return message;
}

// What the end of a run reads out of the final reply text: pure work on
// values, safe on any thread.
struct ReplyReading {
  QString liveOutputTail;              // the live output when the run printed nothing
  std::optional<QString> swiftPatch;   // the first swiftpatch block
  std::optional<QString> swiftCode;    // the first swift block, else the first swiftui one
  QList<TaskArtifact> artifacts;       // the final artifacts
};

ReplyReading readReply(const QString& finalText, const std::optional<QString>& command,
                       AppLanguage language, const QString& draft, const QDateTime& now) {
  ReplyReading read;
  read.liveOutputTail = liveOutputTail(finalText);
  read.swiftPatch = AppViewModel::extractFencedCode(finalText, QStringLiteral("swiftpatch"));
  read.swiftCode = AppViewModel::extractFencedCode(finalText, QStringLiteral("swift"));
  if (!read.swiftCode) read.swiftCode = AppViewModel::extractFencedCode(finalText, QStringLiteral("swiftui"));
  read.artifacts = StreamingManager::finalArtifacts(finalText, command, language, draft, now);
  return read;
}

// AppViewModel::buildContext with the text put together off the main thread
// (the newest replies may be long). The cache and the stored summaries are
// those buildContext uses; a text built while the messages changed is used
// but not kept.
QCoro::Task<QString> buildContextOffMainThread(AppViewModel* vm, QString agentID) {
  const AppViewModel::SessionBound self(vm);
  const QList<ChatMessage> messages = vm->chat().messages();
  const int count = int(messages.size());
  const std::optional<QUuid> lastID =
      messages.isEmpty() ? std::nullopt : std::optional<QUuid>(messages.last().id);
  const auto cached = vm->contextCache.constFind(agentID);
  if (cached != vm->contextCache.constEnd() && cached->messageCount == count && cached->lastID == lastID)
    co_return cached->value;
  const auto stored = vm->contextSummaries.constFind(agentID);
  const std::optional<QString> summary =
      stored == vm->contextSummaries.constEnd() ? std::nullopt : std::optional<QString>(*stored);
  QFuture<BuiltContext> building = QtConcurrent::run(&backgroundPool(),
      [messages, summary, language = vm->appLanguage()] { return buildContextText(messages, summary, language); });
  const BuiltContext built = co_await building;
  if (!self) co_return built.text;
  if (built.newSummary) {
    self->contextSummaries.insert(agentID, *built.newSummary);
    self->scheduleSessionSave();
  }
  // Any change of the messages meanwhile has detached them from the copy.
  if (messages.isSharedWith(self->chat().messages()))
    self->contextCache.insert(agentID, AppViewModel::ContextCacheEntry{count, lastID, built.text});
  co_return built.text;
}

// Replies from this many characters on are parsed for the chat, and cut for
// their card, while the run winds up (shorter ones take a frame or less).
constexpr qsizetype kParseAheadCharacters = 64 * 1024;

// A run's output cleaned into its reply text, with the work on its card
// that was set off beside the cleaning's own.
struct CleanedReply {
  QString text;
  QFuture<void> cardAhead;
};

// A run's task progress follows its pieces at most once a slow frame step
// (about fifteen a second), at the steps (FrameStep) where the views that
// show it (the queue's ring and bar) move too: a run prints thousands of
// pieces a second, and every change of the queue is seen by the whole
// window. The time of the last update, and the update left due after it.
constexpr qint64 kTaskProgressIntervalMs = FrameStep::kSlowStepMs;

struct ProgressPacing {
  std::optional<qint64> lastMs;
  ScheduledCallHandle due;
};

// The progress from the run's message now, or, within a frame of the last
// update, once that frame is over (dropped with the context).
void pacedTaskProgress(AppViewModel* vm, const std::shared_ptr<ProgressPacing>& pacing, QObject* context,
                       QUuid messageID, QUuid taskID, std::optional<TeamTaskPhase> phase) {
  const qint64 now = vm->clock().monotonicMs();
  if (pacing->lastMs && now - *pacing->lastMs < kTaskProgressIntervalMs) {
    if (pacing->due || !context) return;
    pacing->due = FrameStep::of(vm->clock()).at(
        *pacing->lastMs + kTaskProgressIntervalMs, context,
        [self = QPointer<AppViewModel>(vm), guard = QPointer<QObject>(context), pacing, messageID, taskID, phase] {
          pacing->due.reset();
          if (self) pacedTaskProgress(self, pacing, guard, messageID, taskID, phase);
        });
    return;
  }
  if (pacing->due) pacing->due->cancel();
  pacing->due.reset();
  pacing->lastMs = now;
  vm->updateTaskProgress(taskID, progressPreview(vm->messageText(messageID).value_or(QString())), phase);
}

}  // namespace

QCoro::Task<AgentResponse> AppViewModel::executeTask(QString displayText, QString prompt,
                                                     LocalAgent agent,
                                                     std::optional<TeamTaskPhase> phase,
                                                     bool selectTask, bool includeContext,
                                                     bool skipSimulatorBuild,
                                                     std::optional<CancelToken> cancel) {
  const SessionBound self(this);
  const CancelToken token = cancel ? *cancel : activeSendTask.value_or(CancelToken());
  if (token.isCancelled())
    co_return earlyResponse(agent, stoppedByUserText(appLanguage()), -2, clock().now());
  if (!agent.isEnabled) {
    postSystemMessage(bilingual(appLanguage(), QStringLiteral("Status"), QStringLiteral("Статус")),
                      agentSwitchedOffNotice(agent.name, appLanguage()));
    co_return earlyResponse(agent, agentDisabledText(appLanguage()), -3, clock().now());
  }

  TaskItem task;
  task.id = newUuid();
  task.text = displayText;
  task.agent = agent;
  task.createdAt = clock().now();
  task.phase = phase;
  task.state = TaskState::running;
  task.startedAt = task.createdAt;
  task.expectedDuration = estimatedDuration(phase);
  task.progress = 0.03;
  task.statusDetail = phaseStatusText(phase);
  QList<TaskItem> queue = taskQueue();
  queue.prepend(task);
  setTaskQueue(std::move(queue));
  if (selectTask) setSelectedTaskID(task.id);

  const ChatMessage placeholder = assistantMessage(agent.name, clock().now());
  chat().appendMessage(placeholder);
  const QUuid taskID = task.id;
  const QUuid messageID = placeholder.id;
  streaming().beginLiveOutput(taskID, messageID);
  environment_.sound->prepare();
  OpenRun open;
  open.messageID = messageID;
  open.taskID = taskID;
  open.phase = phase;
  open.agentName = agent.name;
  open.startedAt = task.startedAt.value_or(task.createdAt);
  open.cancel = token;
  openRun(std::move(open));

  if (useTestChat()) {
    AgentResponse canned = co_await answerFromTestChat(taskID, messageID, phase, prompt, agent);
    co_return canned;
  }

  const QString systemPrompt = agentSystemPrompt(prompt, QStringLiteral("local:") + agent.id);
  QString context;
  if (includeContext) {
    context = co_await buildContextOffMainThread(this, agent.id);
    if (!self) co_return earlyResponse(agent, stoppedByUserText(AppLanguage::ru), -2, QDateTime::currentDateTimeUtc());
  }
  const std::optional<QString> history =
      cliHistoryPart(context, previewManager().lastDetectedSwiftCode(), appLanguage());
  QString projectSection;
  if (selectedProject()) {
    const QString path = selectedProject()->path;
    // The project tree is read off the main thread.
    QFuture<QString> scan = QtConcurrent::run(&backgroundPool(), &buildProjectContext, path, 20, 4000);
    projectSection = co_await scan;
    if (!self) co_return earlyResponse(agent, stoppedByUserText(AppLanguage::ru), -2, QDateTime::currentDateTimeUtc());
  }
  const std::optional<QString> memory =
      cliMemoryPart(projectSection, makeToolsPrompt(toolRouter().allTools()));
  const AppLanguage language = appLanguage();

  AgentResponse response;
  response.agentID = agent.id;
  response.agentName = agent.name;
  response.startedAt = clock().now();
  const QString fullPrompt = AgentCommandService::buildPrompt(systemPrompt, history, memory, language);
  const QString executable = resolveExecutable(agent.binary).value_or(agent.binary);
  const QStringList arguments = agent.buildArguments(fullPrompt);
  response.commandLine = AgentCommandService::commandLine(executable, arguments);
  if (OpenRun* open = findOpenRun(messageID)) {
    open->startedAt = response.startedAt;
    open->commandLine = response.commandLine;
  }

  // Pieces arrive on the runner's thread and reach the main thread through
  // this run's own relay, in the order read: at once after a pause, else
  // together once a frame step. The task's progress follows them at most
  // once a frame.
  QPointer<QObject> runContext = new QObject(this);
  auto pacing = std::make_shared<ProgressPacing>();
  const std::shared_ptr<PieceRelay> relay = PieceRelay::make(
      clock(), runContext.data(), [self, runContext, messageID, taskID, phase, pacing](const QString& pieces) {
        if (!self) return;
        self->streaming().appendStreamChunk(messageID, pieces);
        pacedTaskProgress(self.get(), pacing, runContext.data(), messageID, taskID, phase);
      });
  ProcessOutputHandler onOutput = [relay](const QString& piece, bool) { relay->hand(piece); };
  if (OpenRun* open = findOpenRun(messageID)) open->deliverPending = [relay] { relay->flush(); };
  const std::shared_ptr<ProcessRunning> runner = commandService().sharedRunner();
  const ProcessRunOutcome outcome =
      co_await runner->runStreaming(executable, arguments, kCliTaskTimeoutSeconds, onOutput, token);
  // Pieces still waiting reach the message before the stream is finished,
  // and a progress update left due comes now.
  if (runContext) {
    relay->flush();
    delete runContext.data();
  }
  if (self && pacing->due) {
    pacing->due->cancel();
    pacing->due.reset();
    updateTaskProgress(taskID, progressPreview(messageText(messageID).value_or(QString())), phase);
  }
  if (!self) co_return response;
  response.finishedAt = clock().now();
  if (OpenRun* open = findOpenRun(messageID)) {
    // The agent has ended: a stop from here on keeps its outcome. The text
    // of a run that ended normally is the stream's, until it is cleaned.
    open->deliverPending = nullptr;
    RunEnd end{outcome.ok() && outcome.result->exitCode == 0, QString(), response.finishedAt};
    if (!outcome.ok())
      end.text = cliFailure(outcome.error.value_or(ProcessRunnerError::commandFailedToStart), agent.name,
                            language).text;
    open->ended = std::move(end);
  }
  // Cleaning a long output and joining its wrapped lines runs off the main
  // thread (a named future, as in answerFromTestChat), while the stream's
  // last text drains into the message: the message is whole, and what is
  // worked out of it ahead for the views begins, without waiting for the
  // cleaning.
  // A stop from here on (the session's end) gives the message the same
  // reply, as soon as it is cleaned.
  std::optional<QFuture<CleanedReply>> cleaning;
  auto endReply = std::make_shared<QPromise<QString>>();
  if (outcome.ok()) {
    endReply->start();
    if (OpenRun* open = findOpenRun(messageID)) open->endReply = endReply->future();
    cleaning = replyWorker().run([out = outcome.result->stdoutText, err = outcome.result->stderrText, language,
                                  endReply] {
      CleanedReply cleaned;
      bool joined = false;
      cleaned.text = AgentCommandService::responseText(out, err, language, &joined);
      endReply->addResult(cleaned.text);
      endReply->finish();
      // What the views show of a long reply once the run ends is worked out
      // here, not on the main thread: its task's card in the output tab on
      // another worker, and its parse for the chat's bubble on this one
      // (each when a tab is there to take it).
      if (cleaned.text.size() >= kParseAheadCharacters) {
        if (cardFeedAheadWanted())
          cleaned.cardAhead = QtConcurrent::run(&backgroundPool(),
              [text = cleaned.text, joined] { keepPreparedCardFeed(prepareCardFeed(text, joined)); });
        if (markdownParseAheadWanted()) keepPreparedMarkdown(prepareMarkdown(cleaned.text));
      }
      return cleaned;
    });
  }
  co_await streaming().finishStreamWhenDrained(messageID);
  if (!self) co_return response;
  QFuture<void> cardAhead;
  if (outcome.ok()) {
    CleanedReply cleaned = co_await *cleaning;
    response.text = std::move(cleaned.text);
    cardAhead = cleaned.cardAhead;
    response.exitCode = outcome.result->exitCode;
    response.success = response.exitCode == 0;
    if (!self) co_return response;
  } else {
    const CliFailure failure = cliFailure(
        outcome.error.value_or(ProcessRunnerError::commandFailedToStart), agent.name, language);
    response.text = failure.text;
    response.exitCode = failure.exitCode;
    response.success = false;
  }
  AgentResponse processed = co_await processAgentReply(taskID, messageID, phase, displayText,
                                                        skipSimulatorBuild, response, cardAhead);
  co_return processed;
}

QCoro::Task<AgentResponse> AppViewModel::answerFromTestChat(QUuid taskID, QUuid messageID,
                                                            std::optional<TeamTaskPhase> phase,
                                                            QString prompt, LocalAgent agent) {
  const SessionBound self(this);
  const AppLanguage language = appLanguage();
  AgentResponse response;
  response.agentID = agent.id;
  response.agentName = agent.name;
  response.startedAt = clock().now();
  const QString reply = testChatService().reply(prompt, agent.name, language);
  updateMessage(messageID, reply, false);
  response.text = reply;
  response.success = true;
  response.exitCode = 0;
  response.commandLine = QStringLiteral("test-chat:") + agent.id;
  response.finishedAt = clock().now();
  if (OpenRun* open = findOpenRun(messageID)) {
    open->startedAt = response.startedAt;
    open->ended = RunEnd{true, reply, response.finishedAt};
  }
  // A named future: a temporary holding the lambda would not survive the
  // suspension intact with this compiler.
  QFuture<QList<TaskArtifact>> extraction = QtConcurrent::run(&backgroundPool(),
      [reply, language] { return extractArtifacts(reply, std::nullopt, language); });
  const QList<TaskArtifact> artifacts = co_await extraction;
  if (!self) co_return response;
  closeRun(messageID);
  finishTask(taskID, phase, response, reply, artifacts);
  streaming().setLiveOutput(liveOutputTail(reply));
  streaming().setLiveArtifacts(artifacts);
  setLiveTaskID(std::nullopt);
  setLiveMessageID(std::nullopt);
  co_return response;
}

QCoro::Task<AgentResponse> AppViewModel::processAgentReply(QUuid taskID, QUuid messageID,
                                                           std::optional<TeamTaskPhase> phase,
                                                           QString displayText,
                                                           bool skipSimulatorBuild,
                                                           AgentResponse response, QFuture<void> cardAhead) {
  const SessionBound self(this);
  const QString finalText =
      finalReplyText(response.text, messageText(messageID).value_or(QString()));
  updateMessage(messageID, finalText, false);
  if (OpenRun* open = findOpenRun(messageID)) open->replyFinal = true;
  // The reply's tool calls and its patch are looked for off the main thread
  // (a long reply takes a while to search); the patch while the calls run.
  QFuture<QList<MCPToolCall>> callSearch = replyWorker().run([finalText] { return parseToolCalls(finalText); });
  QFuture<std::optional<QString>> patchSearch = replyWorker().run([finalText] { return replyPatchText(finalText); });
  const QList<MCPToolCall> calls = co_await callSearch;
  if (!self) co_return response;
  co_await executeToolCalls(calls);
  if (!self) co_return response;
  const std::optional<QString> patch = co_await patchSearch;
  if (!self) co_return response;
  if (patch) applyHTMLPatchText(*patch, &streaming().patchRecord(messageID), /*endedSectionsOnly=*/false);

  // What is read out of the reply (its SwiftUI code, its artifacts, the
  // automatic diffs against the user's files) is worked out off the main
  // thread, from the values the steps below would read now; the steps then
  // take effect in their order. The live extraction stops first, so that it
  // cannot replace the final artifacts meanwhile.
  streaming().cancelLiveArtifacts();
  QFuture<ReplyReading> reading = replyWorker().run(
      [finalText, command = response.commandLine, language = appLanguage(),
       draft = chat().draftTask(), now = clock().now()] {
        return readReply(finalText, command, language, draft, now);
      });
  const ReplyReading read = co_await reading;
  if (!self) co_return response;
  // The card of a long reply, worked out as it was cleaned, is in before
  // the task ends (the card made then only takes it).
  if (cardAhead.isValid()) {
    co_await cardAhead;
    if (!self) co_return response;
  }
  co_await awaitRunEndTurn();
  if (!self) co_return response;
  // What shows the finished task is made from this turn on; the finish, and
  // the repaint that shows it, come some turns later, on one that stays
  // this run's.
  Q_EMIT taskEnding(taskID, finalText, read.artifacts);
  for (int turn = 0; turn < kTaskEndingTurns; ++turn) {
    co_await sleepFor(Clock::system(), 0);
    if (!self) co_return response;
  }
  takeRunEndTurn();

  if (trimmedWhitespace(streaming().liveOutput()).isEmpty())
    streaming().setLiveOutput(read.liveOutputTail);

  bool patched = false;
  if (read.swiftPatch && read.swiftPatch->contains(QLatin1String("<!--FIND-->")) &&
      previewManager().lastDetectedSwiftCode()) {
    if (const std::optional<QString> source =
            applySwiftPatchBlocks(*read.swiftPatch, *previewManager().lastDetectedSwiftCode())) {
      previewManager().setLastDetectedSwiftCode(*source);
      autoFixAttempts = 0;
      if (!skipSimulatorBuild) scheduleSimulatorAutoBuild();
      patched = true;
    }
  }
  if (!patched && read.swiftCode) {
    previewManager().setLastDetectedSwiftCode(*read.swiftCode);
    autoFixAttempts = 0;
    if (!skipSimulatorBuild) scheduleSimulatorAutoBuild();
  }

  closeRun(messageID);
  streaming().setFinalArtifacts(read.artifacts);
  setLiveTaskID(std::nullopt);
  setLiveMessageID(std::nullopt);
  finishTask(taskID, phase, response, finalText, streaming().liveArtifacts());
  if (response.success && autoQALoopEnabled() && !useTestChat() && autoQASuppressionDepth < 1)
    runAutoQA(displayText);  // runs on; the reply does not wait for it
  response.text = finalText;
  co_return response;
}

QCoro::Task<> AppViewModel::awaitRunEndTurn() {
  const SessionBound self(this);
  // A turn is given by a timer of no delay (on the real clock: it is the
  // event loop's turn that counts, not time), which comes once the loop has
  // handled the calls posted meanwhile, a repaint among them. Those waiting
  // go on in the order they came: each waits a turn, and the turn is freed
  // by a timer started before the next waiter's.
  while (self && self->runEndTurnTaken) co_await sleepFor(Clock::system(), 0);
  if (!self) co_return;
  takeRunEndTurn();
}

void AppViewModel::takeRunEndTurn() {
  runEndTurnTaken = true;
  Clock::system().schedule(0, this, [this] { runEndTurnTaken = false; });
}

QCoro::Task<> AppViewModel::executeToolCalls(QString replyText) { return executeToolCalls(parseToolCalls(replyText)); }

QCoro::Task<> AppViewModel::executeToolCalls(QList<MCPToolCall> calls) {
  const SessionBound self(this);
  for (const MCPToolCall& call : calls) {
    // A call parsed from a reply passes the guardrails first: its arguments
    // come from an agent and may carry what a sent task may not.
    std::optional<QString> blocked;
    for (const QString& value : call.arguments) {
      blocked = checkGuardrails(value);
      if (blocked) break;
    }
    MCPToolResult result;
    if (blocked) {
      result = MCPToolResult{call.tool, false, *blocked};
    } else {
      result = co_await toolRouter().callTool(call);
      if (!self) co_return;
    }
    postSystemMessage(QStringLiteral("Tool"), toolResultText(call.tool, result.success, result.output));
  }
}

void AppViewModel::scheduleSimulatorAutoBuild() { waitThenBuildSimulator(); }

QCoro::Task<> AppViewModel::waitThenBuildSimulator() {
  const SessionBound self(this);
  while (self) {
    if (!self->previewManager().isBuildingForSimulator()) {
      co_await self->autoBuildSimulatorPreview();
      co_return;
    }
    co_await sleepFor(self->clock(), 200);
  }
}

QCoro::Task<> AppViewModel::processApiReply(QUuid messageID, QString author,
                                            ApiAgentResponse response) {
  const SessionBound self(this);
  updateMessage(messageID, response.text, !response.success);
  if (OpenRun* open = findOpenRun(messageID)) open->replyFinal = true;
  if (response.imageData) {
    const QString folder = attachmentsFolder();
    const QString name = QStringLiteral("img_") + uuidText(newUuid()) + QStringLiteral(".png");
    const QString path = QDir(folder).absoluteFilePath(name);
    if (QDir().mkpath(folder) && writeFileAtomically(path, *response.imageData)) {
      ChatMessage message = assistantMessage(author, clock().now());
      message.attachments << AttachedFile{newUuid(), name, qint64(response.imageData->size()),
                                          std::nullopt, response.imageData, path};
      chat().appendMessage(std::move(message));
    }
  }
  co_await executeToolCalls(response.text);
  if (!self) co_return;
  closeRun(messageID);
  applyHTMLPatches(response.text, messageID);
}

QCoro::Task<> AppViewModel::executeApiTask(QString prompt, ApiAgentConfig config, QString model) {
  const SessionBound self(this);
  const QString author = apiMessageAuthor(config, model);
  const ChatMessage placeholder = assistantMessage(author, clock().now());
  chat().appendMessage(placeholder);
  const QUuid messageID = placeholder.id;
  const CancelToken token = activeSendTask.value_or(CancelToken());
  OpenRun open;
  open.messageID = messageID;
  open.api = true;
  open.agentName = author;
  open.startedAt = placeholder.timestamp;
  open.cancel = token;
  openRun(std::move(open));

  const AppLanguage language = appLanguage();
  const QString systemPrompt = apiSystemPrompt(agentPrompt(apiInstructionsKey(config, model)),
                                               language, makeToolsPrompt(toolRouter().allTools()));
  const QList<ApiHistoryEntry> entries = apiMessageHistory(maxContextMessages, maxContextCharacters);
  const std::optional<QList<ApiHistoryEntry>> history =
      entries.isEmpty() ? std::nullopt : std::optional<QList<ApiHistoryEntry>>(entries);
  // The service hands every piece over on the main thread.
  ChunkCallback onChunk = [self, messageID](const QString& piece) {
    if (self) self->streaming().appendStreamChunk(messageID, piece);
  };
  const QString modelArgument = apiModelArgument(model);
  const QList<ApiImage> noImages;
  const ApiAgentResponse response =
      co_await apiAgentCommandService().send(prompt, config, modelArgument, systemPrompt, history,
                                             noImages, language, onChunk, token);
  if (!self) co_return;
  if (OpenRun* open = findOpenRun(messageID))
    open->ended = RunEnd{response.success, response.text, response.finishedAt};
  co_await streaming().finishStreamWhenDrained(messageID);
  if (!self) co_return;
  co_await processApiReply(messageID, author, response);
}

}  // namespace korvantis
