/*
 * Builds streaming requests that carry a conversation with its tool schemas, and folds the
 * provider's events into one ApiToolResponse. sendToolRequest checks token and provider, has a
 * worker build the body, then hands the request to streamToolResponse, which feeds event objects
 * to a shared ToolStream. There an error or the end of the answer is noted first, and a
 * provider-specific handler then collects text, calls and stop reason. Anthropic calls are
 * completed as their block stops, the others stay fragments until finishFragments, which has to
 * run after a stream without error and before the calls are read.
 */
#include "tool_request.h"

#include "base/background_pool.h"

#include "agents/event_stream_decoder.h"
#include "agents/api_event_stream.h"
#include "base/text.h"

#include <QCoroFuture>
#include <QJsonArray>
#include <QtConcurrent>
#include <QJsonDocument>
#include <map>

namespace korvantis {

namespace {

// A refusal is an ordinary response, not an ApiError, so callers tell it from an answer by success
// being false and the stop reason being stop.
ApiToolResponse refusal(const QString& text) {
  return ApiToolResponse{text, {}, false, ApiStopReason::stop};
}

QJsonArray toArray(const QList<QJsonObject>& objects) {
  QJsonArray array;
  for (const QJsonObject& o : objects) array.append(o);
  return array;
}

// An absent and an empty prompt are treated alike: neither puts a system entry into the body.
bool counts(const std::optional<QString>& systemPrompt) { return systemPrompt && !systemPrompt->isEmpty(); }

// The arguments of a finished call: an unparsable text gives none.
MCPArguments argumentsFromText(const QString& text) {
  // Empty text makes fromJson return a null document, so a call that streamed no arguments still
  // goes out, with an empty set. Valid JSON that is not an object, such as [1], ends the same way.
  const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
  return doc.isObject() ? toolArgumentsFromJson(doc.object()) : MCPArguments();
}

// What is read out of one stream.
struct ToolStream {
  // Has no initial value and decides how events are read, so it must be set before the first event
  // arrives.
  ApiProvider provider;
  ApiTextCallback onText;
  QString text;
  // Stays endTurn when the stream ends without naming a reason.
  ApiStopReason stopReason = ApiStopReason::endTurn;
  QList<MCPToolCall> calls;
  // The provider has said that the answer is complete.
  bool ended = false;
  // Anthropic: the tool-use block being received.
  std::optional<QString> pendingToolName;
  // Fragments are joined as raw text and parsed only when the block stops, because one fragment
  // alone need not be valid JSON.
  QString pendingToolInput;
  // OpenAI and OpenRouter: name and arguments text by the call's index.
  std::map<qint64, std::pair<QString, QString>> partialToolCalls;

  // The callback gets just the new fragment, while text keeps the whole answer for the final
  // response.
  void appendText(const QString& fragment) {
    text += fragment;
    if (onText) onText(fragment);
  }

  void openAIEvent(const QJsonObject& event) {
    const QJsonArray choices = event.value(QLatin1String("choices")).toArray();
    // A chunk may come without choices, for instance one that only reports usage; it changes
    // nothing here.
    if (choices.isEmpty() || !choices.first().isObject()) return;
    const QJsonObject choice = choices.first().toObject();
    const QJsonValue deltaValue = choice.value(QLatin1String("delta"));
    if (deltaValue.isObject()) {
      const QJsonObject delta = deltaValue.toObject();
      const QJsonValue content = delta.value(QLatin1String("content"));
      if (content.isString()) appendText(content.toString());
      const QJsonValue toolCalls = delta.value(QLatin1String("tool_calls"));
      for (const QJsonValue& element : toolCalls.toArray()) {
        if (!element.isObject()) continue;
        const QJsonObject call = element.toObject();
        // A fragment without an index counts as call 0, so a lone call still gathers in one entry.
        const qint64 index = call.value(QLatin1String("index")).toInteger(0);
        const QJsonValue functionValue = call.value(QLatin1String("function"));
        if (!functionValue.isObject()) continue;
        const QJsonObject function = functionValue.toObject();
        // The first fragment of an index creates the entry; later ones, which may carry arguments
        // but no name, find it again.
        auto& entry = partialToolCalls[index];
        const QJsonValue name = function.value(QLatin1String("name"));
        // The name is replaced but the arguments grow: fragments {"a" and :1} leave {"a":1} in the
        // entry.
        if (name.isString()) entry.first = name.toString();
        const QJsonValue arguments = function.value(QLatin1String("arguments"));
        if (arguments.isString()) entry.second += arguments.toString();
      }
    }
    // Read outside the delta branch, so a closing chunk without a delta object still sets the
    // reason. A null finish_reason is not a string and leaves the earlier value alone.
    const QJsonValue finish = choice.value(QLatin1String("finish_reason"));
    if (finish.isString()) {
      const QString reason = finish.toString();
      stopReason = reason == QLatin1String("tool_calls") ? ApiStopReason::toolUse
                   : reason == QLatin1String("length")   ? ApiStopReason::maxTokens
                                                         : ApiStopReason::endTurn;
    }
  }

