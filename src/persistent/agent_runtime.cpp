/*
 * Carries a run of one agent from its start to its recorded outcome. The API and CLI paths share
 * one shape: copy the configuration, report working, register a cancel token, await the loop or
 * the child process, then record, settle and end the run in that order. Stopping cancels the
 * registered tokens and lets each coroutine unwind by itself; waiting for the runs means waiting
 * for the token list to empty. The state has no locks and relies on a single thread, so other code
 * can step in at each co_await.
 */
#include "agent_runtime.h"

#include "base/paths.h"
#include "base/text.h"
#include "model/app_language.h"
#include "process/search_path.h"

#include <QCoroFuture>
#include <QCoroSignal>
#include <QMetaObject>

namespace korvantis {

AgentRuntime::AgentRuntime(PersistentAgentConfig config, std::shared_ptr<const AgenticLoop> loop,
                           AgentCommandService* cliService, std::shared_ptr<AgentMemoryStore> memoryStore,
                           AgentStateCallback onStateChanged)
    : id_(config.id),
      config_(std::move(config)),
      loop_(std::move(loop)),
      cliService_(cliService),
      memoryStore_(std::move(memoryStore)),
      onStateChanged_(std::move(onStateChanged)) {}

AgentRuntime::~AgentRuntime() {
  for (const CancelToken& token : runs_) token.cancel();
}

QString AgentRuntime::timeoutText() {
  return QStringLiteral("Команда превысила лимит ожидания. Уточни задачу или разбей её на части.");
}
QString AgentRuntime::cancelledText() { return QStringLiteral("Остановлено пользователем."); }
QString AgentRuntime::failedToStartText(const QString& agentName) {
  return QStringLiteral("Не удалось запустить ") + agentName +
         QStringLiteral(". Проверь установку CLI и авторизацию.");
}
QString AgentRuntime::noLoopText() {
  return bilingual(appLanguageCurrent(), QStringLiteral("No API loop configured"),
                   QStringLiteral("API цикл не настроен"));
}
QString AgentRuntime::noCliServiceText() {
  return bilingual(appLanguageCurrent(), QStringLiteral("No CLI service configured"),
                   QStringLiteral("CLI сервис не настроен"));
}

void AgentRuntime::setMemory(QList<AgentMemoryEntry> entries) { memory_ = std::move(entries); }

void AgentRuntime::reconfigure(PersistentAgentConfig config, std::shared_ptr<const AgenticLoop> loop,
                               AgentCommandService* cliService) {
  config_ = std::move(config);
  loop_ = std::move(loop);
  cliService_ = cliService;
}

// Nothing suspends between the test and the change, so of two callers in a row the second gets
// false. An agent in error or stopped is refused as well, until something sets it back to idle.
// The run methods do not ask here: they set working whatever the state was.
bool AgentRuntime::tryBeginRun(const std::optional<QString>& action) {
  if (state_ != PersistentAgentState::idle) return false;
  changeState(PersistentAgentState::working, action);
  return true;
}

void AgentRuntime::changeState(PersistentAgentState state, const std::optional<QString>& action) {
  state_ = state;
  report(state, action);
}

// Removal silences only the callback; changeState() has already stored the new state, so state()
// stays current.
void AgentRuntime::report(PersistentAgentState state, const std::optional<QString>& action) {
  if (removed_ || !onStateChanged_) return;
  onStateChanged_(id_, state, action);
}

CancelToken AgentRuntime::beginRun() {
  CancelToken token;
  runs_.append(token);
  return token;
}

// Copies of a token share one state, and comparing that state finds this run's entry among
// overlapping runs. The signal fires only when the list is empty, which is what waitForRuns()
// waits for.
void AgentRuntime::endRun(const CancelToken& token) {
  runs_.removeIf([&](const CancelToken& t) { return t.state() == token.state(); });
  if (runs_.isEmpty()) Q_EMIT runsEnded();
}

// Reports lastResult_, so recordResult() must have finished first. The early return keeps a
// cancelled run from overwriting the stopped state set by stop().
void AgentRuntime::settle(const CancelToken& token, bool success) {
  if (token.isCancelled()) return;
  changeState(success ? PersistentAgentState::idle : PersistentAgentState::error, lastResult_);
}

QCoro::Task<AgenticLoopResult> AgentRuntime::run(QString reason, QString task, ApiAgentConfig apiConfig) {
  co_return co_await runApi(std::move(reason), std::move(task), std::move(apiConfig), {}, false);
}

QCoro::Task<AgenticLoopResult> AgentRuntime::runTask(QString reason, QString task, ApiAgentConfig apiConfig,
                                                     AgenticLoop::EventCallback onEvent) {
  co_return co_await runApi(std::move(reason), std::move(task), std::move(apiConfig), std::move(onEvent), true);
}

QCoro::Task<AgenticLoopResult> AgentRuntime::runApi(QString reason, QString task, ApiAgentConfig apiConfig,
                                                    AgenticLoop::EventCallback onEvent, bool streaming) {
  // The coroutine holds its own reference because the manager may drop the runtime while the run
  // is suspended. The configuration and the loop are copied for a similar reason: reconfigure()
  // may replace the members before the run resumes.
  const std::shared_ptr<AgentRuntime> keep = shared_from_this();
  const PersistentAgentConfig config = config_;
  const std::shared_ptr<const AgenticLoop> loop = loop_;
  changeState(PersistentAgentState::working, QStringLiteral("Running: ") + reason);
  QStringList memoryLines;
  // The newest entries sit at the end: with 25 in memory, mid(5) passes on the last 20, each
  // tagged with its type. With fewer than 20, max() holds the start at 0.
  if (config.memoryEnabled) {
    for (const AgentMemoryEntry& entry : memory_.mid(std::max<qsizetype>(0, memory_.size() - kApiMemoryLines)))
      memoryLines << QLatin1Char('[') + memoryEntryTypeRawValue(entry.type) + QStringLiteral("] ") + entry.content;
  }
  // Leaves before beginRun(), so there is no token to end, and neither the memory, the last result
  // nor the run count changes.
  if (!loop) {
    const QString text = noLoopText();
    changeState(PersistentAgentState::error, text);
    co_return AgenticLoopResult{text, {}, 0, false, AgenticLoopStopReason::error};
  }
  const QString model = config.modelID.value_or(defaultModelID());
  const CancelToken token = beginRun();
  AgenticLoopResult result;
  if (streaming)
    result = co_await loop->runStreaming(task, apiConfig, model, config.role, memoryLines, onEvent, token);
  else
    result = co_await loop->run(task, apiConfig, model, config.role, memoryLines, token);
  // The order matters: recording sets the last result that settle() reports, and endRun() comes
  // last so that whoever waits for the runs finds the memory saved and the state final. A
  // cancelled run is recorded too, unless the runtime was removed.
  co_await recordResult(reason, result.finalText);
  lastToolLog_ = result.toolCallLog;
  settle(token, result.success);
  endRun(token);
  co_return result;
}

QCoro::Task<AgenticLoopResult> AgentRuntime::runCLI(QString reason, QString task, LocalAgent agent,
                                                    AgentOutputCallback onOutput) {
  const std::shared_ptr<AgentRuntime> keep = shared_from_this();
  const PersistentAgentConfig config = config_;
  changeState(PersistentAgentState::working, QStringLiteral("Running CLI: ") + reason);
  if (!cliService_) {
    const QString text = noCliServiceText();
    changeState(PersistentAgentState::error, text);
    co_return AgenticLoopResult{text, {}, 0, false, AgenticLoopStopReason::error};
  }
  const std::shared_ptr<ProcessRunning> runner = cliService_->sharedRunner();
  std::optional<QString> memoryText;
  if (config.memoryEnabled) {
    QStringList contents;
    for (const AgentMemoryEntry& entry : memory_.mid(std::max<qsizetype>(0, memory_.size() - kCliMemoryLines)))
      contents << entry.content;
    memoryText = contents.join(QLatin1Char('\n'));
  }
  const QString prompt = AgentCommandService::buildPrompt(task, std::nullopt, memoryText, AppLanguage::ru);
  // When the lookup finds nothing, the bare name goes to the runner, and a failed start then
  // surfaces as an ordinary outcome below.
  const QString command = resolveExecutable(agent.binary, currentProcessPATH(), homeFolder()).value_or(agent.binary);
  const QStringList arguments = agent.buildArguments(prompt);
  // The runner calls back on a worker thread; the pieces go to the main
  // thread in the order they came (queued to this object, which outlives
  // the run).
  ProcessOutputHandler handler = [this, onOutput](const QString& text, bool isStderr) {
    if (isStderr || text.isEmpty() || !onOutput) return;
    QMetaObject::invokeMethod(this, [onOutput, text] { onOutput(text); }, Qt::QueuedConnection);
  };
  const CancelToken token = beginRun();
  const ProcessRunOutcome outcome =
      co_await runner->runStreaming(command, arguments, kCliTimeoutSeconds, std::move(handler), token);
  QString text;
  bool success = false;
  // A result means that the process ran to its end: its text is kept whatever the exit code, and
  // only code 0 counts as success. Without a result, the error picks one of the fixed texts, which
  // is recorded and returned like any other answer.
  if (outcome.result) {
    text = AgentCommandService::responseText(outcome.result->stdoutText, outcome.result->stderrText, AppLanguage::ru);
    success = outcome.result->exitCode == 0;
  } else if (outcome.error == ProcessRunnerError::commandTimedOut) {
    text = timeoutText();
  } else if (outcome.error == ProcessRunnerError::commandCancelled) {
    text = cancelledText();
  } else {
    text = failedToStartText(agent.name);
  }
  co_await recordResult(reason, text);
  lastToolLog_.clear();
  settle(token, success);
  endRun(token);
  co_return AgenticLoopResult{text, {}, 1, success,
                              success ? AgenticLoopStopReason::completed : AgenticLoopStopReason::error};
}

QCoro::Task<> AgentRuntime::recordResult(QString reason, QString text) {
  const std::shared_ptr<AgentRuntime> keep = shared_from_this();
  // Both conditions are read now, not at the run's start, so a removal or a reconfiguration during
  // the run takes effect here. The last-run fields below are updated even when no memory is
  // written.
  if (config_.memoryEnabled && !removed_) {
    AgentMemoryEntry entry;
    entry.id = QUuid::createUuid();
    entry.timestamp = QDateTime::currentDateTimeUtc();
    entry.type = MemoryEntryType::taskResult;
    // The limit counts graphemes of the text alone; the bracketed reason comes on top of it.
    // Cutting at grapheme borders never splits a composed character.
    entry.content = QLatin1Char('[') + reason + QStringLiteral("] ") + firstGraphemes(text, kMemoryContentLimit);
    memory_.append(std::move(entry));
    // Also shrinks an oversized list taken in by setMemory(): 130 loaded entries plus this one
    // lose the oldest 31.
    if (memory_.size() > AgentMemoryStore::kMaxEntries)
      memory_.remove(0, memory_.size() - AgentMemoryStore::kMaxEntries);
    co_await memoryStore_->save(memory_, id_);
  }
  lastRunAt_ = QDateTime::currentDateTimeUtc();
  lastResult_ = firstGraphemes(text, kLastResultLimit);
  ++runCount_;
}

void AgentRuntime::stop() {
  // A run may end inside its cancellation and leave the list.
  const QList<CancelToken> runs = runs_;
  for (const CancelToken& token : runs) token.cancel();
  // Set after the cancellations, so stopped is the final word even if a run ends inside its cancel
  // call.
  changeState(PersistentAgentState::stopped);
}

void AgentRuntime::markRemoved() { removed_ = true; }

// The list is checked again after each signal, since a new run may have begun before this
// coroutine resumes.
QCoro::Task<> AgentRuntime::waitForRuns() {
  const std::shared_ptr<AgentRuntime> keep = shared_from_this();
  while (!runs_.isEmpty()) co_await qCoro(this, &AgentRuntime::runsEnded);
}

}  // namespace korvantis
