#pragma once
// The HTTP requests of the AI providers' chat interfaces: the URL, the
// headers and the JSON body of each wire format, ready to send. The small
// pieces (endpoints, credential headers) are public so that other requests
// to the same interfaces carry exactly the same frame.
#include "agents/api_error.h"
#include "agents/api_provider.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QNetworkRequest>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>

namespace korvantis {

inline constexpr auto kProviderUserAgent = "Korvantis/1.0";
inline constexpr auto kAnthropicVersion = "2023-06-01";
inline constexpr int kProviderRequestTimeoutMs = 120000;

// An image sent with a prompt; the MIME type may be empty.
struct ApiImage {
  QByteArray data;
  QString mimeType;
};

// One earlier turn, forwarded as one message object ("role", "content").
using ApiHistoryEntry = QMap<QString, QString>;

// A request as built, before it is handed to the network.
struct ProviderRequest {
  QUrl url;
  QByteArray method = "POST";
  QList<QPair<QByteArray, QByteArray>> headers;  // in the order they were set
  QByteArray body;                               // empty for GET
  int timeoutMs = kProviderRequestTimeoutMs;
  bool ignoreLocalCache = false;

  // The value of a header (names compared without case); empty when absent.
  QByteArray header(const QByteArray& name) const;
  bool hasHeader(const QByteArray& name) const;
  void setHeader(const QByteArray& name, const QByteArray& value);
  // The body parsed back as a JSON object (for inspection).
  QJsonObject jsonBody() const;
  // The request for QNetworkAccessManager: no redirects are followed, so a
  // credential header never travels to another host.
  QNetworkRequest toNetworkRequest() const;
};

// The endpoints.
QUrl anthropicMessagesUrl();
// "/api/v1/chat/completions" on the OpenRouter host for `openrouter`, else
// "/v1/chat/completions" on the OpenAI host.
QUrl chatCompletionsUrl(ApiProvider provider);
// "/v1beta/models/<model>:streamGenerateContent?alt=sse" on the Gemini host;
// the model is percent-encoded as one path segment, "gemini-pro" when empty.
QUrl geminiStreamUrl(const QString& model);

// A POST with the credentials and headers of each interface and no body yet.
// Anthropic: "x-api-key", "anthropic-version", "Content-Type".
ProviderRequest anthropicPost(const QString& token);
// OpenAI and OpenRouter: "Authorization: Bearer", "Content-Type", "User-Agent".
ProviderRequest chatCompletionsPost(const QString& token, ApiProvider provider);
// Gemini: "Content-Type" and the key in "x-goog-api-key" (never in the URL).
ProviderRequest geminiPost(const QString& token, const QString& model);

// Compact JSON of a body object.
QByteArray compactJson(const QJsonObject& body);

// Chat requests asking for a streamed answer. The token is already trimmed.
// A system prompt counts only when present and not empty.
ApiResult<ProviderRequest> buildAnthropicRequest(const QString& token, const QString& model,
                                                 const QString& prompt,
                                                 const std::optional<QString>& systemPrompt,
                                                 const std::optional<QList<ApiHistoryEntry>>& history,
                                                 const QList<ApiImage>& images);
ApiResult<ProviderRequest> buildOpenAIRequest(const QString& token, const QString& model,
                                              const QString& prompt,
                                              const std::optional<QString>& systemPrompt,
                                              ApiProvider provider,
                                              const std::optional<QList<ApiHistoryEntry>>& history,
                                              const QList<ApiImage>& images);
ApiResult<ProviderRequest> buildGeminiRequest(const QString& token, const QString& model,
                                              const QString& prompt,
                                              const std::optional<QString>& systemPrompt,
                                              const QList<ApiImage>& images);

// Gemini models that answer with images get "generationConfig".
const QStringList& geminiImageModelPrefixes();
bool isGeminiImageModel(const QString& model);

}  // namespace korvantis
