#include "agents/api_agent_command_service.h"
#include "agents/provider_hosts.h"
#include "api_provider_fixture.h"
#include "support/test_main.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using namespace korvantis;
using test::providerConfig;
using test::sse;
using test::ScriptedResponse;

namespace {

// Recorded-style transcripts of each provider's stream.
QList<QByteArray> anthropicTranscript() {
  return {"event: message_start\n" + sse(R"({"type":"message_start","message":{"id":"m1"}})"),
          "event: content_block_start\n" + sse(R"({"type":"content_block_start","index":0})"),
          "event: ping\n" + sse(R"({"type":"ping"})"),
          "event: content_block_delta\n" +
              sse(R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"  Hel"}})"),
          sse(R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"lo, мир"}})"),
          sse(R"({"type":"content_block_stop","index":0})"),
          sse(R"({"type":"message_delta","delta":{"stop_reason":"end_turn"}})"),
          sse(R"({"type":"message_stop"})")};
}

QList<QByteArray> openAITranscript() {
  return {sse(R"({"choices":[{"index":0,"delta":{"role":"assistant","content":""}}]})"),
          sse(R"({"choices":[{"index":0,"delta":{"content":"Hel"}}]})"),
          ": OPENROUTER PROCESSING\n\n",
          sse(R"({"choices":[{"index":0,"delta":{"content":"lo, мир"}}]})"),
          sse(R"({"choices":[{"index":0,"delta":{},"finish_reason":"stop"}]})"),
          "data: [DONE]\n\n"};
}

QList<QByteArray> geminiTranscript(bool withImage) {
  QList<QByteArray> t{
      sse(R"({"candidates":[{"content":{"parts":[{"text":"Hel"}],"role":"model"}}]})"),
      sse(R"({"candidates":[{"content":{"parts":[{"text":"lo, "},{"text":"мир"}],"role":"model"}}]})")};
  if (withImage)
    t = {sse(R"({"candidates":[{"content":{"parts":[{"inlineData":{"mimeType":"image/png","data":"UE5HMQ=="}}]}}]})"),
         sse(R"({"candidates":[{"content":{"parts":[{"inlineData":{"mimeType":"image/png","data":"UE5HMg=="}}]}}]})")};
  t.append(sse(R"({"candidates":[{"content":{"parts":[{"text":""}],"role":"model"},"finishReason":"STOP"}]})"));
  return t;
}

}  // namespace

class ApiAgentCommandServiceTest : public QObject {
  Q_OBJECT
  std::unique_ptr<test::ProviderFixture> fixture_;

  ApiAgentResponse send(const ApiAgentConfig& c, AppLanguage language, QStringList* chunks = nullptr,
                        const QString& model = QStringLiteral("model-1"),
                        CancelToken cancel = CancelToken(), Clock* clock = nullptr) {
    ApiAgentCommandService service(&fixture_->session, clock ? *clock : Clock::system());
    return test::await(service.send(QStringLiteral("Hi"), c, model, QStringLiteral("sys"), std::nullopt,
                                    {}, language,
                                    [chunks](const QString& f) {
                                      if (chunks) chunks->append(f);
                                    },
                                    cancel));
  }

 private Q_SLOTS:
  void init() {
    fixture_ = std::make_unique<test::ProviderFixture>();
  }
  void cleanup() { fixture_.reset(); }

