/*
 * Checks whether a provider answers and accepts the token, by asking for its model list. check()
 * starts runCheck, which builds the request with healthCheckRequest, awaits the exchange and
 * passes the outcome to classifyAnswer or classifyFailure. An unknown provider and an answer
 * without an HTTP status are turned into a status directly in runCheck. The building and
 * classifying methods are static and take what they need as arguments, so they work without a
 * session.
 */
#include "api_agent_status_service.h"

#include "agents/api_http_exchange.h"
#include "agents/provider_hosts.h"
#include "base/text.h"

namespace korvantis {

ApiAgentStatusService::ApiAgentStatusService(QNetworkAccessManager* session, Clock& clock)
    : session_(session), clock_(&clock) {}

// The providers differ in path and in the header that carries the token. For `unknown` the URL
// stays unset, which is why runCheck turns that provider away beforehand.
ProviderRequest ApiAgentStatusService::healthCheckRequest(ApiProvider provider,
                                                          const QString& trimmedToken) {
  ProviderRequest r;
  r.method = "GET";
  r.timeoutMs = kHealthCheckTimeoutMs;
  // A cached answer would say nothing about whether the provider can be reached now.
  r.ignoreLocalCache = true;
  r.setHeader("User-Agent", kProviderUserAgent);
  const bool credentials = !trimmedToken.isEmpty();
  const QByteArray token = trimmedToken.toUtf8();
  switch (provider) {
    case ApiProvider::openai:
    case ApiProvider::openrouter:
      r.url = provider == ApiProvider::openai
                  ? providerEndpoint(ProviderHost::openai, QStringLiteral("/v1/models"))
                  : providerEndpoint(ProviderHost::openrouter, QStringLiteral("/api/v1/models"));
      if (credentials) r.setHeader("Authorization", "Bearer " + token);
      break;
    case ApiProvider::anthropic:
      // GET on /v1/models: the messages endpoint only takes POST.
      r.url = providerEndpoint(ProviderHost::anthropic, QStringLiteral("/v1/models"));
      if (credentials) {
        r.setHeader("x-api-key", token);
        r.setHeader("anthropic-version", kAnthropicVersion);
      }
      break;
    case ApiProvider::googleGemini:
      r.url = providerEndpoint(ProviderHost::gemini, QStringLiteral("/v1beta/models"));
      if (credentials) r.setHeader("x-goog-api-key", token);
      break;
    case ApiProvider::unknown: break;
  }
  return r;
}

// Being online only means that an answer came, so a 401 or 503 is online and still has an error
// kind. A 302 passes without an error, 503 becomes serverError, and codes not named here, such as
// 418, become `other` with the text "HTTP 418".
ApiAgentStatus ApiAgentStatusService::classifyAnswer(int s, AppLanguage language,
                                                     const QDateTime& now) {
  ApiAgentStatus status;
  status.isOnline = true;
  status.httpStatus = s;
  status.lastCheckedAt = now;
  const QString code = QString::number(s);
  // Sets the kind and the text together, so no problem status has one without the other.
  const auto problem = [&](ApiStatusErrorKind kind, const QString& en, const QString& ru) {
    status.errorKind = kind;
    status.lastError = bilingual(language, en, ru);
  };
  if (s >= 200 && s <= 399) return status;
  if (s == 401 || s == 403)
    problem(ApiStatusErrorKind::invalidKey, "Auth required (" + code + ")",
            QStringLiteral("Требуется авторизация (") + code + ")");
  else if (s == 404)
    problem(ApiStatusErrorKind::notFound, QStringLiteral("Not found (404)"),
            QStringLiteral("Не найдено (404)"));
  else if (s == 429)
    problem(ApiStatusErrorKind::rateLimited, QStringLiteral("Rate limited (429)"),
            QStringLiteral("Превышен лимит запросов (429)"));
  else if (s >= 500)
    problem(ApiStatusErrorKind::serverError, "HTTP " + code, "HTTP " + code);
  else
    problem(ApiStatusErrorKind::other, "HTTP " + code, "HTTP " + code);
  return status;
}

// isOnline stays false and httpStatus absent, as there was no answer. The description is stored
// untranslated; the kind is what allows a label in either language.
ApiAgentStatus ApiAgentStatusService::classifyFailure(const ApiError& error, const QDateTime& now) {
  ApiAgentStatus status;
  status.lastCheckedAt = now;
  status.lastError = error.description;
  status.errorKind = ApiStatusErrorKind::other;
  // Codes are compared only for network errors, because the same number in another class of error
  // would mean something else.
  if (error.isUrlError()) {
    switch (error.code) {
      case kUrlErrorTimedOut: status.errorKind = ApiStatusErrorKind::timeout; break;
      case kUrlErrorNotConnectedToInternet:
      // Lost, refused and unresolved connections all come down to the same label for the user; a
      // timeout keeps its own.
      case kUrlErrorNetworkConnectionLost:
      case kUrlErrorCannotConnectToHost:
      case kUrlErrorDNSLookupFailed: status.errorKind = ApiStatusErrorKind::noConnection; break;
      default: break;
    }
  }
  return status;
}

namespace {

QCoro::Task<ApiAgentStatus> runCheck(QPointer<QNetworkAccessManager> session, Clock* clock,
                                     ApiAgentConfig config) {
  // Answered before any request is made, as there is no endpoint to ask.
  if (config.provider == ApiProvider::unknown) {
    ApiAgentStatus status;
    status.lastCheckedAt = clock->now();
    status.lastError = bilingual(appLanguageCurrent(), QStringLiteral("Unknown provider"),
                                 QStringLiteral("Неизвестный провайдер"));
    status.errorKind = ApiStatusErrorKind::unknownProvider;
    co_return status;
  }
  // An empty token does not stop the check: the request then goes out without credentials and the
  // provider's reply is classified as usual.
  const QString token = trimmedWhitespace(config.token);
  const ApiResult<HttpData> answer = co_await httpData(
      session, ApiAgentStatusService::healthCheckRequest(config.provider, token), clock);
  // The clock is read after the await, so lastCheckedAt is the end of the check and not its start.
  if (!answer.ok()) co_return ApiAgentStatusService::classifyFailure(answer.error(), clock->now());
  // A reply without a status code does not count as online, even though the exchange itself
  // succeeded.
  if (!answer->status) {
    ApiAgentStatus status;
    status.lastCheckedAt = clock->now();
    status.lastError = QStringLiteral("Non-HTTP response");
    status.errorKind = ApiStatusErrorKind::nonHTTP;
    co_return status;
  }
  // The language is also read after the await, so a switch made during the check already applies
  // to the stored text.
  co_return ApiAgentStatusService::classifyAnswer(*answer->status, appLanguageCurrent(),
                                                  clock->now());
}

}  // namespace

// Passes copies of the session and clock pointers to a free coroutine, so the task does not depend
// on this object; the clock itself must outlive the task.
QCoro::Task<ApiAgentStatus> ApiAgentStatusService::check(ApiAgentConfig config) const {
  return runCheck(session_, clock_, std::move(config));
}

}  // namespace korvantis
