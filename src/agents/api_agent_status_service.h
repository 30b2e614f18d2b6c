#pragma once
// The health check of an API agent: one light request to its provider with
// its token, classified into an ApiAgentStatus. Never fails: every problem is
// reported inside the status.
#include "agents/api_agent_config.h"
#include "agents/api_agent_status.h"
#include "agents/api_error.h"
#include "agents/provider_requests.h"
#include "base/clock.h"
#include "model/app_language.h"

#include <QNetworkAccessManager>
#include <QPointer>
#include <QCoroTask>

namespace korvantis {

inline constexpr int kHealthCheckTimeoutMs = 8000;

class ApiAgentStatusService {
 public:
  // `session` is the shared network access manager (main thread).
  explicit ApiAgentStatusService(QNetworkAccessManager* session, Clock& clock = Clock::system());

  QCoro::Task<ApiAgentStatus> check(ApiAgentConfig config) const;

  // The GET request of a provider (not `unknown`); credentials only when the
  // trimmed token is not empty.
  static ProviderRequest healthCheckRequest(ApiProvider provider, const QString& trimmedToken);
  // The status of an HTTP answer, with texts in `language`.
  static ApiAgentStatus classifyAnswer(int httpStatus, AppLanguage language, const QDateTime& now);
  // The status of a request that got no answer.
  static ApiAgentStatus classifyFailure(const ApiError& error, const QDateTime& now);

 private:
  QPointer<QNetworkAccessManager> session_;
  Clock* clock_;
};

}  // namespace korvantis
