/*
 * Checks the HTTP requests built for the Anthropic, OpenAI, OpenRouter and Gemini APIs, without
 * sending them. Base URLs are process-wide settings: they are set before a builder runs, the
 * builder reads them, and the test then takes apart the resulting URL, headers and JSON body. The
 * same prompt, token and image pair go through several builders, which brings out how the formats
 * differ in where the system prompt goes, how images are ordered and what happens when a media
 * type is missing.
 */
#include "agents/provider_hosts.h"
#include "agents/provider_requests.h"
#include "support/temp_home.h"

#include <QJsonArray>
#include <QTest>

using namespace korvantis;

namespace {
const QString kToken = QStringLiteral("tok-123");
// Non-ASCII text, so comparing it after parsing the body also shows that the encoding survives the
// round trip.
const QString kPrompt = QStringLiteral("Привет");
// The explicit length and the 0x89 byte, which is not valid UTF-8 on its own, show that image data
// is handled as raw bytes. The second image has no media type, which exercises each builder's own
// fallback.
const QList<ApiImage> kTwoImages{{QByteArray("\x89PNG", 4), QStringLiteral("image/png")},
                                 {QByteArray("jpegbytes"), QString()}};
}  // namespace

class ProviderRequestsTest : public QObject {
  Q_OBJECT
  std::unique_ptr<test::TempHome> home_;

 private Q_SLOTS:
  // Runs before each test function and each data row, so a base URL changed by one test does not
  // leak into the next. Distinct ports reveal which provider's setting a builder used.
  void init() {
    home_ = std::make_unique<test::TempHome>();
    setProviderBaseUrl(ProviderHost::anthropic, QUrl(QStringLiteral("http://127.0.0.1:4001")));
    setProviderBaseUrl(ProviderHost::openai, QUrl(QStringLiteral("http://127.0.0.1:4002")));
    // The trailing slash is deliberate: the expected OpenRouter URL further down has a single
    // slash between port and path.
    setProviderBaseUrl(ProviderHost::openrouter, QUrl(QStringLiteral("http://127.0.0.1:4003/")));
    setProviderBaseUrl(ProviderHost::gemini, QUrl(QStringLiteral("http://127.0.0.1:4004")));
  }
  void cleanup() { home_.reset(); }

  // An override is kept, path included, if it is https or plain http to the local machine. A
  // remote http address or a URL with a query falls back to the public host, so a token is not
  // sent in clear text to another machine.
  void hostsFallBackToPublicHttpsOnly_data() {
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QString>("expected");
    QTest::newRow("loopback http") << "http://127.0.0.1:9/x" << "http://127.0.0.1:9/x";
    QTest::newRow("localhost http") << "http://localhost:9" << "http://localhost:9";
    QTest::newRow("other https") << "https://proxy.example" << "https://proxy.example";
    QTest::newRow("remote http refused") << "http://10.0.0.1:9" << "https://api.openai.com";
    QTest::newRow("query refused") << "https://a.example/?key=1" << "https://api.openai.com";
    QTest::newRow("garbage") << "::not a url" << "https://api.openai.com";
    QTest::newRow("unset") << "" << "https://api.openai.com";
  }
  void hostsFallBackToPublicHttpsOnly() {
    QFETCH(QString, setting);
    QFETCH(QString, expected);
    setProviderBaseUrl(ProviderHost::openai, QUrl(setting));
    QCOMPARE(providerBaseUrl(ProviderHost::openai).toString(), expected);
  }

