#include "agents/openrouter_models_service.h"
#include "agents/provider_hosts.h"
#include "agents/retrying_http.h"
#include "support/scripted_http_server.h"
#include "support/temp_home.h"
#include "support/test_main.h"

#include <QTest>

using namespace korvantis;
using test::ScriptedResponse;

namespace {

// Waits scheduled by the retry loop (the exchanges' own time-out checks use
// the request's time-out and are left out).
QList<qint64> retryWaits(const ManualClock& clock, qint64 requestTimeout) {
  QList<qint64> waits;
  for (qint64 d : clock.scheduledDelays())
    if (d != requestTimeout) waits.append(d);
  return waits;
}

}  // namespace

class OpenRouterModelsTest : public QObject {
  Q_OBJECT
  std::unique_ptr<test::TempHome> home_;
  std::unique_ptr<test::ScriptedHttpServer> server_;
  std::unique_ptr<QNetworkAccessManager> session_;

 private Q_SLOTS:
  void init() {
    home_ = std::make_unique<test::TempHome>();
    server_ = std::make_unique<test::ScriptedHttpServer>();
    session_ = std::make_unique<QNetworkAccessManager>();
    setProviderBaseUrl(ProviderHost::openrouter, server_->baseUrl());
  }
  void cleanup() {
    session_.reset();
    server_.reset();
    home_.reset();
  }

  void answers_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QStringList>("ids");
    QTest::addColumn<QString>("errorDomain");
    QTest::newRow("sorted, blanks dropped") << 200
        << QByteArray(R"({"data":[{"id":"z/model"},{"id":"  "},{"id":"a/model","name":"A"}],"x":1})")
        << QStringList{"a/model", "z/model"} << "";
    QTest::newRow("id kept untrimmed") << 200 << QByteArray(R"({"data":[{"id":" b "},{"id":"a"}]})")
                                       << QStringList{" b ", "a"} << "";
    QTest::newRow("row without id") << 200 << QByteArray(R"({"data":[{"id":"a"},{"name":"b"}]})")
                                    << QStringList{} << "Decoding";
    QTest::newRow("401 error object") << 401 << QByteArray(R"({"error":{"message":"No auth"}})")
                                      << QStringList{} << "Decoding";
    QTest::newRow("404 with data decodes") << 404 << QByteArray(R"({"data":[]})") << QStringList{} << "";
    QTest::newRow("503") << 503 << QByteArray(R"({"data":[{"id":"a"}]})") << QStringList{} << "URLError";
  }
  void answers() {
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QStringList, ids);
    QFETCH(QString, errorDomain);
    server_->route("/api/v1/models", ScriptedResponse::json(status, body));
    OpenRouterModelsService service(session_.get());
    const ApiResult<QStringList> result = test::await(service.fetchModels(QStringLiteral("\n sk-or-k ")));
    QCOMPARE(result.ok() ? QString() : result.error().domain, errorDomain);
    if (result.ok()) QCOMPARE(result.value(), ids);
    if (status == 503) QCOMPARE(result.error().code, int(kUrlErrorBadServerResponse));
    QCOMPARE(server_->requests().size(), 1);  // statuses are never retried
    const test::RecordedRequest& r = server_->requests().first();
    QCOMPARE(r.method, QByteArray("GET"));
    QCOMPARE(r.header("authorization"), QByteArray("Bearer sk-or-k"));
    QCOMPARE(r.header("user-agent"), QByteArray("Korvantis/1.0"));
  }

  void blankKeySendsNothing() {
    OpenRouterModelsService service(session_.get());
    const auto result = test::await(service.fetchModels(QStringLiteral("  \n\t ")));
    QVERIFY(result.ok());
    QVERIFY(result.value().isEmpty());
    QVERIFY(server_->requests().isEmpty());
  }

  void transportFailuresAreRetriedWithBackOff() {
    setProviderBaseUrl(ProviderHost::openrouter, test::ScriptedHttpServer::closedPortUrl());
    ManualClock clock;
    OpenRouterModelsService service(session_.get(), clock, [] { return 0.25; });
    auto task = service.fetchModels(QStringLiteral("k"));
    for (int wait = 1; wait <= 2; ++wait) {
      QVERIFY(QTest::qWaitFor([&] { return retryWaits(clock, 12000).size() == wait; }));
      clock.advance(retryWaits(clock, 12000).last());
    }
    const auto result = test::await(std::move(task));
    QVERIFY(!result.ok());
    QCOMPARE(result.error().code, int(kUrlErrorCannotConnectToHost));
    QCOMPARE(retryWaits(clock, 12000), (QList<qint64>{1250, 2250}));
  }

  void retryRecoversAndHonoursMaxDelay() {
    // Two silent attempts time out (after 1 s each), the third is answered.
    server_->route("", "/r", {ScriptedResponse::hang(), ScriptedResponse::hang(),
                              ScriptedResponse::json(429, "{}")});
    ManualClock clock;
    ProviderRequest request;
    request.method = "GET";
    request.url = QUrl(server_->baseUrl().toString() + "/r");
    request.timeoutMs = 1000;
    auto task = dataWithRetry(session_.get(), request, 5, 8.0, 10.0, &clock, [] { return 0.5; });
    for (int attempt = 1; attempt <= 2; ++attempt) {
      QVERIFY(QTest::qWaitFor([&] { return server_->requestCount("/r") == attempt; }));
      clock.advance(1000);
      QVERIFY(QTest::qWaitFor([&] { return retryWaits(clock, 1000).size() == attempt; }));
      clock.advance(retryWaits(clock, 1000).last());
    }
    const ApiResult<HttpData> result = test::await(std::move(task));
    QVERIFY(result.ok());
    QCOMPARE(result->status, std::optional<int>(429));
    QCOMPARE(result->body, QByteArray("{}"));
    QCOMPARE(retryWaits(clock, 1000), (QList<qint64>{8500, 10500}));
    QCOMPARE(server_->requestCount("/r"), 3);
  }

  void noAttempts() {
    ManualClock clock;
    ProviderRequest request;
    request.url = QUrl(server_->baseUrl().toString() + "/r");
    const auto result = test::await(dataWithRetry(session_.get(), request, 0, 1, 1, &clock));
    QVERIFY(!result.ok());
    QCOMPARE(result.error().domain, QStringLiteral("RetryHelper"));
    QCOMPARE(result.error().code, -1);
    QCOMPARE(result.error().description, QStringLiteral("All attempts failed"));
    QVERIFY(server_->requests().isEmpty());
  }

  void delaysAndJitter() {
    QCOMPARE(retryDelayMs(0, 1.0, 10.0, 0.0), 1000);
    QCOMPARE(retryDelayMs(1, 1.0, 10.0, 0.5), 2500);
    QCOMPARE(retryDelayMs(4, 1.0, 10.0, 0.0), 10000);
    for (int i = 0; i < 200; ++i) {
      const double j = defaultRetryJitter();
      QVERIFY(j >= 0.0 && j <= 0.5);
    }
  }
};

QTEST_GUILESS_MAIN(OpenRouterModelsTest)
#include "tst_api_openrouter_models.moc"
