#include "api_error.h"

namespace korvantis {

QString urlErrorDescription(int code) {
  switch (code) {
    case kUrlErrorCancelled: return QStringLiteral("The request was cancelled.");
    case kUrlErrorBadURL: return QStringLiteral("The URL is not valid.");
    case kUrlErrorTimedOut: return QStringLiteral("The request timed out.");
    case kUrlErrorCannotFindHost:
      return QStringLiteral("A server with the specified hostname could not be found.");
    case kUrlErrorCannotConnectToHost: return QStringLiteral("Could not connect to the server.");
    case kUrlErrorNetworkConnectionLost: return QStringLiteral("The network connection was lost.");
    case kUrlErrorDNSLookupFailed: return QStringLiteral("The host name could not be looked up.");
    case kUrlErrorNotConnectedToInternet:
      return QStringLiteral("The Internet connection appears to be offline.");
    case kUrlErrorBadServerResponse: return QStringLiteral("The server returned a bad response.");
    case kUrlErrorSecureConnectionFailed:
      return QStringLiteral("A secure connection to the server could not be made.");
    default: break;
  }
  return QStringLiteral("The network operation could not be completed.");
}

ApiError ApiError::url(int code) {
  return {QString::fromLatin1(kUrlErrorDomain), code, urlErrorDescription(code)};
}

ApiError ApiError::cancellation() {
  return {QString::fromLatin1(kCancellationErrorDomain), 0,
          QStringLiteral("The operation was cancelled.")};
}

ApiError ApiError::decoding(const QString& detail) {
  return {QString::fromLatin1(kDecodingErrorDomain), 0,
          QStringLiteral("The data couldn't be read because it isn't in the correct format (%1).")
              .arg(detail)};
}

ApiError ApiError::incompleteAnswer() {
  return {QString::fromLatin1(kIncompleteAnswerErrorDomain), 0,
          QStringLiteral("The connection closed before the answer was complete.")};
}

QString redactSecret(QString text, const QString& secret) {
  if (secret.size() >= 4) text.replace(secret, QStringLiteral("[redacted]"));
  return text;
}

}  // namespace korvantis
