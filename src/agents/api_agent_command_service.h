#pragma once
// The HTTP client of the AI providers for plain chat: one prompt (with an
// optional system prompt, earlier turns and images) to one model of one API
// agent, the answer streamed back fragment by fragment. send() never fails
// outward: every failure is a response with a sentence in the interface
// language.
#include "agents/api_agent_config.h"
#include "agents/api_error.h"
#include "agents/provider_requests.h"
#include "base/cancel_token.h"
#include "base/clock.h"
#include "model/app_language.h"

#include <QDateTime>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QUuid>
#include <QCoroTask>
#include <functional>
#include <optional>

namespace korvantis {

struct ApiAgentResponse {
  QUuid configID;
  QString modelID;                      // the model argument as given
  QString text;                         // trimmed answer, or the failure text
  bool success = false;                 // the answer has text or an image
  QDateTime startedAt;
  QDateTime finishedAt;
  std::optional<QByteArray> imageData;  // only from Gemini; never on failure

  friend bool operator==(const ApiAgentResponse&, const ApiAgentResponse&) = default;
};

// The whole streamed answer.
struct StreamedAnswer {
  QString text;
  std::optional<QByteArray> image;
};

using ChunkCallback = std::function<void(const QString& fragment)>;

class ApiAgentCommandService {
 public:
  // `session` is the shared network access manager; calls run on its (main)
  // thread, and so does every onChunk.
  explicit ApiAgentCommandService(QNetworkAccessManager* session, Clock& clock = Clock::system());

  QNetworkAccessManager* session() const { return session_; }
  Clock& clock() const { return *clock_; }

  // Sends the prompt and streams the answer; onChunk receives every
  // non-empty fragment in order. Cancelling `cancel` ends the call with
  // "Cancelled." / "Остановлено.".
  QCoro::Task<ApiAgentResponse> send(QString prompt, ApiAgentConfig config, QString model,
                                     std::optional<QString> systemPrompt,
                                     std::optional<QList<ApiHistoryEntry>> history,
                                     QList<ApiImage> images, AppLanguage language,
                                     ChunkCallback onChunk = {},
                                     CancelToken cancel = CancelToken()) const;

  // Sends a built chat request and gathers the fragments (and Gemini's last
  // image) of its event stream. An error event in the stream fails the call,
  // and so does a stream that ends before the provider's end of the answer.
  // `secret` is kept out of error descriptions.
  QCoro::Task<ApiResult<StreamedAnswer>> streamResponse(ProviderRequest request,
                                                        ApiProvider provider,
                                                        ChunkCallback onChunk,
                                                        CancelToken cancel = CancelToken(),
                                                        QString secret = QString()) const;

  // The user-facing sentence for a failed call.
  static QString failureText(const ApiError& error, AppLanguage language);

 private:
  QPointer<QNetworkAccessManager> session_;
  Clock* clock_;
};

}  // namespace korvantis
