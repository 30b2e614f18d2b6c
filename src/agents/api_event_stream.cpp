#include "api_event_stream.h"

#include "agents/api_http_exchange.h"

namespace korvantis {

QCoro::Task<std::optional<ApiError>> readEventStream(QPointer<QNetworkAccessManager> manager,
                                                     ProviderRequest request,
                                                     EventObjectHandler onEvent,
                                                     CancelToken cancel, Clock* clock,
                                                     QString secret,
                                                     AnswerCompleteCheck answerComplete) {
  EventPayloadHandler onPayload = [onEvent = std::move(onEvent)](QByteArrayView payload) {
    const std::optional<QJsonObject> event = parseEventObject(payload);
    return event ? onEvent(*event) : std::nullopt;
  };
  co_return co_await readEventPayloads(manager, std::move(request), std::move(onPayload),
                                       std::move(cancel), clock, std::move(secret),
                                       std::move(answerComplete));
}

QCoro::Task<std::optional<ApiError>> readEventPayloads(QPointer<QNetworkAccessManager> manager,
                                                       ProviderRequest request,
                                                       EventPayloadHandler onPayload,
                                                       CancelToken cancel, Clock* clock,
                                                       QString secret,
                                                       AnswerCompleteCheck answerComplete) {
  HttpExchange exchange(manager, std::move(request), *clock, cancel);
  EventStreamBody body(std::move(onPayload), [cancel] { return cancel.isCancelled(); }, secret);
  exchange.setHeadHandler([&body, &exchange](std::optional<int> status) {
    if (!status) {
      exchange.fail(ApiError::url(kUrlErrorBadServerResponse));
      return false;
    }
    body.setStatus(*status);
    return true;
  });
  exchange.setDataHandler([&body](QByteArrayView chunk) { return body.feed(chunk); });
  co_await exchange.run();
  if (exchange.reachedEnd()) body.finish();
  std::optional<ApiError> error = body.outcome(answerComplete, exchange.error());
  if (error) error->description = redactSecret(error->description, secret);
  co_return error;
}

}  // namespace korvantis
