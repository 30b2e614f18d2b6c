#include "api_http_exchange.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>

namespace korvantis {

int urlErrorCodeForNetworkError(int networkError) {
  switch (QNetworkReply::NetworkError(networkError)) {
    case QNetworkReply::ConnectionRefusedError: return kUrlErrorCannotConnectToHost;
    case QNetworkReply::RemoteHostClosedError: return kUrlErrorNetworkConnectionLost;
    case QNetworkReply::HostNotFoundError: return kUrlErrorDNSLookupFailed;
    case QNetworkReply::TimeoutError: return kUrlErrorTimedOut;
    case QNetworkReply::OperationCanceledError: return kUrlErrorCancelled;
    case QNetworkReply::SslHandshakeFailedError: return kUrlErrorSecureConnectionFailed;
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError: return kUrlErrorNotConnectedToInternet;
    case QNetworkReply::ProtocolUnknownError:
    case QNetworkReply::ProtocolInvalidOperationError: return kUrlErrorBadURL;
    case QNetworkReply::ProtocolFailure: return kUrlErrorBadServerResponse;
    default: break;
  }
  return kUrlErrorUnknown;
}

HttpExchange::HttpExchange(QNetworkAccessManager* manager, ProviderRequest request, Clock& clock,
                           CancelToken cancel)
    : manager_(manager), request_(std::move(request)), clock_(clock), cancel_(std::move(cancel)) {}

HttpExchange::~HttpExchange() {
  QObject::disconnect(cancelConnection_);
  if (idleCheck_) idleCheck_->cancel();
  if (reply_) {
    reply_->disconnect(this);
    reply_->abort();
    reply_->deleteLater();
  }
}

struct HttpExchangeAwaiter {
  HttpExchange* exchange;
  bool await_ready() const { return exchange->done_; }
  void await_suspend(std::coroutine_handle<> handle) { exchange->waiter_ = handle; }
  void await_resume() const {}
};

QCoro::Task<> HttpExchange::run() {
  if (!manager_) {
    fail(ApiError::url(kUrlErrorUnknown));
  } else if (!request_.url.isValid()) {
    fail(ApiError::url(kUrlErrorBadURL));
  } else if (cancel_.isCancelled()) {
    fail(ApiError::cancellation());
  } else {
    reply_ = manager_->sendCustomRequest(request_.toNetworkRequest(), request_.method,
                                         request_.body);
    connect(reply_, &QNetworkReply::metaDataChanged, this, &HttpExchange::onMetaData);
    connect(reply_, &QNetworkReply::readyRead, this, &HttpExchange::onReadyRead);
    connect(reply_, &QNetworkReply::finished, this, &HttpExchange::onFinished);
    cancelConnection_ = cancel_.onCancel(this, [this] { fail(ApiError::cancellation()); });
    lastActivityMs_ = clock_.monotonicMs();
    armIdleCheck(request_.timeoutMs);
  }
  co_await HttpExchangeAwaiter{this};
}

void HttpExchange::armIdleCheck(qint64 ms) {
  if (request_.timeoutMs <= 0) return;
  idleCheck_ = clock_.schedule(ms, this, [this] { onIdleCheck(); });
}

void HttpExchange::onIdleCheck() {
  if (done_) return;
  const qint64 silent = clock_.monotonicMs() - lastActivityMs_;
  if (silent >= request_.timeoutMs)
    fail(ApiError::url(kUrlErrorTimedOut));
  else
    armIdleCheck(request_.timeoutMs - silent);
}

bool HttpExchange::deliverHead() {
  if (headReceived_) return true;
  headReceived_ = true;
  const QVariant code = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  if (code.isValid()) status_ = code.toInt();
  if (onHead_ && !onHead_(status_)) {
    if (!done_) stop();
    return false;
  }
  return !done_;
}

void HttpExchange::onMetaData() {
  if (done_ || !reply_) return;
  lastActivityMs_ = clock_.monotonicMs();
  if (reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()) deliverHead();
}

void HttpExchange::onReadyRead() {
  if (done_ || !reply_) return;
  lastActivityMs_ = clock_.monotonicMs();
  if (!deliverHead()) return;
  const QByteArray chunk = reply_->readAll();
  if (chunk.isEmpty()) return;
  if (onData_ && !onData_(chunk) && !done_) stop();
}

void HttpExchange::onFinished() {
  if (done_ || !reply_) return;
  const auto networkError = reply_->error();
  const bool transportFailure = networkError != QNetworkReply::NoError && networkError < 200;
  const bool hasStatus = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
  if (transportFailure || (!hasStatus && networkError != QNetworkReply::NoError)) {
    fail(ApiError::url(urlErrorCodeForNetworkError(networkError)));
    return;
  }
  if (!deliverHead()) return;
  const QByteArray rest = reply_->readAll();
  if (!rest.isEmpty() && onData_ && !onData_(rest)) {
    if (!done_) stop();
    return;
  }
  if (done_) return;
  reachedEnd_ = true;
  complete();
}

void HttpExchange::fail(ApiError error) {
  if (done_) return;
  error_ = std::move(error);
  complete();
}

void HttpExchange::stop() {
  if (done_) return;
  complete();
}

void HttpExchange::complete() {
  done_ = true;
  QObject::disconnect(cancelConnection_);
  if (idleCheck_) idleCheck_->cancel();
  if (reply_) {
    reply_->disconnect(this);
    if (reply_->isRunning()) reply_->abort();
    reply_->deleteLater();
    reply_ = nullptr;
  }
  if (waiter_) {
    const std::coroutine_handle<> waiter = std::exchange(waiter_, nullptr);
    QMetaObject::invokeMethod(this, [waiter] { waiter.resume(); }, Qt::QueuedConnection);
  }
}

QCoro::Task<ApiResult<HttpData>> httpData(QPointer<QNetworkAccessManager> manager,
                                          ProviderRequest request, Clock* clock,
                                          CancelToken cancel) {
  HttpExchange exchange(manager, std::move(request), *clock, std::move(cancel));
  HttpData data;
  exchange.setDataHandler([&data](QByteArrayView chunk) {
    data.body.append(chunk);
    return true;
  });
  co_await exchange.run();
  if (exchange.error()) co_return *exchange.error();
  data.status = exchange.status();
  co_return data;
}

}  // namespace korvantis