  void anthropicRequest() {
    const auto built = buildAnthropicRequest(kToken, QStringLiteral("claude-x"), kPrompt,
                                             QStringLiteral("Be brief"), std::nullopt, {});
    // QVERIFY returns from the test function on failure, so the lines below run only with a built
    // request.
    QVERIFY(built.ok());
    const ProviderRequest& r = built.value();
    QCOMPARE(r.method, QByteArray("POST"));
    QCOMPARE(r.url.toString(), QStringLiteral("http://127.0.0.1:4001/v1/messages"));
    QCOMPARE(r.timeoutMs, 120000);
    // List equality depends on order, so this pins the header order as well as the names and
    // values.
    const QList<QPair<QByteArray, QByteArray>> headers{{"x-api-key", "tok-123"},
                                                       {"anthropic-version", "2023-06-01"},
                                                       {"Content-Type", "application/json"}};
    QCOMPARE(r.headers, headers);
    // The body is compact JSON; a line break inside a string would be written as an escape, not as
    // a raw newline.
    QVERIFY(!r.body.contains('\n'));
    const QJsonObject body = r.jsonBody();
    QCOMPARE(body.value("model").toString(), QStringLiteral("claude-x"));
    QCOMPARE(body.value("max_tokens").toInt(), 4096);
    // Qt reports JSON numbers as doubles, so this confirms a number and not, say, a quoted string.
    QVERIFY(body.value("max_tokens").isDouble());
    // Comparing with a QJsonValue checks the type as well: the text "true" would not match.
    QCOMPARE(body.value("stream"), QJsonValue(true));
    QCOMPARE(body.value("system").toString(), QStringLiteral("Be brief"));
    const QJsonArray messages = body.value("messages").toArray();
    QCOMPARE(messages.size(), 1);
    // Without images the content is a plain string; the next test shows it becoming an array of
    // blocks once images are present.
    QCOMPARE(messages[0].toObject(), (QJsonObject{{"role", "user"}, {"content", kPrompt}}));
  }

  // History entries come first in their given order, and the new prompt becomes the last message:
  // two entries plus one prompt make three messages.
  void anthropicHistoryAndImages() {
    const QList<ApiHistoryEntry> history{{{"role", "user"}, {"content", "a"}},
                                         {{"role", "assistant"}, {"content", "b"}}};
    const auto built = buildAnthropicRequest(kToken, QStringLiteral("m"), kPrompt, QString(),
                                             history, kTwoImages);
    QVERIFY(built.ok());
    const QJsonObject body = built->jsonBody();
    // An empty system prompt leaves the key out altogether instead of sending an empty string.
    QVERIFY(!body.contains("system"));
    const QJsonArray messages = body.value("messages").toArray();
    QCOMPARE(messages.size(), 3);
    QCOMPARE(messages[1].toObject().value("role").toString(), QStringLiteral("assistant"));
    const QJsonArray content = messages[2].toObject().value("content").toArray();
    // Two images and one text block, with the images ahead of the text. The OpenAI and Gemini
    // builders put the text first.
    QCOMPARE(content.size(), 3);
    QCOMPARE(content[0].toObject().value("type").toString(), QStringLiteral("image"));
    const QJsonObject source = content[0].toObject().value("source").toObject();
    QCOMPARE(source, (QJsonObject{{"type", "base64"}, {"media_type", "image/png"},
                                  {"data", QString::fromLatin1(QByteArray("\x89PNG", 4).toBase64())}}));
    // The image without a media type is declared as JPEG here.
    QCOMPARE(content[1].toObject().value("source").toObject().value("media_type").toString(),
             QStringLiteral("image/jpeg"));
    QCOMPARE(content[2].toObject(), (QJsonObject{{"type", "text"}, {"text", kPrompt}}));
  }

