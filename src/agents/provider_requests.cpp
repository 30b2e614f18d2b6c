/*
 * Builds streaming chat requests for the Anthropic, OpenAI-style and Gemini interfaces, without
 * sending anything. Each build function assembles a JSON body from the prompt, system prompt and
 * images, plus earlier turns where the signature takes them. It then gets a frame of URL and
 * credential headers from the matching Post function and passes both to finish(), which checks the
 * URL and serialises the body. toNetworkRequest() later turns the result into Qt's own request
 * type. The functions share only constants, so calls are independent of one another.
 */
#include "provider_requests.h"

#include "agents/provider_hosts.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace korvantis {

QByteArray ProviderRequest::header(const QByteArray& name) const {
  for (const auto& h : headers)
    if (h.first.compare(name, Qt::CaseInsensitive) == 0) return h.second;
  return {};
}

// Tells a header set to an empty value from one that is absent, which header() cannot.
bool ProviderRequest::hasHeader(const QByteArray& name) const {
  for (const auto& h : headers)
    if (h.first.compare(name, Qt::CaseInsensitive) == 0) return true;
  return false;
}

// Replaces the value in place, so a name set twice keeps its first position and spelling:
// "content-type" after "Content-Type" changes only the value. Headers added only through here
// therefore stay unique by name.
void ProviderRequest::setHeader(const QByteArray& name, const QByteArray& value) {
  for (auto& h : headers) {
    if (h.first.compare(name, Qt::CaseInsensitive) == 0) {
      h.second = value;
      return;
    }
  }
  headers.append({name, value});
}

// Text that does not parse, or whose top level is not an object, gives an empty object.
QJsonObject ProviderRequest::jsonBody() const { return QJsonDocument::fromJson(body).object(); }

// Carries over the URL, headers, redirect policy and cache choice. The method, body and timeoutMs
// are not part of the result, so the sender has to apply them itself.
QNetworkRequest ProviderRequest::toNetworkRequest() const {
  QNetworkRequest request(url);
  for (const auto& h : headers) request.setRawHeader(h.first, h.second);
  // Set explicitly because Qt 6 follows redirects by default; with the manual policy a 3xx answer
  // comes back as the reply.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                       QNetworkRequest::ManualRedirectPolicy);
  if (ignoreLocalCache)
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
  return request;
}

QUrl anthropicMessagesUrl() {
  return providerEndpoint(ProviderHost::anthropic, QStringLiteral("/v1/messages"));
}

QUrl chatCompletionsUrl(ApiProvider provider) {
  if (provider == ApiProvider::openrouter)
    return providerEndpoint(ProviderHost::openrouter, QStringLiteral("/api/v1/chat/completions"));
  return providerEndpoint(ProviderHost::openai, QStringLiteral("/v1/chat/completions"));
}

QUrl geminiStreamUrl(const QString& model) {
  const QString name = model.isEmpty() ? QStringLiteral("gemini-pro") : model;
  // Only the name is encoded, before the action is appended: "a/b" becomes "a%2Fb" and adds no
  // path level, while the colon of the action stays literal.
  const QString segment = QString::fromLatin1(QUrl::toPercentEncoding(name));
  QUrl url = providerEndpoint(ProviderHost::gemini, QStringLiteral("/v1beta/models/") + segment +
                                                        QStringLiteral(":streamGenerateContent"));
  // Asks for the stream as server-sent events. For Gemini the URL alone selects streaming; the
  // body has no "stream" member.
  url.setQuery(QStringLiteral("alt=sse"));
  return url;
}

namespace {
const QByteArray kJson = "application/json";
}

ProviderRequest anthropicPost(const QString& token) {
  ProviderRequest r;
  r.url = anthropicMessagesUrl();
  r.setHeader("x-api-key", token.toUtf8());
  r.setHeader("anthropic-version", kAnthropicVersion);
  r.setHeader("Content-Type", kJson);
  return r;
}

ProviderRequest chatCompletionsPost(const QString& token, ApiProvider provider) {
  ProviderRequest r;
  r.url = chatCompletionsUrl(provider);
  r.setHeader("Authorization", "Bearer " + token.toUtf8());
  r.setHeader("Content-Type", kJson);
  r.setHeader("User-Agent", kProviderUserAgent);
  return r;
}

ProviderRequest geminiPost(const QString& token, const QString& model) {
  ProviderRequest r;
  r.url = geminiStreamUrl(model);
  r.setHeader("Content-Type", kJson);
  r.setHeader("x-goog-api-key", token.toUtf8());
  return r;
}

