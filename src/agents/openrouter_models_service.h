#pragma once
// The model ids that an OpenRouter key can use, for choosing which of them
// become agents.
#include "agents/api_error.h"
#include "agents/provider_requests.h"
#include "agents/retrying_http.h"
#include "base/clock.h"

#include <QNetworkAccessManager>
#include <QPointer>
#include <QStringList>
#include <QCoroTask>

namespace korvantis {

inline constexpr int kOpenRouterModelsTimeoutMs = 12000;

class OpenRouterModelsService {
 public:
  explicit OpenRouterModelsService(QNetworkAccessManager* session, Clock& clock = Clock::system(),
                                   RetryJitter jitter = {});

  // The ids, sorted; empty for a blank key (nothing sent) and for an answer
  // that is not HTTP. Transport failures are retried (three attempts); a
  // status below 200 or above 499 fails with the bad-server-response error;
  // a body that does not decode fails with the decoding error.
  QCoro::Task<ApiResult<QStringList>> fetchModels(QString apiKey) const;

  // GET /api/v1/models on the OpenRouter host with the trimmed key.
  static ProviderRequest modelsRequest(const QString& trimmedKey);
  // The ids of a models answer, or the decoding error.
  static ApiResult<QStringList> decodeModels(const QByteArray& body);

 private:
  QPointer<QNetworkAccessManager> session_;
  Clock* clock_;
  RetryJitter jitter_;
};

}  // namespace korvantis
