#include "api_event_stream.h"

#include "agents/api_http_exchange.h"
#include "agents/event_stream_decoder.h"

namespace korvantis {

namespace {

// The per-call state of one stream.
struct StreamState {
  HttpExchange* exchange = nullptr;
  EventPayloadHandler onPayload;
  CancelToken cancel;
  EventLineSplitter splitter;
  std::optional<int> errorStatus;
  HttpErrorBody errorBody;
  std::optional<ApiError> error;
  QString secret;
  bool doneSeen = false;

  // The token is taken out of the body before the excerpt is cut, so that no
  // part of it is left at the cut.
  ApiError statusError() const {
    return httpStatusError(*errorStatus, redactSecret(errorBody.text(), secret));
  }

  void failWith(ApiError e) {
    if (!error) error = std::move(e);
    exchange->stop();
  }

  bool eventLine(QByteArrayView line) {
    if (cancel.isCancelled()) {
      failWith(ApiError::cancellation());
      return false;
    }
    const std::optional<QByteArrayView> payload = eventDataPayload(line);
    if (!payload) return true;
    if (isDoneMarker(*payload)) {
      doneSeen = true;
      exchange->stop();
      return false;
    }
    if (std::optional<ApiError> failure = onPayload(*payload)) {
      failWith(std::move(*failure));
      return false;
    }
    return true;
  }

  bool errorLine(QByteArrayView line) {
    if (!errorBody.addLine(line)) {
      failWith(statusError());
      return false;
    }
    return true;
  }

  bool line(QByteArrayView text) { return errorStatus ? errorLine(text) : eventLine(text); }
};

}  // namespace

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
  StreamState state;
  state.exchange = &exchange;
  state.onPayload = std::move(onPayload);
  state.cancel = cancel;
  state.secret = secret;
  const auto onLine = [&state](QByteArrayView line) { return state.line(line); };
  exchange.setHeadHandler([&state, &exchange](std::optional<int> status) {
    if (!status) {
      exchange.fail(ApiError::url(kUrlErrorBadServerResponse));
      return false;
    }
    if (*status < 200 || *status > 299) state.errorStatus = *status;
    return true;
  });
  exchange.setDataHandler([&state, &onLine](QByteArrayView chunk) {
    return state.splitter.feed(chunk, onLine);
  });
  co_await exchange.run();
  std::optional<ApiError> error = state.error ? state.error : exchange.error();
  bool endsInsideALine = false;
  if (!error && exchange.reachedEnd()) {
    // The body ended: a last line without a line break still counts.
    endsInsideALine = state.splitter.holdsLine();
    state.splitter.finish(onLine);
    error = state.error;
    if (!error && state.errorStatus)
      error = state.statusError();
  }
  // Every line of an event stream ends with a line break, so a body that
  // ends inside a line was cut off, whatever the transport said: Qt at
  // times reports a connection reset in the middle of a chunked body as a
  // clean end. Such an answer is not complete, even when its last piece
  // reads like the provider's end or "[DONE]".
  if (!error && !state.errorStatus && answerComplete &&
      (endsInsideALine || (!state.doneSeen && !answerComplete())))
    error = ApiError::incompleteAnswer();
  if (error) error->description = redactSecret(error->description, secret);
  co_return error;
}

}  // namespace korvantis