  void anthropicEvent(const QJsonObject& event) {
    const QString type = event.value(QLatin1String("type")).toString();
    if (type == QLatin1String("content_block_start")) {
      const QJsonObject block = event.value(QLatin1String("content_block")).toObject();
      // Other blocks, such as text, leave the pending call untouched.
      if (block.value(QLatin1String("type")).toString() != QLatin1String("tool_use")) return;
      const QJsonValue name = block.value(QLatin1String("name"));
      // A tool block without a string name leaves no pending name, so its stop event adds no call.
      pendingToolName = name.isString() ? std::optional<QString>(name.toString()) : std::nullopt;
      pendingToolInput.clear();
    } else if (type == QLatin1String("content_block_delta")) {
      const QJsonObject delta = event.value(QLatin1String("delta")).toObject();
      // The delta's own type is not consulted: whichever of text and partial_json is a string gets
      // used.
      const QJsonValue text = delta.value(QLatin1String("text"));
      if (text.isString()) appendText(text.toString());
      const QJsonValue partial = delta.value(QLatin1String("partial_json"));
      if (partial.isString()) pendingToolInput += partial.toString();
    } else if (type == QLatin1String("content_block_stop")) {
      // Text blocks send a stop event too; without a pending name there is no call to complete.
      if (!pendingToolName) return;
      calls.append(MCPToolCall{*pendingToolName, argumentsFromText(pendingToolInput)});
      pendingToolInput.clear();
      pendingToolName.reset();
    } else if (type == QLatin1String("message_delta")) {
      // A missing delta reads as an empty object, whose stop_reason is no string, so the event is
      // then ignored.
      const QJsonValue reason = event.value(QLatin1String("delta")).toObject().value(QLatin1String("stop_reason"));
      if (!reason.isString()) return;
      stopReason = reason.toString() == QLatin1String("tool_use")     ? ApiStopReason::toolUse
                   : reason.toString() == QLatin1String("max_tokens") ? ApiStopReason::maxTokens
                                                                      : ApiStopReason::endTurn;
    }
  }

  // An error event returns before any state changes, so nothing from it reaches the text or the
  // calls.
  std::optional<ApiError> event(const QJsonObject& object) {
    if (std::optional<QString> message = streamErrorMessage(provider, object))
      return providerStreamError(*message);
    // Once true this stays true, whatever events follow. The event that ends the answer still goes
    // on to the handler below, since it may carry content or a stop reason.
    ended = ended || isAnswerEndEvent(provider, object);
    if (provider == ApiProvider::anthropic)
      anthropicEvent(object);
    else
      openAIEvent(object);
    return std::nullopt;
  }

