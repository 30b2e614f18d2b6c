/*
 * Fetches the list of model ids for a key: the key is trimmed, one GET request goes through the
 * retry helper, and the body is decoded into sorted ids. The work runs in a free coroutine that
 * gets its own copies of the service's fields, so it does not depend on the service object once
 * started. Request building and decoding are static and need no network, so they can be used on
 * their own.
 */
#include "openrouter_models_service.h"

#include "agents/provider_hosts.h"
#include "base/json.h"
#include "base/text.h"

#include <algorithm>

namespace korvantis {

OpenRouterModelsService::OpenRouterModelsService(QNetworkAccessManager* session, Clock& clock,
                                                 RetryJitter jitter)
    : session_(session), clock_(&clock), jitter_(std::move(jitter)) {}

// Uses the key as given, so the caller must trim it first, as runFetch() does.
ProviderRequest OpenRouterModelsService::modelsRequest(const QString& trimmedKey) {
  ProviderRequest r;
  r.url = providerEndpoint(ProviderHost::openrouter, QStringLiteral("/api/v1/models"));
  r.method = "GET";
  r.timeoutMs = kOpenRouterModelsTimeoutMs;
  r.ignoreLocalCache = true;
  r.setHeader("User-Agent", kProviderUserAgent);
  r.setHeader("Authorization", "Bearer " + trimmedKey.toUtf8());
  return r;
}

ApiResult<QStringList> OpenRouterModelsService::decodeModels(const QByteArray& body) {
  QString parseError;
  const std::optional<QJsonObject> object = parseJsonObject(body, &parseError);
  // The fallback text covers a failure for which the parser reported no message.
  if (!object) return ApiError::decoding(parseError.isEmpty() ? QStringLiteral("not an object") : parseError);
  JsonReader reader(*object);
  const QJsonArray rows = reader.array(QStringLiteral("data"));
  if (!reader.ok()) return ApiError::decoding(reader.error());
  QStringList ids;
  for (const QJsonValue& row : rows) {
    // A single malformed row fails the whole list, so the caller never takes a partial list for a
    // full one.
    if (!row.isObject()) return ApiError::decoding(QStringLiteral("a row of data is not an object"));
    const QJsonObject rowObject = row.toObject();
    JsonReader rowReader(rowObject);
    const QString id = rowReader.string(QStringLiteral("id"));
    if (!rowReader.ok()) return ApiError::decoding(rowReader.error());
    // A row with a blank id is skipped without an error; other ids keep their exact text, outer
    // spaces included.
    if (!trimmedWhitespace(id).isEmpty()) ids.append(id);
  }
  // QString's plain ordering is case-sensitive, so "Zeta" comes before "alpha". Duplicates are
  // kept.
  std::sort(ids.begin(), ids.end());
  return ids;
}

namespace {

// The QPointer becomes null if the manager is deleted, but `clock` is a plain pointer and must
// outlive the fetch.
QCoro::Task<ApiResult<QStringList>> runFetch(QPointer<QNetworkAccessManager> session, Clock* clock,
                                             RetryJitter jitter, QString apiKey) {
  const QString key = trimmedWhitespace(apiKey);
  if (key.isEmpty()) co_return QStringList();
  const ApiResult<HttpData> answer = co_await dataWithRetry(
      session, OpenRouterModelsService::modelsRequest(key), 3, 1.0, 10.0, clock, std::move(jitter));
  if (!answer.ok()) {
    ApiError error = answer.error();
    // Only the trimmed key is looked for, since that is the form that was sent.
    error.description = redactSecret(error.description, key);
    co_return error;
  }
  if (!answer->status) co_return QStringList();
  const int status = *answer->status;
  // Client errors pass on purpose of the decoder: a 404 is judged by its body in decodeModels(),
  // while a 503 fails here.
  if (status < 200 || status > 499) co_return ApiError::url(kUrlErrorBadServerResponse);
  co_return OpenRouterModelsService::decodeModels(answer->body);
}

}  // namespace

// Not a coroutine itself: it copies the fields and returns the task, so `this` is not held across
// a suspension.
QCoro::Task<ApiResult<QStringList>> OpenRouterModelsService::fetchModels(QString apiKey) const {
  return runFetch(session_, clock_, jitter_, std::move(apiKey));
}

}  // namespace korvantis
