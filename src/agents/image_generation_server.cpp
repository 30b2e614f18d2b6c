/*
 * Makes a picture from a text prompt in two network exchanges: a POST whose JSON answer names an
 * address, then a GET that fetches the bytes from that address. call() first checks the tool name,
 * prompt and size, so bad arguments cost no request. Each later step either hands its result to
 * the next or ends the coroutine with a failed result, and a file is written only after the
 * downloaded bytes have passed their checks. The size check and its error message share
 * allowedImageSizes(), while tools() spells out the tool name and sizes in its own text, so a
 * change to either must be made in both places.
 */
#include "image_generation_server.h"

#include "agents/api_error.h"
#include "agents/api_http_exchange.h"
#include "agents/provider_hosts.h"
#include "base/files.h"
#include "base/ids.h"
#include "model/app_support.h"

#include <QCoroNetworkReply>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <memory>

namespace korvantis {

namespace {

// This limits the time in which no bytes move, not the whole exchange: a slow transfer that keeps
// delivering data may take longer than sixty seconds.
constexpr int kGenerationTimeoutMs = 60'000;

// Leaves the deletion to the event loop, as Qt asks for a reply that may still be delivering its
// finished signal when the awaiting coroutine resumes.
struct ReplyDeleter {
  void operator()(QNetworkReply* reply) const { reply->deleteLater(); }
};
using ReplyPtr = std::unique_ptr<QNetworkReply, ReplyDeleter>;

// True for an answer that carries a picture: the server says so, or the
// bytes begin like a common image format.
bool looksLikeImage(const QNetworkReply& reply, const QByteArray& bytes) {
  // An empty body is refused even when the Content-Type header claims an image.
  if (bytes.isEmpty()) return false;
  const QString type = reply.header(QNetworkRequest::ContentTypeHeader).toString().trimmed().toLower();
  if (type.startsWith(QLatin1String("image/"))) return true;
  static const QList<QByteArray> signatures = {"\x89PNG\r\n\x1a\n", "\xff\xd8\xff", "GIF87a", "GIF89a", "BM"};
  for (const QByteArray& s : signatures) {
    if (bytes.startsWith(s)) return true;
  }
  // RIFF is a container that other formats such as WAV use too, so the form name at bytes 8 to 11
  // decides. On a shorter body mid() returns fewer bytes or none, and the comparison is simply
  // false.
  return bytes.startsWith("RIFF") && bytes.mid(8, 4) == "WEBP";
}

}  // namespace

BuiltinImageGenServer::BuiltinImageGenServer(QString apiKey) : apiKey_(std::move(apiKey)) {}

// The list is built once and returned by reference; its order is also the order shown in the
// "Invalid size" message.
const QStringList& BuiltinImageGenServer::allowedImageSizes() {
  static const QStringList sizes = {QStringLiteral("1024x1024"), QStringLiteral("1792x1024"),
                                    QStringLiteral("1024x1792")};
  return sizes;
}

QList<MCPTool> BuiltinImageGenServer::tools() const {
  return {MCPTool{QStringLiteral("generate_image"),
                  QStringLiteral("Generate an image using DALL-E 3 from a text prompt"),
                  {MCPToolParam{QStringLiteral("prompt"), QStringLiteral("string"),
                                QStringLiteral("Text description of the image to generate"), true},
                   MCPToolParam{QStringLiteral("size"), QStringLiteral("string"),
                                QStringLiteral("Image size: 1024x1024, 1792x1024, or 1024x1792 (default 1024x1024)"),
                                false}}}};
}

QCoro::Task<MCPToolResult> BuiltinImageGenServer::call(QString tool, MCPArguments arguments,
                                                       CancelToken) const {
  // Capturing `tool` by reference is valid across the awaits, because coroutine parameters taken
  // by value live in the coroutine frame.
  auto fail = [&tool](const QString& text) { return MCPToolResult{tool, false, text}; };
  if (tool != QLatin1String("generate_image")) co_return fail(QStringLiteral("Unknown tool"));
  const QString prompt = arguments.value(QStringLiteral("prompt"));
  if (prompt.isEmpty()) co_return fail(QStringLiteral("Missing prompt"));
  // The default applies only when the argument is absent. A size that is present but empty is
  // looked up as it stands and refused.
  const QString size = arguments.value(QStringLiteral("size"), QStringLiteral("1024x1024"));
  if (!allowedImageSizes().contains(size))
    co_return fail(QStringLiteral("Invalid size. Use: ") + allowedImageSizes().join(QStringLiteral(", ")));

  // With "url" as the response format the answer carries an address instead of the picture itself,
  // which is why a second request follows. One picture is asked for, and only the first entry of
  // "data" is read below.
  const QJsonObject body{{QStringLiteral("model"), QStringLiteral("dall-e-3")},
                         {QStringLiteral("prompt"), prompt},
                         {QStringLiteral("n"), 1},
                         {QStringLiteral("size"), size},
                         {QStringLiteral("response_format"), QStringLiteral("url")}};
  QNetworkRequest request(providerEndpoint(ProviderHost::openai, QStringLiteral("/v1/images/generations")));
  request.setRawHeader("Authorization", "Bearer " + apiKey_.toUtf8());
  request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
  request.setTransferTimeout(kGenerationTimeoutMs);
  // The key is never carried to wherever a redirect points.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);

  // Kept alive across the awaits by this frame; `this` is not used after them.
  auto network = std::make_unique<QNetworkAccessManager>();
  // Declared after `network` so that it is destroyed first. The manager is the reply's parent and
  // deletes it, so the opposite order would call deleteLater() on a reply that is already gone.
  ReplyPtr generation(network->post(request, QJsonDocument(body).toJson(QJsonDocument::Compact)));
  co_await generation.get();
  // The attribute is invalid when no HTTP answer arrived. Qt also reports an error for answers
  // such as 401, so error() is consulted only together with a missing status or with 200; a 401
  // passes this test and gets the general message below.
  const QVariant status = generation->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  // No answer, or a 200 answer whose body broke off, is a failed request.
  if (!status.isValid() || (status.toInt() == 200 && generation->error() != QNetworkReply::NoError)) {
    // Only the transfer time-out aborts this request.
    const int code = generation->error() == QNetworkReply::OperationCanceledError
                         ? kUrlErrorTimedOut
                         : urlErrorCodeForNetworkError(generation->error());
    co_return fail(QStringLiteral("DALL-E API error: ") + urlErrorDescription(code));
  }
  // Redirects end here as well: a 302 is not followed, so it arrives as an ordinary status other
  // than 200.
  if (status.toInt() != 200) co_return fail(QStringLiteral("DALL-E API error"));

  // Malformed JSON gives a null document, and each lookup below then yields an empty value instead
  // of failing. The single condition after them can therefore judge the whole chain.
  const QJsonDocument answer = QJsonDocument::fromJson(generation->readAll());
  const QJsonArray data = answer.object().value(QStringLiteral("data")).toArray();
  const QJsonObject first = data.isEmpty() ? QJsonObject() : data.first().toObject();
  const QJsonValue urlValue = first.value(QStringLiteral("url"));
  const QUrl imageUrl(urlValue.toString(), QUrl::StrictMode);
  // The isRelative() test is needed beside isValid(), since a bare "picture.png" is a valid URL
  // but has no scheme or host to fetch from.
  if (!answer.isObject() || data.isEmpty() || !data.first().isObject() || !urlValue.isString() ||
      !imageUrl.isValid() || imageUrl.isRelative())
    co_return fail(QStringLiteral("Failed to parse image response"));
  const QString revisedPrompt = first.value(QStringLiteral("revised_prompt")).toString();

  // Only web addresses are fetched, and only a successful answer holding a picture is saved.
  const QString scheme = imageUrl.scheme().toLower();
  if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
    co_return fail(QStringLiteral("Failed to download image"));
  // A stalled download ends after the same idle time as the request.
  QNetworkRequest downloadRequest(imageUrl);
  downloadRequest.setTransferTimeout(kGenerationTimeoutMs);
  // This request is built afresh without the Authorization header, so the key does not go to the
  // picture's host. Redirects are followed here under Qt 6's default policy, which refuses a step
  // from https to http.
  ReplyPtr download(network->get(downloadRequest));
  co_await download.get();
  // Without an HTTP answer the attribute converts to 0, which falls outside the accepted range of
  // 200 to 299.
  const int downloadStatus = download->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  const QByteArray bytes = download->readAll();
  // A transfer that broke off (connection lost, time-out) is no picture, even
  // when its first bytes look like one.
  const bool transferred = download->error() == QNetworkReply::NoError;
  if (!transferred || downloadStatus < 200 || downloadStatus > 299 || !looksLikeImage(*download, bytes))
    co_return fail(QStringLiteral("Failed to download image"));

  // The new UUID gives each picture its own name, so a later one does not replace an earlier one.
  const QString path = appSupportFileURL(QStringLiteral("attachments")) + QStringLiteral("/img_") +
                       uuidText(newUuid()) + QStringLiteral(".png");
  QString error;
  if (!writeFileAtomically(path, bytes, &error)) co_return fail(QStringLiteral("Save error: ") + error);

  // The path is part of the text because the result has no separate field for a file.
  QString output = QStringLiteral("Image generated successfully.\nPath: ") + path;
  if (!revisedPrompt.isEmpty()) output += QStringLiteral("\nRevised prompt: ") + revisedPrompt;
  co_return MCPToolResult{tool, true, output};
}

}  // namespace korvantis