  // Both providers share one builder, and the provider argument selects only the base URL and
  // path. Headers and body are compared byte for byte, so a field added for one provider alone
  // would fail here.
  void openAIAndOpenRouterDifferOnlyInUrl() {
    const QList<ApiHistoryEntry> history{{{"role", "assistant"}, {"content", "earlier"}}};
    const auto openai = buildOpenAIRequest(kToken, QStringLiteral("gpt"), kPrompt,
                                           QStringLiteral("sys"), ApiProvider::openai, history, {});
    const auto router = buildOpenAIRequest(kToken, QStringLiteral("gpt"), kPrompt,
                                           QStringLiteral("sys"), ApiProvider::openrouter, history, {});
    QVERIFY(openai.ok() && router.ok());
    QCOMPARE(openai->url.toString(), QStringLiteral("http://127.0.0.1:4002/v1/chat/completions"));
    QCOMPARE(router->url.toString(), QStringLiteral("http://127.0.0.1:4003/api/v1/chat/completions"));
    QCOMPARE(openai->headers, router->headers);
    QCOMPARE(openai->body, router->body);
    const QList<QPair<QByteArray, QByteArray>> headers{{"Authorization", "Bearer tok-123"},
                                                       {"Content-Type", "application/json"},
                                                       {"User-Agent", "Korvantis/1.0"}};
    QCOMPARE(openai->headers, headers);
    const QJsonObject body = openai->jsonBody();
    // Unlike the Anthropic body, this one sets no token limit.
    QVERIFY(!body.contains("max_tokens"));
    QCOMPARE(body.value("stream"), QJsonValue(true));
    const QJsonArray messages = body.value("messages").toArray();
    // The system prompt travels as the first message, not as a top-level field, so system, one
    // history entry and the user prompt make three.
    QCOMPARE(messages.size(), 3);
    QCOMPARE(messages[0].toObject(), (QJsonObject{{"role", "system"}, {"content", "sys"}}));
    QCOMPARE(messages[1].toObject(), (QJsonObject{{"role", "assistant"}, {"content", "earlier"}}));
    QCOMPARE(messages[2].toObject(), (QJsonObject{{"role", "user"}, {"content", kPrompt}}));
  }

  void openAIImagesAndEmptySystemPrompt() {
    const auto built = buildOpenAIRequest(kToken, QStringLiteral("gpt"), kPrompt, QString(),
                                          ApiProvider::openai, std::nullopt, kTwoImages);
    QVERIFY(built.ok());
    const QJsonArray messages = built->jsonBody().value("messages").toArray();
    // An empty system prompt adds no message, which leaves the user message at index 0.
    QCOMPARE(messages.size(), 1);
    const QJsonArray content = messages[0].toObject().value("content").toArray();
    QCOMPARE(content.size(), 3);
    QCOMPARE(content[0].toObject(), (QJsonObject{{"type", "text"}, {"text", kPrompt}}));
    QCOMPARE(content[1].toObject().value("image_url").toObject().value("url").toString(),
             "data:image/png;base64," + QString::fromLatin1(QByteArray("\x89PNG", 4).toBase64()));
    // There is no JPEG fallback in this format: a missing media type stays empty, giving
    // "data:;base64," followed by the data.
    QCOMPARE(content[2].toObject().value("image_url").toObject().value("url").toString(),
             "data:;base64," + QString::fromLatin1(QByteArray("jpegbytes").toBase64()));
  }

