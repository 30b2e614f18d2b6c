#pragma once
// One HTTP exchange with a provider over the shared QNetworkAccessManager,
// read as it arrives. The owner reacts to the response head and to each chunk
// of the body through callbacks and then awaits the end. Timing goes through a
// Clock (the request's time-out is the longest silence allowed), cancellation
// through a CancelToken; transport failures become URL errors with fixed
// descriptions (never the URL).
#include "agents/api_error.h"
#include "agents/provider_requests.h"
#include "base/cancel_token.h"
#include "base/clock.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QCoroTask>
#include <coroutine>
#include <functional>
#include <optional>

#include <QNetworkAccessManager>
class QNetworkReply;

namespace korvantis {

class HttpExchange : public QObject {
  Q_OBJECT
 public:
  // Called once when the head has arrived; status is absent when the answer
  // is not an HTTP response. Return false to end the exchange there.
  using HeadHandler = std::function<bool(std::optional<int> status)>;
  // Called with each chunk of the body; return false to end the exchange.
  using DataHandler = std::function<bool(QByteArrayView chunk)>;

  HttpExchange(QNetworkAccessManager* manager, ProviderRequest request, Clock& clock,
               CancelToken cancel);
  ~HttpExchange() override;

  void setHeadHandler(HeadHandler handler) { onHead_ = std::move(handler); }
  void setDataHandler(DataHandler handler) { onData_ = std::move(handler); }

  // Sends the request and waits until the body has ended, a handler stopped
  // the exchange, or it failed. Resumes from the event loop, never from
  // inside a network callback.
  QCoro::Task<> run();

  // Ends the exchange with an error (e.g. a decoding failure in a handler);
  // the first error set wins.
  void fail(ApiError error);
  // Ends the exchange successfully before the body has ended.
  void stop();

  std::optional<int> status() const { return status_; }
  bool headReceived() const { return headReceived_; }
  const std::optional<ApiError>& error() const { return error_; }
  // True when the body was read to its end (not stopped, not failed).
  bool reachedEnd() const { return reachedEnd_; }

 private:
  void onMetaData();
  void onReadyRead();
  void onFinished();
  void onIdleCheck();
  void armIdleCheck(qint64 ms);
  void complete();
  bool deliverHead();

  QPointer<QNetworkAccessManager> manager_;
  ProviderRequest request_;
  Clock& clock_;
  CancelToken cancel_;
  QMetaObject::Connection cancelConnection_;
  QPointer<QNetworkReply> reply_;
  ScheduledCallHandle idleCheck_;
  qint64 lastActivityMs_ = 0;
  HeadHandler onHead_;
  DataHandler onData_;
  std::optional<int> status_;
  std::optional<ApiError> error_;
  bool headReceived_ = false;
  bool reachedEnd_ = false;
  bool done_ = false;
  std::coroutine_handle<> waiter_;

  friend struct HttpExchangeAwaiter;
};

// The whole body and the status of one exchange (status absent for an answer
// that is not HTTP).
struct HttpData {
  QByteArray body;
  std::optional<int> status;
};

// Sends a request and reads the whole answer, whatever its status.
QCoro::Task<ApiResult<HttpData>> httpData(QPointer<QNetworkAccessManager> manager,
                                          ProviderRequest request, Clock* clock,
                                          CancelToken cancel = CancelToken());

// The URL error for a failed QNetworkReply (its network error code).
int urlErrorCodeForNetworkError(int networkError);

}  // namespace korvantis
