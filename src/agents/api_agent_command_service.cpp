/*
 * Turns a prompt into a provider request, streams the answer back and reduces the outcome to one
 * response. send() hands its arguments to runSend, which trims the token, lets buildChatRequest
 * pick the builder for the provider and then awaits runStream. streamResponse enters runStream
 * directly with a request its caller has built. runStream decodes the payloads one after another
 * into a StreamedAnswer and passes text on as it arrives. Errors travel upward as ApiError values:
 * runSend words them with failureText, while callers of streamResponse receive the ApiError
 * itself.
 */
#include "api_agent_command_service.h"

#include "agents/api_event_stream.h"
#include "agents/event_stream_decoder.h"
#include "agents/stream_event_json.h"
#include "base/text.h"

namespace korvantis {

ApiAgentCommandService::ApiAgentCommandService(QNetworkAccessManager* session, Clock& clock)
    : session_(session), clock_(&clock) {}

// The first matching test decides, going from cancellation and a cut stream through HTTP and
// network codes to the general "Error: " sentence.
QString ApiAgentCommandService::failureText(const ApiError& error, AppLanguage language) {
  const auto say = [language](const QString& en, const QString& ru) {
    return bilingual(language, en, ru);
  };
  if (error.isCancellation()) return say(QStringLiteral("Cancelled."), QStringLiteral("Остановлено."));
  if (error.isIncompleteAnswer())
    return say(QStringLiteral("The connection closed before the answer was complete. Try again."),
               QStringLiteral("Соединение закрылось до завершения ответа. Попробуйте снова."));
  if (error.isHttpStatus()) {
    const QString code = QString::number(error.code);
    if (error.code == 401 || error.code == 403)
      return say("Auth error (" + code + "). Check your API token.",
                 QStringLiteral("Ошибка авторизации (") + code + QStringLiteral("). Проверьте API токен."));
    if (error.code == 429)
      return say(QStringLiteral("Rate limit exceeded (429). Wait and try again."),
                 QStringLiteral("Превышен лимит запросов (429). Подождите и попробуйте снова."));
    if (error.code >= 500)
      return say("Server error (" + code + "). Try again later.",
                 QStringLiteral("Сервер вернул ошибку (") + code + QStringLiteral("). Попробуйте позже."));
    // Any other status, such as 400 or 404, shows the error's own description, with no prefix and
    // no translation.
    return error.description;
  }
  if (error.isUrlError()) {
    if (error.code == kUrlErrorTimedOut)
      return say(QStringLiteral("Connection timed out. Check internet or try later."),
                 QStringLiteral("Таймаут соединения. Проверьте интернет или попробуйте позже."));
    // Other network codes, a failed DNS lookup for example, fall through to "Network error: "
    // followed by the description.
    if (error.code == kUrlErrorNotConnectedToInternet || error.code == kUrlErrorNetworkConnectionLost)
      return say(QStringLiteral("No internet connection."), QStringLiteral("Нет подключения к интернету."));
    return say(QStringLiteral("Network error: "), QStringLiteral("Сетевая ошибка: ")) + error.description;
  }
  return say(QStringLiteral("Error: "), QStringLiteral("Ошибка: ")) + error.description;
}

namespace {

// The parameters are taken by value because a coroutine outlives the call expression: references
// to the caller's arguments could dangle after the first suspension. `clock` is a plain pointer,
// so the clock has to live until the task ends.
QCoro::Task<ApiResult<StreamedAnswer>> runStream(QPointer<QNetworkAccessManager> session,
                                                 Clock* clock, ProviderRequest request,
                                                 ApiProvider provider, ChunkCallback onChunk,
                                                 CancelToken cancel, QString secret) {
  StreamedAnswer answer;
  // Reused for every event: the reader's token list and the fragment's text
  // keep their room, so a small event allocates nothing.
  StreamEventJson json;
  DecodedStreamEvent event;
  bool ended = false;
  // The lambda refers to locals of this coroutine, which stay alive in its frame while the
  // co_await below is suspended. Returning nullopt lets reading go on; returning an error makes
  // the whole call fail.
  const auto onPayload = [&answer, &onChunk, &json, &event, &ended, provider, &secret](QByteArrayView payload)
      -> std::optional<ApiError> {
    // A payload the decoder does not accept is skipped and leaves the answer as it was.
    if (!decodeStreamPayload(provider, payload, json, event)) return std::nullopt;
    // A provider may quote the token in its error text, so the text is redacted before it becomes
    // an error description that can reach the screen.
    if (event.errorMessage) return providerStreamError(redactSecret(*event.errorMessage, secret));
    // Once set, the flag stays set: a later event without an end mark must not make a finished
    // answer look cut off.
    ended = ended || event.endsAnswer;
    StreamFragment& fragment = event.fragment;
    // A later image replaces an earlier one, whereas text accumulates.
    if (fragment.image) answer.image = std::move(fragment.image);
    if (!fragment.text.isEmpty()) {
      answer.text += fragment.text;
      if (onChunk) onChunk(fragment.text);
    }
    return std::nullopt;
  };
  // A stream cut before the provider's end fails the call: its fragments
  // stay with the caller, but the answer is not taken for complete.
  std::optional<ApiError> error = co_await readEventPayloads(
      session, std::move(request), onPayload, cancel, clock, secret, [&ended] { return ended; });
  if (error) co_return std::move(*error);
  co_return answer;
}

// Chooses the request format by provider and sends nothing itself. OpenAI and OpenRouter share one
// builder, which is told the provider so that it can tell them apart.
ApiResult<ProviderRequest> buildChatRequest(const QString& token, const QString& prompt,
                                            const ApiAgentConfig& config, const QString& model,
                                            const std::optional<QString>& systemPrompt,
                                            const std::optional<QList<ApiHistoryEntry>>& history,
                                            const QList<ApiImage>& images) {
  switch (config.provider) {
    case ApiProvider::openai:
    case ApiProvider::openrouter:
      return buildOpenAIRequest(token, model, prompt, systemPrompt, config.provider, history, images);
    case ApiProvider::anthropic:
      return buildAnthropicRequest(token, model, prompt, systemPrompt, history, images);
    case ApiProvider::googleGemini:
      return buildGeminiRequest(token, model, prompt, systemPrompt, images);
    case ApiProvider::unknown: break;
  }
  // An unknown provider becomes a bad-URL error, so runSend stops before any network traffic and
  // failureText yields "Network error: " plus the description.
  return ApiError::url(kUrlErrorBadURL);
}

// Carries one call from the raw arguments to a finished response. The start time is taken before
// the checks, so even a call refused for an empty token has both a start and a finish time.
QCoro::Task<ApiAgentResponse> runSend(QPointer<QNetworkAccessManager> session, Clock* clock,
                                      QString prompt, ApiAgentConfig config, QString model,
                                      std::optional<QString> systemPrompt,
                                      std::optional<QList<ApiHistoryEntry>> history,
                                      QList<ApiImage> images, AppLanguage language,
                                      ChunkCallback onChunk, CancelToken cancel) {
  ApiAgentResponse response;
  response.configID = config.id;
  response.modelID = model;
  response.startedAt = clock->now();
  // Every early exit goes through here, so a failed response always carries a text, a finish time
  // and no image.
  const auto failure = [&](const QString& text) {
    response.text = text;
    response.success = false;
    response.finishedAt = clock->now();
    response.imageData.reset();
    return response;
  };

  // The same trimmed token goes into the request and, as the secret, into runStream; redaction has
  // to look for exactly the text that was sent.
  const QString token = trimmedWhitespace(config.token);
  if (token.isEmpty())
    co_return failure(bilingual(language, QStringLiteral("Token is empty."), QStringLiteral("Токен пуст.")));

  const ApiResult<ProviderRequest> request =
      buildChatRequest(token, prompt, config, model, systemPrompt, history, images);
  if (!request.ok()) co_return failure(ApiAgentCommandService::failureText(request.error(), language));

  // The provider that chose the builder also chooses the stream decoder, so the two must stay the
  // same value.
  const ApiResult<StreamedAnswer> answer = co_await runStream(
      session, clock, request.value(), config.provider, std::move(onChunk), cancel, token);
  if (!answer.ok()) co_return failure(ApiAgentCommandService::failureText(answer.error(), language));

  // Trimming applies to the whole answer only. onChunk has already received the fragments
  // untrimmed, so " Hi" followed by "\n" was streamed as it came, but the response text is "Hi".
  const QString text = trimmedWhitespace(answer->text);
  // An image alone counts as success and leaves the text empty; whitespace without an image counts
  // as an empty response.
  if (text.isEmpty() && !answer->image)
    co_return failure(bilingual(language, QStringLiteral("Empty response."), QStringLiteral("Пустой ответ.")));
  response.text = text;
  response.success = true;
  response.imageData = answer->image;
  response.finishedAt = clock->now();
  co_return response;
}

}  // namespace

// Not a coroutine itself: it copies the session and clock pointers into runSend, so the running
// task does not go back to this service object.
QCoro::Task<ApiAgentResponse> ApiAgentCommandService::send(
    QString prompt, ApiAgentConfig config, QString model, std::optional<QString> systemPrompt,
    std::optional<QList<ApiHistoryEntry>> history, QList<ApiImage> images, AppLanguage language,
    ChunkCallback onChunk, CancelToken cancel) const {
  return runSend(session_, clock_, std::move(prompt), std::move(config), std::move(model),
                 std::move(systemPrompt), std::move(history), std::move(images), language,
                 std::move(onChunk), std::move(cancel));
}

// Unlike send(), this neither trims the text nor rejects an empty answer; a stream that ends
// properly without text is a successful result here.
QCoro::Task<ApiResult<StreamedAnswer>> ApiAgentCommandService::streamResponse(
    ProviderRequest request, ApiProvider provider, ChunkCallback onChunk, CancelToken cancel,
    QString secret) const {
  return runStream(session_, clock_, std::move(request), provider, std::move(onChunk),
                   std::move(cancel), std::move(secret));
}

}  // namespace korvantis