  void streamsEachProvider_data() {
    QTest::addColumn<int>("provider");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QList<QByteArray>>("transcript");
    QTest::addColumn<QStringList>("chunks");
    QTest::newRow("anthropic") << int(ApiProvider::anthropic) << "/v1/messages" << anthropicTranscript()
                               << QStringList{"  Hel", "lo, мир"};
    QTest::newRow("openai") << int(ApiProvider::openai) << "/v1/chat/completions" << openAITranscript()
                            << QStringList{"Hel", "lo, мир"};
    QTest::newRow("openrouter") << int(ApiProvider::openrouter) << "/api/v1/chat/completions"
                                << openAITranscript() << QStringList{"Hel", "lo, мир"};
    QTest::newRow("gemini") << int(ApiProvider::googleGemini)
                            << "/v1beta/models/model-1:streamGenerateContent" << geminiTranscript(false)
                            << QStringList{"Hel", "lo, мир"};
  }
  void streamsEachProvider() {
    QFETCH(int, provider);
    QFETCH(QString, path);
    QFETCH(QList<QByteArray>, transcript);
    QFETCH(QStringList, chunks);
    // Cut the whole transcript at odd places so lines and characters straddle chunks.
    const QByteArray all = transcript.join();
    QList<QByteArray> pieces;
    for (int i = 0; i < all.size(); i += 7) pieces.append(all.mid(i, 7));
    fixture_->server.route(path, ScriptedResponse::eventStream(pieces));
    const ApiAgentConfig c = providerConfig(ApiProvider(provider), QStringLiteral(" tok \n"));
    QStringList seen;
    const ApiAgentResponse r = send(c, AppLanguage::en, &seen);
    QCOMPARE(r.text, QStringLiteral("Hello, мир"));
    QVERIFY(r.success);
    QCOMPARE(seen, chunks);
    QCOMPARE(r.configID, c.id);
    QCOMPARE(r.modelID, QStringLiteral("model-1"));
    QVERIFY(r.startedAt <= r.finishedAt);
    QVERIFY(!r.imageData);
    QCOMPARE(fixture_->server.requests().size(), 1);
    const test::RecordedRequest& req = fixture_->server.requests().first();
    QCOMPARE(req.method, QByteArray("POST"));
    QVERIFY(!req.target.contains("tok"));
    QCOMPARE(req.header("content-type"), QByteArray("application/json"));
    const QByteArray credential = req.header("authorization") + req.header("x-api-key") + req.header("x-goog-api-key");
    QVERIFY(credential == "Bearer tok" || credential == "tok");
  }

