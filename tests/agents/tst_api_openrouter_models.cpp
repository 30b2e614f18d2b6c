/*
 * Drives the OpenRouter model listing and the shared retry loop against a scripted local HTTP
 * server, so no real network is used. A test scripts a route or points the provider at a closed
 * port, starts the coroutine-like task, then awaits it and inspects both the result and what the
 * server recorded. Retry tests also own a manual clock: the task has to reach its wait before the
 * test advances time, or it would not move on.
 */
#include "agents/openrouter_models_service.h"
#include "agents/provider_hosts.h"
#include "agents/retrying_http.h"
#include "api_provider_fixture.h"
#include "support/test_main.h"

#include <QTest>

using namespace korvantis;
using test::ScriptedResponse;

namespace {

// Waits scheduled by the retry loop (the exchanges' own time-out checks use
// the request's time-out and are left out).
QList<qint64> retryWaits(const ManualClock& clock, qint64 requestTimeout) {
  // A retry wait exactly as long as the request time-out would be dropped too, so tests need
  // delays that differ from it, such as 8500 ms against a time-out of 1000 ms.
  QList<qint64> waits;
  for (qint64 d : clock.scheduledDelays())
    if (d != requestTimeout) waits.append(d);
  return waits;
}

}  // namespace

class OpenRouterModelsTest : public QObject {
  Q_OBJECT
  std::unique_ptr<test::ProviderFixture> fixture_;

 private Q_SLOTS:
  void init() {
    fixture_ = std::make_unique<test::ProviderFixture>();
  }
  void cleanup() { fixture_.reset(); }

  // Covers decoding and status handling together: a 404 whose body decodes counts as success,
  // while a 503 is an error even though its body is a valid list.
  void answers_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QStringList>("ids");
    QTest::addColumn<QString>("errorDomain");
    QTest::newRow("sorted, blanks dropped") << 200
        << QByteArray(R"({"data":[{"id":"z/model"},{"id":"  "},{"id":"a/model","name":"A"}],"x":1})")
        << QStringList{"a/model", "z/model"} << "";
    // Blank ids are dropped, yet kept ids are not trimmed. The leading space sorts before letters,
    // so " b " precedes "a".
    QTest::newRow("id kept untrimmed") << 200 << QByteArray(R"({"data":[{"id":" b "},{"id":"a"}]})")
                                       << QStringList{" b ", "a"} << "";
    // One row without an id fails the entire answer; the good row "a" is not returned.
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
    fixture_->server.route("/api/v1/models", ScriptedResponse::json(status, body));
    OpenRouterModelsService service(&fixture_->session);
    // The key is padded on purpose: the header checked below must hold it without the newline and
    // spaces.
    const ApiResult<QStringList> result = test::await(service.fetchModels(QStringLiteral("\n sk-or-k ")));
    QCOMPARE(result.ok() ? QString() : result.error().domain, errorDomain);
    if (result.ok()) QCOMPARE(result.value(), ids);
    if (status == 503) QCOMPARE(result.error().code, int(kUrlErrorBadServerResponse));
    QCOMPARE(fixture_->server.requests().size(), 1);  // statuses are never retried
    const test::RecordedRequest& r = fixture_->server.requests().first();
    QCOMPARE(r.method, QByteArray("GET"));
    QCOMPARE(r.header("authorization"), QByteArray("Bearer sk-or-k"));
    QCOMPARE(r.header("user-agent"), QByteArray("Korvantis/1.0"));
  }

  // A key of whitespace alone gives a successful empty list, not an error, and no request leaves
  // the client.
  void blankKeySendsNothing() {
    OpenRouterModelsService service(&fixture_->session);
    const auto result = test::await(service.fetchModels(QStringLiteral("  \n\t ")));
    QVERIFY(result.ok());
    QVERIFY(result.value().isEmpty());
    QVERIFY(fixture_->server.requests().isEmpty());
  }

  void transportFailuresAreRetriedWithBackOff() {
    setProviderBaseUrl(ProviderHost::openrouter, test::ScriptedHttpServer::closedPortUrl());
    ManualClock clock;
    // Fixed jitter makes the waits exact: 1 s + 0.25 s = 1250 ms, then 2 s + 0.25 s = 2250 ms.
    OpenRouterModelsService service(&fixture_->session, clock, [] { return 0.25; });
    auto task = service.fetchModels(QStringLiteral("k"));
    for (int wait = 1; wait <= 2; ++wait) {
      // The wait is scheduled only after the connection failure arrives through the event loop, so
      // poll until it appears before moving the clock.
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
    fixture_->server.route("", "/r", {ScriptedResponse::hang(), ScriptedResponse::hang(),
                              ScriptedResponse::json(429, "{}")});
    ManualClock clock;
    ProviderRequest request;
    request.method = "GET";
    request.url = QUrl(fixture_->server.baseUrl().toString() + "/r");
    request.timeoutMs = 1000;
    // Up to five attempts are allowed, but three are used, because the 429 is an HTTP answer and
    // ends the loop as a success.
    auto task = dataWithRetry(&fixture_->session, request, 5, 8.0, 10.0, &clock, [] { return 0.5; });
    for (int attempt = 1; attempt <= 2; ++attempt) {
      // The request must have reached the server before the clock jumps 1000 ms, which expires it;
      // the next jump then ends the retry wait.
      QVERIFY(QTest::qWaitFor([&] { return fixture_->server.requestCount("/r") == attempt; }));
      clock.advance(1000);
      QVERIFY(QTest::qWaitFor([&] { return retryWaits(clock, 1000).size() == attempt; }));
      clock.advance(retryWaits(clock, 1000).last());
    }
    const ApiResult<HttpData> result = test::await(std::move(task));
    QVERIFY(result.ok());
    QCOMPARE(result->status, std::optional<int>(429));
    QCOMPARE(result->body, QByteArray("{}"));
    // The cap applies before jitter: 8 + 0.5 gives 8500, and 16 capped to 10, plus 0.5, gives
    // 10500.
    QCOMPARE(retryWaits(clock, 1000), (QList<qint64>{8500, 10500}));
    QCOMPARE(fixture_->server.requestCount("/r"), 3);
  }

  // With zero attempts there is no transport error to pass on, so the helper reports its own.
  void noAttempts() {
    ManualClock clock;
    ProviderRequest request;
    request.url = QUrl(fixture_->server.baseUrl().toString() + "/r");
    const auto result = test::await(dataWithRetry(&fixture_->session, request, 0, 1, 1, &clock));
    QVERIFY(!result.ok());
    QCOMPARE(result.error().domain, QStringLiteral("RetryHelper"));
    QCOMPARE(result.error().code, -1);
    QCOMPARE(result.error().description, QStringLiteral("All attempts failed"));
    QVERIFY(fixture_->server.requests().isEmpty());
  }

  void delaysAndJitter() {
    QCOMPARE(retryDelayMs(0, 1.0, 10.0, 0.0), 1000);
    QCOMPARE(retryDelayMs(1, 1.0, 10.0, 0.5), 2500);
    // Attempts count from zero: 1 s doubled four times is 16 s, cut to the 10 s maximum.
    QCOMPARE(retryDelayMs(4, 1.0, 10.0, 0.0), 10000);
    // The default jitter varies between calls, so its range is sampled instead of an exact value;
    // both bounds are allowed.
    for (int i = 0; i < 200; ++i) {
      const double j = defaultRetryJitter();
      QVERIFY(j >= 0.0 && j <= 0.5);
    }
  }
};

QTEST_GUILESS_MAIN(OpenRouterModelsTest)
#include "tst_api_openrouter_models.moc"
