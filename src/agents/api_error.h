#pragma once
// Errors of the provider clients, in the shape the callers classify them by:
// a domain, a code and a description. Descriptions never carry a URL, a query
// or a token.
#include <QString>
#include <optional>
#include <utility>

namespace korvantis {

// Refused HTTP requests: code is the HTTP status.
inline constexpr auto kApiAgentErrorDomain = "ApiAgent";
// Transport failures, with the codes below.
inline constexpr auto kUrlErrorDomain = "URLError";
// The caller cancelled the operation.
inline constexpr auto kCancellationErrorDomain = "Cancellation";
// An answer that did not decode as expected.
inline constexpr auto kDecodingErrorDomain = "Decoding";
// The provider reported an error inside an otherwise successful event stream.
inline constexpr auto kProviderStreamErrorDomain = "ProviderStream";
// The event stream ended before the provider's signal that the answer was
// complete.
inline constexpr auto kIncompleteAnswerErrorDomain = "IncompleteAnswer";
// The retry helper was asked for no attempt at all.
inline constexpr auto kRetryHelperErrorDomain = "RetryHelper";

// Transport error codes (the numbering of the platform these clients were
// first written for, so tables keyed by them read the same).
enum UrlErrorCode : int {
  kUrlErrorUnknown = -1,
  kUrlErrorCancelled = -999,
  kUrlErrorBadURL = -1000,
  kUrlErrorTimedOut = -1001,
  kUrlErrorCannotFindHost = -1003,
  kUrlErrorCannotConnectToHost = -1004,
  kUrlErrorNetworkConnectionLost = -1005,
  kUrlErrorDNSLookupFailed = -1006,
  kUrlErrorNotConnectedToInternet = -1009,
  kUrlErrorBadServerResponse = -1011,
  kUrlErrorSecureConnectionFailed = -1200,
};

struct ApiError {
  QString domain;
  int code = 0;
  QString description;

  bool is(const char* d) const { return domain == QLatin1String(d); }
  bool isHttpStatus() const { return is(kApiAgentErrorDomain); }
  bool isUrlError() const { return is(kUrlErrorDomain); }
  bool isCancellation() const { return is(kCancellationErrorDomain); }
  bool isIncompleteAnswer() const { return is(kIncompleteAnswerErrorDomain); }

  // A transport error with its fixed description.
  static ApiError url(int code);
  static ApiError cancellation();
  static ApiError decoding(const QString& detail);
  static ApiError incompleteAnswer();
  friend bool operator==(const ApiError&, const ApiError&) = default;
};

// The fixed description of a transport error code.
QString urlErrorDescription(int code);

// A value or the error that prevented it.
template <typename T>
class ApiResult {
 public:
  ApiResult() = default;  // no value and an empty error (for containers and waitFor)
  ApiResult(T value) : value_(std::move(value)) {}          // NOLINT: implicit by design
  ApiResult(ApiError error) : error_(std::move(error)) {}   // NOLINT: implicit by design
  bool ok() const { return value_.has_value(); }
  const T& value() const { return *value_; }
  T& value() { return *value_; }
  const T* operator->() const { return &*value_; }
  const ApiError& error() const { return error_; }

 private:
  std::optional<T> value_;
  ApiError error_;
};

// Removes every occurrence of a secret from a text that may reach the user or
// a log (a provider's error body may echo the key it refused).
QString redactSecret(QString text, const QString& secret);

}  // namespace korvantis
