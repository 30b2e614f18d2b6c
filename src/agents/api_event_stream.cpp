#include "api_event_stream.h"

#include "agents/api_http_exchange.h"
#include "agents/event_stream_decoder.h"

namespace korvantis {

namespace {

// The per-call state of one stream.
struct StreamState {
  HttpExchange* exchange = nullptr;
  EventObjectHandler onEvent;
  CancelToken cancel;
  EventLineSplitter splitter;
  std::optional<int> errorStatus;
  HttpErrorBody errorBody;
  std::optional<ApiError> error;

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
      exchange->stop();
      return false;
    }
    const std::optional<QJsonObject> event = parseEventObject(*payload);
    if (!event) return true;
    if (std::optional<ApiError> failure = onEvent(*event)) {
      failWith(std::move(*failure));
      return false;
    }
    return true;
  }

  bool errorLine(QByteArrayView line) {
    if (!errorBody.addLine(line)) {
      failWith(httpStatusError(*errorStatus, errorBody.text()));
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
                                                     QString secret) {
  HttpExchange exchange(manager, std::move(request), *clock, cancel);
  StreamState state;
  state.exchange = &exchange;
  state.onEvent = std::move(onEvent);
  state.cancel = cancel;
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
  if (!error && exchange.reachedEnd()) {
    // The body ended: a last line without a line break still counts.
    state.splitter.finish(onLine);
    error = state.error;
    if (!error && state.errorStatus)
      error = httpStatusError(*state.errorStatus, state.errorBody.text());
  }
  if (error) error->description = redactSecret(error->description, secret);
  co_return error;
}

}  // namespace korvantis
