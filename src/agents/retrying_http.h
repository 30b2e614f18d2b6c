#pragma once
// A data request that is repeated after transport failures, with exponential
// back-off and jitter. An HTTP answer of any status is returned at once.
#include "agents/api_error.h"
#include "agents/api_http_exchange.h"
#include "agents/provider_requests.h"
#include "base/clock.h"

#include <QNetworkAccessManager>
#include <QPointer>
#include <QCoroTask>
#include <functional>

namespace korvantis {

// Extra seconds added to each wait; the default draws uniformly from 0 to 0.5
// (both included).
using RetryJitter = std::function<double()>;
double defaultRetryJitter();

// Up to maxAttempts sends; after failed attempt n (from 0) waits
// min(baseDelay · 2^n, maxDelay) + jitter seconds on `clock`. The last
// failure is returned; maxAttempts 0 fails at once with the "RetryHelper"
// error "All attempts failed". A cancelled wait is ignored.
QCoro::Task<ApiResult<HttpData>> dataWithRetry(QPointer<QNetworkAccessManager> session,
                                               ProviderRequest request, int maxAttempts,
                                               double baseDelay, double maxDelay, Clock* clock,
                                               RetryJitter jitter = {});

// The wait after failed attempt `attempt`, in whole milliseconds (the
// fraction of a nanosecond cut off first, then that of a millisecond).
qint64 retryDelayMs(int attempt, double baseDelay, double maxDelay, double jitter);

}  // namespace korvantis