  void geminiRequest() {
    const auto built = buildGeminiRequest(QStringLiteral("AIzaKEY"), QStringLiteral("gemini-2.0"),
                                          kPrompt, QStringLiteral("sys"), kTwoImages);
    QVERIFY(built.ok());
    const ProviderRequest& r = built.value();
    QCOMPARE(r.url.toString(QUrl::FullyEncoded),
             QStringLiteral("http://127.0.0.1:4004/v1beta/models/gemini-2.0:streamGenerateContent?alt=sse"));
    // The key belongs in a header; URLs tend to end up in logs and error texts.
    QVERIFY(!r.url.toString().contains("AIzaKEY"));
    const QList<QPair<QByteArray, QByteArray>> headers{{"Content-Type", "application/json"},
                                                       {"x-goog-api-key", "AIzaKEY"}};
    QCOMPARE(r.headers, headers);
    const QJsonObject body = r.jsonBody();
    // This model name starts with none of the image model prefixes, so no output modalities are
    // requested.
    QVERIFY(!body.contains("generationConfig"));
    QCOMPARE(body.value("systemInstruction").toObject(),
             (QJsonObject{{"parts", QJsonArray{QJsonObject{{"text", "sys"}}}}}));
    const QJsonArray contents = body.value("contents").toArray();
    QCOMPARE(contents.size(), 1);
    // The exact key list also proves that no role is sent with the content.
    QCOMPARE(contents[0].toObject().keys(), QStringList{"parts"});
    const QJsonArray parts = contents[0].toObject().value("parts").toArray();
    QCOMPARE(parts.size(), 3);
    QCOMPARE(parts[0].toObject(), (QJsonObject{{"text", kPrompt}}));
    QCOMPARE(parts[1].toObject().value("inline_data").toObject().value("mime_type").toString(),
             QStringLiteral("image/png"));
    // As in the Anthropic request, a missing media type becomes image/jpeg.
    QCOMPARE(parts[2].toObject().value("inline_data").toObject(),
             (QJsonObject{{"mime_type", "image/jpeg"},
                          {"data", QString::fromLatin1(QByteArray("jpegbytes").toBase64())}}));
  }

  // Image output is chosen by prefix: the model name must begin with a known image model name, and
  // anything may follow it.
  void geminiModelRules_data() {
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("imageConfig");
    QTest::newRow("empty → default") << "" << "/v1beta/models/gemini-pro:streamGenerateContent" << false;
    QTest::newRow("image prefix + more") << "gemini-2.5-flash-image-preview"
                                         << "/v1beta/models/gemini-2.5-flash-image-preview:streamGenerateContent"
                                         << true;
    QTest::newRow("exact prefix") << "gemini-3-pro-image" << "/v1beta/models/gemini-3-pro-image:streamGenerateContent" << true;
    QTest::newRow("3.1 prefix") << "gemini-3.1-flash-image-x" << "/v1beta/models/gemini-3.1-flash-image-x:streamGenerateContent" << true;
    // The test runs in one direction: this name is itself the beginning of an image prefix, but
    // does not contain the whole prefix, so it gets no generationConfig.
    QTest::newRow("start of prefix only") << "gemini-2.5-flash" << "/v1beta/models/gemini-2.5-flash:streamGenerateContent" << false;
    // The name must stay one path segment. Left unencoded, the slash would split it, the question
    // mark would start a query and the hash would start a fragment.
    QTest::newRow("one encoded segment") << "a/b?c=d#e f" << "/v1beta/models/a%2Fb%3Fc%3Dd%23e%20f:streamGenerateContent" << false;
  }
  void geminiModelRules() {
    QFETCH(QString, model);
    QFETCH(QString, path);
    QFETCH(bool, imageConfig);
    const auto built = buildGeminiRequest(kToken, model, kPrompt, std::nullopt, {});
    QVERIFY(built.ok());
    // Compare in encoded form, since decoding would turn %2F back into a slash and hide a wrongly
    // split path.
    QCOMPARE(built->url.path(QUrl::FullyEncoded), path);
    // The question mark in the model name must not add anything to the query.
    QCOMPARE(built->url.query(QUrl::FullyEncoded), QStringLiteral("alt=sse"));
    const QJsonObject body = built->jsonBody();
    // A system prompt of nullopt is left out, just as the empty one is in the Anthropic request.
    QVERIFY(!body.contains("systemInstruction"));
    QCOMPARE(body.contains("generationConfig"), imageConfig);
    if (imageConfig)
      QCOMPARE(body.value("generationConfig").toObject().value("responseModalities").toArray(),
               (QJsonArray{"TEXT", "IMAGE"}));
  }
};

// The guiless main gives the tests a QCoreApplication without needing a display. The .moc include
// must follow the class, because Q_OBJECT is used inside a .cpp file.
QTEST_GUILESS_MAIN(ProviderRequestsTest)
#include "tst_api_provider_requests.moc"
