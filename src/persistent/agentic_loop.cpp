/*
 * Drives a conversation between a model and its tools until the model stops asking for tools, the
 * iteration limit is reached, the run is cancelled or a request fails. Each round sends the whole
 * message history, appends the model's reply, runs the requested tools one after another and
 * appends their outputs for the next round. Messages take the shape that the provider expects, and
 * call ids are derived from position, so a reply and its results agree without a lookup table. The
 * loop object is not changed by a run: history, text and log live in the coroutine.
 */
#include "agentic_loop.h"

#include "agents/tool_request.h"

#include <QCoroSignal>
#include <QJsonArray>
#include <QJsonDocument>
#include <algorithm>
#include <memory>

namespace korvantis {

namespace {

bool speaksOpenAI(ApiProvider provider) {
  return provider == ApiProvider::openai || provider == ApiProvider::openrouter;
}

QJsonObject plainMessage(const QString& role, const QString& content) {
  return QJsonObject{{QStringLiteral("role"), role}, {QStringLiteral("content"), content}};
}

QJsonObject argumentsObject(const MCPArguments& arguments) {
  QJsonObject object;
  for (auto it = arguments.constBegin(); it != arguments.constEnd(); ++it) object.insert(it.key(), it.value());
  return object;
}

// The OpenAI shape nests the name inside a "function" object, while the Anthropic shape has it at
// the top level.
QString schemaName(const QJsonObject& schema) {
  if (schema.contains(QLatin1String("function")))
    return schema.value(QLatin1String("function")).toObject().value(QLatin1String("name")).toString();
  return schema.value(QLatin1String("name")).toString();
}

// One tool call and its time-out: the first to end settles it.
class ToolCallRace : public QObject {
  Q_OBJECT
 public:
  std::optional<MCPToolResult> result;
  // The first outcome wins and later ones are dropped. A tool that answers after its time-out
  // therefore cannot replace the result already handed to the loop.
  void settle(MCPToolResult outcome) {
    if (result) return;
    result = std::move(outcome);
    Q_EMIT settled();
  }
 Q_SIGNALS:
  void settled();
};

// Started without being awaited, so it may outlive callTool() after a time-out. Its own shared
// reference keeps the race alive until the router returns, and its late settle() then does
// nothing.
QCoro::Task<> runRacedCall(const MCPToolRouter* router, MCPToolCall call, CancelToken cancel,
                           std::shared_ptr<ToolCallRace> race) {
  MCPToolResult outcome = co_await router->callTool(std::move(call), std::move(cancel));
  race->settle(std::move(outcome));
}

// Reaching the iteration limit counts as success: the run did its allotted work, and the reason
// tells it apart from a completed one.
AgenticLoopResult ended(QString text, QList<ToolCallRecord> log, qint64 iteration, AgenticLoopStopReason reason) {
  const bool success = reason == AgenticLoopStopReason::completed || reason == AgenticLoopStopReason::maxIterations;
  return AgenticLoopResult{std::move(text), std::move(log), iteration, success, reason};
}

}  // namespace

QString agenticLoopStopReasonRawValue(AgenticLoopStopReason reason) {
  switch (reason) {
    case AgenticLoopStopReason::completed:
      return QStringLiteral("completed");
    case AgenticLoopStopReason::maxIterations:
      return QStringLiteral("maxIterations");
    case AgenticLoopStopReason::cancelled:
      return QStringLiteral("cancelled");
    case AgenticLoopStopReason::error:
      break;
  }
  return QStringLiteral("error");
}

AgenticLoop::AgenticLoop(const ApiAgentCommandService& apiService, const MCPToolRouter& toolRouter,
                         Config config, ToolGate gate)
    : apiService_(&apiService), toolRouter_(&toolRouter), config_(std::move(config)), gate_(std::move(gate)) {}

QCoro::Task<AgenticLoopResult> AgenticLoop::run(QString task, ApiAgentConfig apiConfig, QString model,
                                                QString systemPrompt, QStringList memoryLines,
                                                CancelToken cancel) const {
  co_return co_await loop(std::move(task), std::move(apiConfig), std::move(model), std::move(systemPrompt),
                          std::move(memoryLines), EventCallback(), std::move(cancel));
}

QCoro::Task<AgenticLoopResult> AgenticLoop::runStreaming(QString task, ApiAgentConfig apiConfig,
                                                         QString model, QString systemPrompt,
                                                         QStringList memoryLines, EventCallback onEvent,
                                                         CancelToken cancel) const {
  co_return co_await loop(std::move(task), std::move(apiConfig), std::move(model), std::move(systemPrompt),
                          std::move(memoryLines), std::move(onEvent), std::move(cancel));
}

// Providers outside these two families are offered no tools. An empty allowed list means no
// restriction, not that nothing is allowed.
QList<QJsonObject> AgenticLoop::offeredTools(ApiProvider provider) const {
  QList<QJsonObject> schemas;
  if (speaksOpenAI(provider))
    schemas = toolRouter_->openAIToolSchemas();
  else if (provider == ApiProvider::anthropic)
    schemas = toolRouter_->anthropicToolSchemas();
  if (!config_.allowedTools.isEmpty())
    schemas.removeIf([this](const QJsonObject& s) { return !config_.allowedTools.contains(schemaName(s)); });
  return schemas;
}

// Built from position rather than taken from the reply. Iteration 2, index 0 and a tool named
// "search" give "call_2_0_search", or "tool_2_0_search" for Anthropic. The index keeps two calls
// of the same tool in one reply apart, and the iteration keeps rounds apart.
QString AgenticLoop::toolCallID(ApiProvider provider, qint64 iteration, qint64 index, const QString& name) {
  const QString prefix = provider == ApiProvider::anthropic ? QStringLiteral("tool_") : QStringLiteral("call_");
  return prefix + QString::number(iteration) + QLatin1Char('_') + QString::number(index) + QLatin1Char('_') + name;
}

// The ids written here must equal those of makeToolResultMessage(), so both need the same
// iteration, index and tool name. OpenAI takes the arguments as JSON text inside a string,
// Anthropic as a nested object. For other providers the calls are left out and only the text
// remains.
QJsonObject AgenticLoop::makeAssistantMessage(const QString& text, const QList<MCPToolCall>& calls,
                                              ApiProvider provider, qint64 iteration) {
  if (speaksOpenAI(provider)) {
    QJsonObject message{{QStringLiteral("role"), QStringLiteral("assistant")}};
    if (!text.isEmpty()) message.insert(QStringLiteral("content"), text);
    QJsonArray toolCalls;
    for (qsizetype i = 0; i < calls.size(); ++i) {
      const QString arguments =
          QString::fromUtf8(QJsonDocument(argumentsObject(calls[i].arguments)).toJson(QJsonDocument::Compact));
      const QJsonObject function{{QStringLiteral("name"), calls[i].tool}, {QStringLiteral("arguments"), arguments}};
      toolCalls.append(QJsonObject{{QStringLiteral("id"), toolCallID(provider, iteration, i, calls[i].tool)},
                                   {QStringLiteral("type"), QStringLiteral("function")},
                                   {QStringLiteral("function"), function}});
    }
    message.insert(QStringLiteral("tool_calls"), toolCalls);
    return message;
  }
  if (provider == ApiProvider::anthropic) {
    QJsonArray blocks;
    if (!text.isEmpty())
      blocks.append(QJsonObject{{QStringLiteral("type"), QStringLiteral("text")}, {QStringLiteral("text"), text}});
    for (qsizetype i = 0; i < calls.size(); ++i) {
      blocks.append(QJsonObject{{QStringLiteral("type"), QStringLiteral("tool_use")},
                                {QStringLiteral("id"), toolCallID(provider, iteration, i, calls[i].tool)},
                                {QStringLiteral("name"), calls[i].tool},
                                {QStringLiteral("input"), argumentsObject(calls[i].arguments)}});
    }
    return QJsonObject{{QStringLiteral("role"), QStringLiteral("assistant")}, {QStringLiteral("content"), blocks}};
  }
  return plainMessage(QStringLiteral("assistant"), text);
}

// Answers one call under the id that the assistant message gave it. Anthropic carries tool results
// in a user message; providers without a tool format get the output as plain text.
QJsonObject AgenticLoop::makeToolResultMessage(const QString& toolName, const QString& output,
                                               ApiProvider provider, qint64 index, qint64 iteration) {
  if (speaksOpenAI(provider)) {
    return QJsonObject{{QStringLiteral("role"), QStringLiteral("tool")},
                       {QStringLiteral("tool_call_id"), toolCallID(provider, iteration, index, toolName)},
                       {QStringLiteral("content"), output}};
  }
  if (provider == ApiProvider::anthropic) {
    const QJsonObject block{{QStringLiteral("type"), QStringLiteral("tool_result")},
                            {QStringLiteral("tool_use_id"), toolCallID(provider, iteration, index, toolName)},
                            {QStringLiteral("content"), output}};
    return QJsonObject{{QStringLiteral("role"), QStringLiteral("user")}, {QStringLiteral("content"), QJsonArray{block}}};
  }
  return plainMessage(QStringLiteral("user"), QStringLiteral("Tool result for ") + toolName + QStringLiteral(": ") + output);
}

// Races the router's call against the configured limit and returns whichever settles first. The
// call gets a token of its own, so a time-out cancels just this call and the run goes on, with the
// time-out text as the tool's output.
QCoro::Task<MCPToolResult> AgenticLoop::callTool(MCPToolCall call, CancelToken runCancel) const {
  const auto race = std::make_shared<ToolCallRace>();
  const CancelToken callCancel;
  // Passes a cancellation of the run on to the call. It does not settle the race by itself: the
  // result still comes from the router or from the timer.
  const QMetaObject::Connection forward = runCancel.onCancel(race.get(), [callCancel] { callCancel.cancel(); });
  Clock& clock = config_.clock ? *config_.clock : Clock::system();
  const qint64 limit = config_.toolCallTimeoutMs;
  const ScheduledCallHandle timer =
      clock.schedule(limit, race.get(), [race = race.get(), callCancel, tool = call.tool, limit] {
        // A call that has already settled is neither cancelled nor overwritten.
        if (race->result) return;
        callCancel.cancel();
        race->settle(MCPToolResult{tool, false, timedOutOutput(limit)});
      });
  // The coroutine starts running at once and may settle the race before control returns here. The
  // signal would then have fired with nobody listening, so the result is tested before waiting for
  // it.
  runRacedCall(toolRouter_, std::move(call), callCancel, race);
  if (!race->result) co_await qCoro(race.get(), &ToolCallRace::settled);
  timer->cancel();
  QObject::disconnect(forward);
  co_return *race->result;
}

QCoro::Task<AgenticLoopResult> AgenticLoop::loop(QString task, ApiAgentConfig apiConfig, QString model,
                                                 QString systemPrompt, QStringList memoryLines,
                                                 EventCallback onEvent, CancelToken cancel) const {
  const auto report = [&onEvent](LoopEvent event) {
    if (onEvent) onEvent(event);
  };
  const ApiProvider provider = apiConfig.provider;
  QList<QJsonObject> messages;
  // The memory goes in as a finished exchange, a user message and an assistant reply, so the roles
  // still alternate when the task follows as the next user message.
  if (!memoryLines.isEmpty()) {
    messages.append(plainMessage(QStringLiteral("user"),
                                 QStringLiteral("Your memory from previous runs:\n") + memoryLines.join(QLatin1Char('\n'))));
    messages.append(plainMessage(QStringLiteral("assistant"), QStringLiteral("Understood, I have my memory context.")));
  }
  messages.append(plainMessage(QStringLiteral("user"), task));
  const QList<QJsonObject> tools = offeredTools(provider);
  // A limit of zero or below still allows one request.
  const qint64 maxIterations = std::max<qint64>(1, config_.maxIterations);
  ApiTextCallback onText;
  // Stays empty without an event callback, so a plain run asks for no text pieces.
  if (onEvent) onText = [onEvent](const QString& piece) { onEvent(LoopEvent{LoopEvent::TextChunk{piece}}); };
  const std::optional<QString> system = systemPrompt.isEmpty() ? std::nullopt : std::optional<QString>(systemPrompt);

  QString finalText;
  QList<ToolCallRecord> log;
  for (qint64 iteration = 1;; ++iteration) {
    if (cancel.isCancelled()) co_return ended(finalText, log, iteration, AgenticLoopStopReason::cancelled);
    const ApiResult<ApiToolResponse> reply =
        co_await sendToolRequest(*apiService_, messages, apiConfig, model, system, tools, onText, cancel);
    // Tested before the reply's error, so a request that failed because of the cancellation ends
    // as cancelled and not as an error.
    if (cancel.isCancelled()) co_return ended(finalText, log, iteration, AgenticLoopStopReason::cancelled);
    if (!reply.ok()) {
      // The text gathered in earlier rounds is kept ahead of the error description.
      co_return ended(finalText + QStringLiteral("\nError: ") + reply.error().description, log, iteration,
                      AgenticLoopStopReason::error);
    }
    const ApiToolResponse& response = reply.value();
    if (!response.text.isEmpty()) {
      if (!finalText.isEmpty()) finalText += QLatin1Char('\n');
      finalText += response.text;
    }
    // Tool calls count only when the model stopped in order to use them. A reply that carries
    // calls but stopped for another reason ends the run as completed, and those calls are not run.
    if (response.toolCalls.isEmpty() || response.stopReason != ApiStopReason::toolUse) {
      AgenticLoopResult result = ended(finalText, log, iteration, AgenticLoopStopReason::completed);
      // Only this ending emits Finished; cancellation, errors and the iteration limit show in the
      // returned result alone.
      report(LoopEvent{LoopEvent::Finished{result}});
      co_return result;
    }
    // Must precede the tool results, which refer to the ids in this message.
    messages.append(makeAssistantMessage(response.text, response.toolCalls, provider, iteration));
    for (qsizetype i = 0; i < response.toolCalls.size(); ++i) {
      const MCPToolCall call = response.toolCalls[i];
      report(LoopEvent{LoopEvent::ToolCallStarted{call}});
      // Only the offered tools run, and each call passes the gate first.
      std::optional<QString> refusal;
      if (!config_.allowedTools.isEmpty() && !config_.allowedTools.contains(call.tool))
        refusal = notAllowedOutput(call.tool);
      else if (gate_)
        refusal = gate_(call);
      // A refusal does not end the run: its text becomes the failed call's output, so the model
      // reads why and can try another way. A tool outside the allowed list is refused without
      // asking the gate.
      MCPToolResult result;
      if (refusal)
        result = MCPToolResult{call.tool, false, *refusal};
      else
        result = co_await callTool(call, cancel);
      report(LoopEvent{LoopEvent::ToolCallCompleted{call, result}});
      log.append(ToolCallRecord{call, result});
      // Refused and timed-out calls are answered as well, so each id that gets this far has its
      // result. The index i must match the position used in the assistant message.
      messages.append(makeToolResultMessage(call.tool, result.output, provider, i, iteration));
      // Checked after logging, so the log keeps the call that was under way; the remaining calls
      // of this reply are skipped.
      if (cancel.isCancelled()) co_return ended(finalText, log, iteration, AgenticLoopStopReason::cancelled);
    }
    report(LoopEvent{LoopEvent::IterationCompleted{iteration, maxIterations}});
    // The last round's tools have run, but the model is not asked again. With a limit of 3, the
    // third reply's calls are executed and logged, and the final text is what the three replies
    // said.
    if (iteration >= maxIterations)
      co_return ended(finalText, log, maxIterations, AgenticLoopStopReason::maxIterations);
  }
}

}  // namespace korvantis

#include "agentic_loop.moc"