  // A body that ends before the provider's end of the answer is a failure;
  // the fragments already handed on stay handed on.
  void streamCutBeforeTheEnd_data() {
    QTest::addColumn<int>("provider");
    QTest::addColumn<QList<QByteArray>>("body");
    QTest::addColumn<bool>("complete");
    const QByteArray openAIText = sse(R"({"choices":[{"index":0,"delta":{"content":"Привет! Here is"}}]})");
    const QByteArray anthropicText =
        sse(R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"Привет! Here is"}})");
    const QByteArray geminiText = sse(R"({"candidates":[{"content":{"parts":[{"text":"Привет! Here is"}]}}]})");
    const int openai = int(ApiProvider::openai);
    QTest::newRow("openai cut") << openai << QList<QByteArray>{openAIText} << false;
    QTest::newRow("openai cut after a null finish reason")
        << openai << QList<QByteArray>{openAIText, sse(R"({"choices":[{"delta":{},"finish_reason":null}]})")}
        << false;
    QTest::newRow("openai finish reason without DONE")
        << openai << QList<QByteArray>{openAIText, sse(R"({"choices":[{"delta":{},"finish_reason":"length"}]})")}
        << true;
    QTest::newRow("openai DONE") << openai << QList<QByteArray>{openAIText, "data: [DONE]\n\n"} << true;
    QTest::newRow("openrouter cut") << int(ApiProvider::openrouter) << QList<QByteArray>{openAIText} << false;
    QTest::newRow("anthropic cut after the block")
        << int(ApiProvider::anthropic)
        << QList<QByteArray>{anthropicText, sse(R"({"type":"content_block_stop","index":0})"),
                             sse(R"({"type":"message_delta","delta":{"stop_reason":"end_turn"}})")}
        << false;
    QTest::newRow("anthropic message_stop")
        << int(ApiProvider::anthropic) << QList<QByteArray>{anthropicText, sse(R"({"type":"message_stop"})")}
        << true;
    QTest::newRow("gemini cut") << int(ApiProvider::googleGemini) << QList<QByteArray>{geminiText} << false;
    QTest::newRow("gemini finish reason")
        << int(ApiProvider::googleGemini)
        << QList<QByteArray>{geminiText, sse(R"({"candidates":[{"finishReason":"MAX_TOKENS"}]})")} << true;
  }
  void streamCutBeforeTheEnd() {
    QFETCH(int, provider);
    QFETCH(QList<QByteArray>, body);
    QFETCH(bool, complete);
    fixture_->server.setFallback(ScriptedResponse::eventStream(body));
    for (AppLanguage language : {AppLanguage::en, AppLanguage::ru}) {
      QStringList seen;
      const ApiAgentResponse r = send(providerConfig(ApiProvider(provider), "k"), language, &seen);
      QCOMPARE(seen, QStringList{QStringLiteral("Привет! Here is")});
      QCOMPARE(r.success, complete);
      const QString cut = language == AppLanguage::en
                              ? QStringLiteral("The connection closed before the answer was complete. Try again.")
                              : QStringLiteral("Соединение закрылось до завершения ответа. Попробуйте снова.");
      QCOMPARE(r.text, complete ? QStringLiteral("Привет! Here is") : cut);
    }
  }

  void geminiImageWithoutText() {
    fixture_->server.route("/v1beta/models/gemini-pro:streamGenerateContent",
                   ScriptedResponse::eventStream(geminiTranscript(true)));
    QStringList seen;
    const ApiAgentResponse r = send(providerConfig(ApiProvider::googleGemini, "AIza"), AppLanguage::en, &seen, QString());
    QVERIFY(r.success);
    QCOMPARE(r.text, QString());
    QCOMPARE(r.modelID, QString());
    QCOMPARE(r.imageData, std::optional<QByteArray>("PNG2"));
    QVERIFY(seen.isEmpty());
  }

  void failureTexts_data() {
    QTest::addColumn<int>("provider");
    QTest::addColumn<QString>("token");
    QTest::addColumn<int>("status");
    QTest::addColumn<QList<QByteArray>>("body");
    QTest::addColumn<QString>("english");
    QTest::addColumn<QString>("russian");
    const int openai = int(ApiProvider::openai);
    const QList<QByteArray> err{"{\"error\":{\"message\":\"nope\"}}"};
    QTest::newRow("blank token") << openai << " \n " << 200 << err << "Token is empty." << "Токен пуст.";
    QTest::newRow("blank token, unknown") << int(ApiProvider::unknown) << "" << 200 << err
                                          << "Token is empty." << "Токен пуст.";
    QTest::newRow("unknown provider") << int(ApiProvider::unknown) << "x" << 200 << err
                                      << "Network error: The URL is not valid."
                                      << "Сетевая ошибка: The URL is not valid.";
    QTest::newRow("401") << openai << "k" << 401 << err << "Auth error (401). Check your API token."
                         << "Ошибка авторизации (401). Проверьте API токен.";
    QTest::newRow("403") << openai << "k" << 403 << err << "Auth error (403). Check your API token."
                         << "Ошибка авторизации (403). Проверьте API токен.";
    QTest::newRow("429") << openai << "k" << 429 << err << "Rate limit exceeded (429). Wait and try again."
                         << "Превышен лимит запросов (429). Подождите и попробуйте снова.";
    QTest::newRow("499") << openai << "k" << 499 << QList<QByteArray>{"bad ", "request\n", "more"}
                         << "HTTP 499: bad requestmore" << "HTTP 499: bad requestmore";
    QTest::newRow("499 echoes token") << openai << "sk-secret-token" << 499
                                      << QList<QByteArray>{"key sk-secret-token refused"}
                                      << "HTTP 499: key [redacted] refused" << "HTTP 499: key [redacted] refused";
    QTest::newRow("500") << openai << "k" << 500 << err << "Server error (500). Try again later."
                         << "Сервер вернул ошибку (500). Попробуйте позже.";
    QTest::newRow("503") << openai << "k" << 503 << err << "Server error (503). Try again later."
                         << "Сервер вернул ошибку (503). Попробуйте позже.";
    QTest::newRow("only blanks") << openai << "k" << 200
                                 << QList<QByteArray>{sse(R"({"choices":[{"delta":{"content":"  "}}]})"),
                                                      sse(R"({"choices":[{"delta":{"content":"\n"}}]})"),
                                                      "data: [DONE]\n\n"}
                                 << "Empty response." << "Пустой ответ.";
    QTest::newRow("error event") << int(ApiProvider::anthropic) << "k" << 200
                                 << QList<QByteArray>{sse(R"({"type":"content_block_delta","delta":{"text":"partial"}})"),
                                                      sse(R"({"type":"error","error":{"type":"overloaded_error","message":"Overloaded"}})")}
                                 << "Error: The provider reported an error: Overloaded"
                                 << "Ошибка: The provider reported an error: Overloaded";
  }
  void failureTexts() {
    QFETCH(int, provider);
    QFETCH(QString, token);
    QFETCH(int, status);
    QFETCH(QList<QByteArray>, body);
    QFETCH(QString, english);
    QFETCH(QString, russian);
    ScriptedResponse response = ScriptedResponse::eventStream(body);
    response.status = status;
    fixture_->server.setFallback(response);
    for (AppLanguage language : {AppLanguage::en, AppLanguage::ru}) {
      const ApiAgentResponse r = send(providerConfig(ApiProvider(provider), token), language);
      QVERIFY(!r.success);
      QVERIFY(!r.imageData);
      QVERIFY(r.startedAt <= r.finishedAt);
      QCOMPARE(r.text, language == AppLanguage::en ? english : russian);
    }
    const bool sends = !token.trimmed().isEmpty() && provider != int(ApiProvider::unknown);
    QCOMPARE(fixture_->server.requests().size(), sends ? 2 : 0);
  }

  // The classification itself, row by row, for the errors a scripted server
  // cannot easily produce.
  void failureTextTable_data() {
    QTest::addColumn<QString>("domain");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("english");
    QTest::addColumn<QString>("russian");
    QTest::newRow("cancellation") << "Cancellation" << 0 << "Cancelled." << "Остановлено.";
    QTest::newRow("not connected") << "URLError" << -1009 << "No internet connection."
                                   << "Нет подключения к интернету.";
    QTest::newRow("connection lost") << "URLError" << -1005 << "No internet connection."
                                     << "Нет подключения к интернету.";
    QTest::newRow("timed out") << "URLError" << -1001 << "Connection timed out. Check internet or try later."
                               << "Таймаут соединения. Проверьте интернет или попробуйте позже.";
    QTest::newRow("cancelled transfer is a URL error") << "URLError" << -999 << "Network error: desc"
                                                      << "Сетевая ошибка: desc";
    QTest::newRow("bad server response") << "URLError" << -1011 << "Network error: desc"
                                         << "Сетевая ошибка: desc";
    QTest::newRow("401 of another domain") << "Decoding" << 401 << "Error: desc" << "Ошибка: desc";
    QTest::newRow("timed-out code of another domain") << "Decoding" << -1001 << "Error: desc"
                                                      << "Ошибка: desc";
    QTest::newRow("HTTP 402") << "ApiAgent" << 402 << "desc" << "desc";
    QTest::newRow("HTTP 150") << "ApiAgent" << 150 << "desc" << "desc";
    QTest::newRow("HTTP 599") << "ApiAgent" << 599 << "Server error (599). Try again later."
                              << "Сервер вернул ошибку (599). Попробуйте позже.";
  }
  void failureTextTable() {
    QFETCH(QString, domain);
    QFETCH(int, code);
    QFETCH(QString, english);
    QFETCH(QString, russian);
    const ApiError error{domain, code, QStringLiteral("desc")};
    QCOMPARE(ApiAgentCommandService::failureText(error, AppLanguage::en), english);
    QCOMPARE(ApiAgentCommandService::failureText(error, AppLanguage::ru), russian);
  }

  void transportFailureTexts() {
    fixture_->server.route("/v1/chat/completions", ScriptedResponse::reset());
    QCOMPARE(send(providerConfig(ApiProvider::openai, "k"), AppLanguage::ru).text,
             QStringLiteral("Нет подключения к интернету."));
    setProviderBaseUrl(ProviderHost::openai, test::ScriptedHttpServer::closedPortUrl());
    QCOMPARE(send(providerConfig(ApiProvider::openai, "k"), AppLanguage::en).text,
             QStringLiteral("Network error: Could not connect to the server."));

    ManualClock clock;
    fixture_->server.route("/v1/messages", ScriptedResponse::hang());
    ApiAgentCommandService service(&fixture_->session, clock);
    auto task = service.send("Hi", providerConfig(ApiProvider::anthropic, "k"), "m", std::nullopt, std::nullopt,
                             {}, AppLanguage::en);
    QVERIFY(QTest::qWaitFor([&] { return fixture_->server.requestCount("/v1/messages") == 1; }));
    clock.advance(120000);
    const ApiAgentResponse r = test::await(std::move(task));
    QCOMPARE(r.text, QStringLiteral("Connection timed out. Check internet or try later."));
    QVERIFY(!r.success);
  }

  void slowStreamIsNoTimeout() {
    // The time-out counts silence, not the length of the whole answer.
    ManualClock clock;
    QList<QByteArray> chunks;
    for (int i = 0; i < 4; ++i) chunks.append(sse(R"({"choices":[{"delta":{"content":"x"}}]})"));
    chunks.last() += "data: [DONE]\n\n";
    ScriptedResponse response = ScriptedResponse::eventStream(chunks, 30);
    fixture_->server.route("/v1/chat/completions", response);
    ApiAgentCommandService service(&fixture_->session, clock);
    QStringList seen;
    auto task = service.send("Hi", providerConfig(ApiProvider::openai, "k"), "m", std::nullopt, std::nullopt, {},
                             AppLanguage::en, [&seen](const QString& f) { seen.append(f); });
    int last = 0;
    while (seen.size() < 4) {
      QVERIFY(QTest::qWaitFor([&] { return seen.size() > last; }));
      last = int(seen.size());
      clock.advance(100000);  // 100 s between fragments: long in total, never 120 s silent
    }
    QCOMPARE(test::await(std::move(task)).text, QStringLiteral("xxxx"));
  }

  void cancellationAnswersAtNextLine() {
    QList<QByteArray> chunks;
    for (int i = 0; i < 100; ++i) chunks.append(sse(R"({"choices":[{"delta":{"content":"w "}}]})"));
    fixture_->server.route("/v1/chat/completions", ScriptedResponse::eventStream(chunks, 5));
    CancelToken cancel;
    QStringList seen;
    ApiAgentCommandService service(&fixture_->session);
    const ApiAgentResponse r = test::await(service.send(
        "Hi", providerConfig(ApiProvider::openai, "k"), "m", std::nullopt, std::nullopt, {}, AppLanguage::ru,
        [&](const QString& f) {
          seen.append(f);
          if (seen.size() == 2) cancel.cancel();
        },
        cancel));
    QCOMPARE(r.text, QStringLiteral("Остановлено."));
    QVERIFY(!r.success);
    QCOMPARE(seen.size(), 2);
  }

  void historyAndImagesReachTheBody() {
    fixture_->server.route("/v1/messages", ScriptedResponse::eventStream(anthropicTranscript()));
    ApiAgentCommandService service(&fixture_->session);
    const QList<ApiHistoryEntry> history{{{"role", "user"}, {"content", "before"}}};
    const QList<ApiImage> images{{QByteArray("img"), QString()}};
    const ApiAgentResponse r = test::await(service.send("Now", providerConfig(ApiProvider::anthropic, "k"), "claude",
                                                        QString(), history, images, AppLanguage::en));
    QVERIFY(r.success);
    const QJsonObject body = QJsonDocument::fromJson(fixture_->server.requests().first().body).object();
    QVERIFY(!body.contains("system"));
    const QJsonArray messages = body.value("messages").toArray();
    QCOMPARE(messages.size(), 2);
    QCOMPARE(messages[0].toObject().value("content").toString(), QStringLiteral("before"));
    QCOMPARE(messages[1].toObject().value("content").toArray().size(), 2);
  }
};

QTEST_GUILESS_MAIN(ApiAgentCommandServiceTest)
#include "tst_api_agent_command_service.moc"
