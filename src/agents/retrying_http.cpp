/*
 * Repeats a request until it succeeds or its attempts run out, suspending the coroutine between
 * tries for a delay that doubles up to a cap.
 */
#include "retrying_http.h"

#include <QRandomGenerator>
#include <cmath>

namespace korvantis {

double defaultRetryJitter() {
  return double(QRandomGenerator::global()->bounded(qint64(500'000'001))) / 1e9;
}

qint64 retryDelayMs(int attempt, double baseDelay, double maxDelay, double jitter) {
  // The cap applies before the jitter, so a wait can exceed maxDelay. Attempt 2 with base 0.5, cap
  // 10 and jitter 0.25 gives 2.25 s, or 2250 ms.
  const double seconds = std::min(baseDelay * std::pow(2.0, attempt), maxDelay) + jitter;
  const qint64 nanoseconds = qint64(seconds * 1e9);
  return nanoseconds / 1'000'000;
}

QCoro::Task<ApiResult<HttpData>> dataWithRetry(QPointer<QNetworkAccessManager> session,
                                               ProviderRequest request, int maxAttempts,
                                               double baseDelay, double maxDelay, Clock* clock,
                                               RetryJitter jitter) {
  if (!jitter) jitter = &defaultRetryJitter;
  ApiError lastError{QString::fromLatin1(kRetryHelperErrorDomain), -1,
                     QStringLiteral("All attempts failed")};
  for (int attempt = 0; attempt < maxAttempts; ++attempt) {
    ApiResult<HttpData> result = co_await httpData(session, request, clock);
    if (result.ok()) co_return result;
    lastError = result.error();
    // No wait follows the final failure, so its error is returned immediately.
    if (attempt == maxAttempts - 1) break;
    co_await sleepFor(*clock, retryDelayMs(attempt, baseDelay, maxDelay, jitter()));
  }
  co_return lastError;
}

}  // namespace korvantis