  // The calls gathered from fragments, in index order; nameless ones are dropped.
  void finishFragments() {
    // Anthropic calls were already appended at each content_block_stop.
    if (provider == ApiProvider::anthropic) return;
    // The map is ordered by key, so calls come out as 0, 1, 2 even if the fragments of 1 arrived
    // before those of 0.
    for (const auto& [index, entry] : partialToolCalls) {
      if (entry.first.isEmpty()) continue;
      calls.append(MCPToolCall{entry.first, argumentsFromText(entry.second)});
    }
    // A gathered call outweighs the reported reason: one named call with finish_reason "stop"
    // still gives toolUse.
    if (!calls.isEmpty()) stopReason = ApiStopReason::toolUse;
  }
};

}  // namespace

QString apiStopReasonRawValue(ApiStopReason reason) {
  switch (reason) {
    case ApiStopReason::endTurn:
      return QStringLiteral("end_turn");
    case ApiStopReason::toolUse:
      return QStringLiteral("tool_use");
    case ApiStopReason::maxTokens:
      return QStringLiteral("max_tokens");
    case ApiStopReason::stop:
      break;
  }
  return QStringLiteral("stop");
}

ProviderRequest buildAnthropicToolRequest(const QString& token, const QString& model,
                                          const QList<QJsonObject>& messages,
                                          const std::optional<QString>& systemPrompt,
                                          const QList<QJsonObject>& tools) {
  ProviderRequest request = anthropicPost(token);
  // The Messages interface requires max_tokens, so this body sets a limit where the chat
  // completions body sets none.
  QJsonObject body{{QStringLiteral("model"), model},
                   {QStringLiteral("max_tokens"), 4096},
                   {QStringLiteral("messages"), toArray(messages)},
                   {QStringLiteral("stream"), true}};
  // Anthropic takes the system prompt as a field of its own, not as a message.
  if (counts(systemPrompt)) body.insert(QStringLiteral("system"), *systemPrompt);
  if (!tools.isEmpty()) body.insert(QStringLiteral("tools"), toArray(tools));
  request.body = compactJson(body);
  return request;
}

ProviderRequest buildChatCompletionsToolRequest(const QString& token, ApiProvider provider,
                                                const QString& model, const QList<QJsonObject>& messages,
                                                const std::optional<QString>& systemPrompt,
                                                const QList<QJsonObject>& tools) {
  ProviderRequest request = chatCompletionsPost(token, provider);
  QJsonArray conversation;
  // Here the system prompt is a message, and it is appended first so that it stands ahead of the
  // conversation.
  if (counts(systemPrompt))
    conversation.append(QJsonObject{{QStringLiteral("role"), QStringLiteral("system")},
                                    {QStringLiteral("content"), *systemPrompt}});
  for (const QJsonObject& m : messages) conversation.append(m);
  QJsonObject body{{QStringLiteral("model"), model},
                   {QStringLiteral("messages"), conversation},
                   {QStringLiteral("stream"), true}};
  if (!tools.isEmpty()) body.insert(QStringLiteral("tools"), toArray(tools));
  request.body = compactJson(body);
  return request;
}

// The lists and strings are taken by value, so the coroutine frame keeps them across the awaits.
// The service is only a reference and is used again after the first await.
QCoro::Task<ApiResult<ApiToolResponse>> sendToolRequest(const ApiAgentCommandService& service,
                                                        QList<QJsonObject> messages, ApiAgentConfig config,
                                                        QString model, std::optional<QString> systemPrompt,
                                                        QList<QJsonObject> tools, ApiTextCallback onText,
                                                        CancelToken cancel) {
  // Trimming comes first, so a token of nothing but spaces is refused as empty.
  const QString token = trimmedWhitespace(config.token);
  if (token.isEmpty()) co_return refusal(QStringLiteral("Token is empty."));
  const ApiProvider provider = config.provider;
  if (provider == ApiProvider::googleGemini || provider == ApiProvider::unknown)
    co_return refusal(QStringLiteral("Provider does not support tool use."));
  // A long conversation takes a while to write out as JSON: the body is made
  // on a worker thread, so the main thread goes on meanwhile.
  QFuture<ProviderRequest> building = QtConcurrent::run(&backgroundPool(), [=] {
    if (provider == ApiProvider::anthropic)
      return buildAnthropicToolRequest(token, model, messages, systemPrompt, tools);
    return buildChatCompletionsToolRequest(token, provider, model, messages, systemPrompt, tools);
  });
  ProviderRequest request = co_await building;
  // The trimmed token goes along as the secret, in the same form in which the request was built
  // with it.
  co_return co_await streamToolResponse(service.session(), std::move(request), config.provider,
                                        std::move(onText), std::move(cancel), &service.clock(), token);
}

QCoro::Task<ApiResult<ApiToolResponse>> streamToolResponse(QPointer<QNetworkAccessManager> manager,
                                                           ProviderRequest request, ApiProvider provider,
                                                           ApiTextCallback onText, CancelToken cancel,
                                                           Clock* clock, QString secret) {
  // Both handlers below and this coroutine share the state, so it lives as long as the last of
  // them needs it.
  auto stream = std::make_shared<ToolStream>();
  stream->provider = provider;
  stream->onText = std::move(onText);
  EventObjectHandler onEvent = [stream](const QJsonObject& event) { return stream->event(event); };
  // As in the chat send, a body that ends before the provider's end of
  // answer was cut: its half-received tool calls must not run.
  AnswerCompleteCheck complete = [stream] { return stream->ended; };
  const std::optional<ApiError> error = co_await readEventStream(
      manager, std::move(request), std::move(onEvent), cancel, clock, secret, std::move(complete));
  // The gathered text and calls are dropped, but fragments already given to onText cannot be taken
  // back.
  if (error) co_return *error;
  // Runs only after a stream without error, so cut-off argument fragments never become calls.
  stream->finishFragments();
  co_return ApiToolResponse{stream->text, stream->calls, true, stream->stopReason};
}

}  // namespace korvantis