QByteArray compactJson(const QJsonObject& body) {
  return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

namespace {

// Lets the builders omit the system field or message altogether instead of sending an empty one.
bool counts(const std::optional<QString>& systemPrompt) {
  return systemPrompt && !systemPrompt->isEmpty();
}

// Copies every key of each entry as a string, in list order and without checking roles. An absent
// history and an empty one both add nothing.
void appendHistory(QJsonArray& messages, const std::optional<QList<ApiHistoryEntry>>& history) {
  if (!history) return;
  for (const ApiHistoryEntry& entry : *history) {
    QJsonObject message;
    for (auto it = entry.constBegin(); it != entry.constEnd(); ++it) message.insert(it.key(), it.value());
    messages.append(message);
  }
}

QString base64(const QByteArray& bytes) { return QString::fromLatin1(bytes.toBase64()); }

QString mimeOrJpeg(const QString& mime) {
  return mime.isEmpty() ? QStringLiteral("image/jpeg") : mime;
}

// Gives a nested brace list a definite type, so it becomes a JSON object inside the surrounding
// list.
QJsonObject object(std::initializer_list<QPair<QString, QJsonValue>> members) {
  return QJsonObject(members);
}

// The last step of each builder: an invalid URL yields the bad-URL error, and no request is
// returned.
ApiResult<ProviderRequest> finish(ProviderRequest request, const QJsonObject& body) {
  if (!request.url.isValid()) return ApiError::url(kUrlErrorBadURL);
  request.body = compactJson(body);
  return request;
}

}  // namespace

ApiResult<ProviderRequest> buildAnthropicRequest(const QString& token, const QString& model,
                                                 const QString& prompt,
                                                 const std::optional<QString>& systemPrompt,
                                                 const std::optional<QList<ApiHistoryEntry>>& history,
                                                 const QList<ApiImage>& images) {
  QJsonArray messages;
  appendHistory(messages, history);
  // Without images the content is a plain string; with them it must be an array of typed blocks.
  if (images.isEmpty()) {
    messages.append(object({{"role", "user"}, {"content", prompt}}));
  } else {
    QJsonArray content;
    for (const ApiImage& image : images) {
      content.append(object({{"type", "image"},
                             {"source", object({{"type", "base64"},
                                                {"media_type", mimeOrJpeg(image.mimeType)},
                                                {"data", base64(image.data)}})}}));
    }
    // The text block follows the images here, whereas the OpenAI form puts it first.
    content.append(object({{"type", "text"}, {"text", prompt}}));
    messages.append(object({{"role", "user"}, {"content", content}}));
  }
  // The Messages interface requires max_tokens, so each answer is capped at 4096 tokens.
  QJsonObject body{{"model", model}, {"max_tokens", 4096}, {"messages", messages}, {"stream", true}};
  if (counts(systemPrompt)) body.insert(QStringLiteral("system"), *systemPrompt);
  return finish(anthropicPost(token), body);
}

ApiResult<ProviderRequest> buildOpenAIRequest(const QString& token, const QString& model,
                                              const QString& prompt,
                                              const std::optional<QString>& systemPrompt,
                                              ApiProvider provider,
                                              const std::optional<QList<ApiHistoryEntry>>& history,
                                              const QList<ApiImage>& images) {
  QJsonArray messages;
  // This format has no separate system field, so the system prompt must be the first message,
  // ahead of the history.
  if (counts(systemPrompt)) messages.append(object({{"role", "system"}, {"content", *systemPrompt}}));
  appendHistory(messages, history);
  if (images.isEmpty()) {
    messages.append(object({{"role", "user"}, {"content", prompt}}));
  } else {
    QJsonArray content{object({{"type", "text"}, {"text", prompt}})};
    for (const ApiImage& image : images) {
      // The image travels inline as a data URL: the bytes "abc" with type image/png give
      // "data:image/png;base64,YWJj".
      const QString url =
          QStringLiteral("data:") + image.mimeType + QStringLiteral(";base64,") + base64(image.data);
      content.append(object({{"type", "image_url"}, {"image_url", object({{"url", url}})}}));
    }
    messages.append(object({{"role", "user"}, {"content", content}}));
  }
  const QJsonObject body{{"model", model}, {"messages", messages}, {"stream", true}};
  return finish(chatCompletionsPost(token, provider), body);
}

ApiResult<ProviderRequest> buildGeminiRequest(const QString& token, const QString& model,
                                              const QString& prompt,
                                              const std::optional<QString>& systemPrompt,
                                              const QList<ApiImage>& images) {
  // Resolved before use so that the image-model test and the URL see the same name.
  const QString name = model.isEmpty() ? QStringLiteral("gemini-pro") : model;
  QJsonArray parts{object({{"text", prompt}})};
  for (const ApiImage& image : images) {
    parts.append(object({{"inline_data", object({{"mime_type", mimeOrJpeg(image.mimeType)},
                                                 {"data", base64(image.data)}})}}));
  }
  QJsonObject body{{"contents", QJsonArray{object({{"parts", parts}})}}};
  if (counts(systemPrompt)) {
    body.insert(QStringLiteral("systemInstruction"),
                object({{"parts", QJsonArray{object({{"text", *systemPrompt}})}}}));
  }
  // Asks for pictures as well as text, only for models on the prefix list.
  if (isGeminiImageModel(name)) {
    body.insert(QStringLiteral("generationConfig"),
                object({{"responseModalities", QJsonArray{"TEXT", "IMAGE"}}}));
  }
  return finish(geminiPost(token, name), body);
}

const QStringList& geminiImageModelPrefixes() {
  // Built on first use and kept for the life of the program, so the returned reference stays
  // valid.
  static const QStringList prefixes{QStringLiteral("gemini-2.5-flash-image"),
                                    QStringLiteral("gemini-3-pro-image"),
                                    QStringLiteral("gemini-3.1-flash-image")};
  return prefixes;
}

// Case-sensitive prefix match: "gemini-2.5-flash-image-preview" counts, "gemini-2.5-flash" does
// not.
bool isGeminiImageModel(const QString& model) {
  for (const QString& prefix : geminiImageModelPrefixes())
    if (model.startsWith(prefix)) return true;
  return false;
}

}  // namespace korvantis
