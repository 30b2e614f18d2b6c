#include "agents/api_agent_status_service.h"
#include "agents/provider_hosts.h"
#include "model/app_support.h"
#include "api_provider_fixture.h"
#include "support/test_main.h"

#include <QTest>

using namespace korvantis;
using test::providerConfig;
using test::sse;

namespace {

void setLanguage(const char* raw) {
  auto settings = openSettings();
  settings->setValue("appLanguage", QString::fromLatin1(raw));
  settings->sync();
}

}  // namespace

class ApiAgentStatusTest : public QObject {
  Q_OBJECT
  std::unique_ptr<test::ProviderFixture> fixture_;

 private Q_SLOTS:
  void init() {
    fixture_ = std::make_unique<test::ProviderFixture>();
    setLanguage("en");
  }
  void cleanup() { fixture_.reset(); }

  void kindsAndLabels() {
    QStringList raw, en, ru;
    for (int i = 0; i <= int(ApiStatusErrorKind::other); ++i) {
      const auto k = ApiStatusErrorKind(i);
      raw << apiStatusErrorKindRawValue(k);
      en << apiStatusErrorKindLabel(k, true);
      ru << apiStatusErrorKindLabel(k, false);
      QCOMPARE(apiStatusErrorKindFromRawValue(raw.last()), std::optional(k));
    }
    QCOMPARE(raw, (QStringList{"noConnection", "invalidKey", "rateLimited", "timeout", "notFound",
                               "serverError", "unknownProvider", "nonHTTP", "other"}));
    QCOMPARE(en, (QStringList{"No connection", "Invalid key", "Rate limited", "Timeout",
                              "Not found (404)", "Server error", "Unknown provider", "No response",
                              "Error"}));
    QCOMPARE(ru, (QStringList{"Нет соединения", "Неверный ключ", "Лимит запросов", "Таймаут",
                              "Не найдено (404)", "Ошибка сервера", "Неизвестный провайдер",
                              "Нет ответа", "Ошибка"}));
    QCOMPARE(ApiAgentStatus().statusText(true), QStringLiteral("\u2014"));
  }

  void statusTable_data() {
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("lastError");
    QTest::addColumn<QString>("label");
    QTest::newRow("200") << 200 << "en" << "" << "" << "HTTP 200";
    QTest::newRow("302 is success") << 302 << "ru" << "" << "" << "HTTP 302";
    QTest::newRow("399") << 399 << "en" << "" << "" << "HTTP 399";
    QTest::newRow("401 en") << 401 << "en" << "invalidKey" << "Auth required (401)" << "Invalid key";
    QTest::newRow("403 ru") << 403 << "ru" << "invalidKey" << "Требуется авторизация (403)" << "Неверный ключ";
    QTest::newRow("404 ru") << 404 << "ru" << "notFound" << "Не найдено (404)" << "Не найдено (404)";
    QTest::newRow("429 en") << 429 << "en" << "rateLimited" << "Rate limited (429)" << "Rate limited";
    QTest::newRow("429 ru") << 429 << "ru" << "rateLimited" << "Превышен лимит запросов (429)" << "Лимит запросов";
    QTest::newRow("400") << 400 << "en" << "other" << "HTTP 400" << "Error";
    QTest::newRow("402") << 402 << "en" << "other" << "HTTP 402" << "Error";
    QTest::newRow("405 ru") << 405 << "ru" << "other" << "HTTP 405" << "Ошибка";
    QTest::newRow("430") << 430 << "en" << "other" << "HTTP 430" << "Error";
    QTest::newRow("499") << 499 << "en" << "other" << "HTTP 499" << "Error";
    QTest::newRow("500") << 500 << "en" << "serverError" << "HTTP 500" << "Server error";
    QTest::newRow("503 ru") << 503 << "ru" << "serverError" << "HTTP 503" << "Ошибка сервера";
  }
  void statusTable() {
    QFETCH(int, code);
    QFETCH(QString, language);
    QFETCH(QString, kind);
    QFETCH(QString, lastError);
    QFETCH(QString, label);
    setLanguage(language.toLatin1());
    fixture_->server.route("/api/v1/models", test::ScriptedResponse::json(code, "{\"error\":1}"));
    ManualClock clock;
    ApiAgentStatusService service(&fixture_->session, clock);
    const ApiAgentStatus status = test::await(service.check(providerConfig(ApiProvider::openrouter, "k")));
    QVERIFY(status.isOnline);
    QCOMPARE(status.httpStatus, std::optional<int>(code));
    QCOMPARE(status.lastCheckedAt, clock.now());
    QCOMPARE(status.errorKind ? apiStatusErrorKindRawValue(*status.errorKind) : QString(), kind);
    QCOMPARE(status.lastError.value_or(QString()), lastError);
    QCOMPARE(status.lastError.has_value(), !lastError.isEmpty());
    QCOMPARE(status.statusText(language == "en"), label);
  }

  void informationalCodeCountsAsOther() {
    const auto s = ApiAgentStatusService::classifyAnswer(150, AppLanguage::en, QDateTime());
    QCOMPARE(s.errorKind, std::optional(ApiStatusErrorKind::other));
    QCOMPARE(s.lastError, std::optional<QString>("HTTP 150"));
  }

  void failureKinds_data() {
    QTest::addColumn<QString>("domain");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("kind");
    QTest::newRow("timed out") << "URLError" << -1001 << "timeout";
    QTest::newRow("not connected") << "URLError" << -1009 << "noConnection";
    QTest::newRow("connection lost") << "URLError" << -1005 << "noConnection";
    QTest::newRow("cannot connect") << "URLError" << -1004 << "noConnection";
    QTest::newRow("look-up failed") << "URLError" << -1006 << "noConnection";
    QTest::newRow("cannot find host") << "URLError" << -1003 << "other";
    QTest::newRow("cancelled") << "URLError" << -999 << "other";
    QTest::newRow("secure connection") << "URLError" << -1200 << "other";
    QTest::newRow("same code, other domain") << "Decoding" << -1001 << "other";
  }
  void failureKinds() {
    QFETCH(QString, domain);
    QFETCH(int, code);
    QFETCH(QString, kind);
    const QDateTime now = QDateTime(QDate(2025, 3, 1), QTime(9, 30), Qt::UTC);
    const ApiAgentStatus s =
        ApiAgentStatusService::classifyFailure(ApiError{domain, code, QStringLiteral("desc")}, now);
    QVERIFY(!s.isOnline);
    QCOMPARE(s.httpStatus, std::nullopt);
    QCOMPARE(s.lastCheckedAt, now);
    QCOMPARE(s.lastError, std::optional<QString>("desc"));
    QCOMPARE(s.errorKind ? apiStatusErrorKindRawValue(*s.errorKind) : QString(), kind);
  }

  void requestsPerProvider_data() {
    QTest::addColumn<int>("provider");
    QTest::addColumn<QString>("token");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArrayList>("headers");  // name=value, exactly the credential headers
    QTest::newRow("openai") << int(ApiProvider::openai) << " sk-a \n" << "/v1/models"
                            << QByteArrayList{"authorization=Bearer sk-a"};
    QTest::newRow("anthropic") << int(ApiProvider::anthropic) << "sk-ant-b" << "/v1/models"
                               << QByteArrayList{"x-api-key=sk-ant-b", "anthropic-version=2023-06-01"};
    QTest::newRow("gemini key in header") << int(ApiProvider::googleGemini) << "AIzaC" << "/v1beta/models"
                                          << QByteArrayList{"x-goog-api-key=AIzaC"};
    QTest::newRow("openrouter") << int(ApiProvider::openrouter) << "sk-or-d" << "/api/v1/models"
                                << QByteArrayList{"authorization=Bearer sk-or-d"};
    QTest::newRow("openrouter without token") << int(ApiProvider::openrouter) << "  \n" << "/api/v1/models"
                                              << QByteArrayList{};
  }
  void requestsPerProvider() {
    QFETCH(int, provider);
    QFETCH(QString, token);
    QFETCH(QString, path);
    QFETCH(QByteArrayList, headers);
    fixture_->server.setFallback(test::ScriptedResponse::json(200, "{}"));
    ApiAgentStatusService service(&fixture_->session);
    const ApiAgentStatus status = test::await(service.check(providerConfig(ApiProvider(provider), token)));
    QCOMPARE(status.httpStatus, std::optional<int>(200));
    QCOMPARE(fixture_->server.requests().size(), 1);
    const test::RecordedRequest& r = fixture_->server.requests().first();
    QCOMPARE(r.method, QByteArray("GET"));
    QCOMPARE(r.target, path.toUtf8());  // no query: the key never goes into the URL
    QCOMPARE(r.header("user-agent"), QByteArray("Korvantis/1.0"));
    const QByteArrayList credentialNames{"authorization", "x-api-key", "anthropic-version", "x-goog-api-key"};
    QByteArrayList seen;
    for (const QByteArray& name : credentialNames)
      if (r.headers.contains(name)) seen << name + "=" + r.header(name);
    QCOMPARE(seen.size(), headers.size());
    for (const QByteArray& h : headers) QVERIFY2(seen.contains(h), h.constData());
  }

  void unknownProviderSendsNothing() {
    setLanguage("ru");
    ApiAgentStatusService service(&fixture_->session);
    const ApiAgentStatus status = test::await(service.check(providerConfig(ApiProvider::unknown, "x")));
    QVERIFY(!status.isOnline);
    QCOMPARE(status.httpStatus, std::nullopt);
    QCOMPARE(status.errorKind, std::optional(ApiStatusErrorKind::unknownProvider));
    QCOMPARE(status.lastError, std::optional<QString>("Неизвестный провайдер"));
    QVERIFY(fixture_->server.requests().isEmpty());
  }

  void transportFailures() {
    ManualClock clock;
    ApiAgentStatusService service(&fixture_->session, clock);
    fixture_->server.route("/v1/models", test::ScriptedResponse::hang());
    auto task = service.check(providerConfig(ApiProvider::openai, "sk-x"));
    QVERIFY(QTest::qWaitFor([&] { return fixture_->server.requestCount("/v1/models") == 1; }));
    clock.advance(7999);
    QCoreApplication::processEvents();
    clock.advance(1);
    const ApiAgentStatus timedOut = test::await(std::move(task));
    QVERIFY(!timedOut.isOnline);
    QCOMPARE(timedOut.httpStatus, std::nullopt);
    QCOMPARE(timedOut.errorKind, std::optional(ApiStatusErrorKind::timeout));
    QCOMPARE(timedOut.lastError, std::optional<QString>("The request timed out."));
    QCOMPARE(timedOut.lastCheckedAt, clock.now());

    fixture_->server.route("/api/v1/models", test::ScriptedResponse::reset());
    const ApiAgentStatus reset = test::await(service.check(providerConfig(ApiProvider::openrouter, "k")));
    QCOMPARE(reset.errorKind, std::optional(ApiStatusErrorKind::noConnection));

    setProviderBaseUrl(ProviderHost::anthropic, test::ScriptedHttpServer::closedPortUrl());
    const ApiAgentStatus refused = test::await(service.check(providerConfig(ApiProvider::anthropic, "k")));
    QVERIFY(!refused.isOnline);
    QCOMPARE(refused.errorKind, std::optional(ApiStatusErrorKind::noConnection));
    QCOMPARE(refused.statusText(false), QStringLiteral("Нет соединения"));
  }
};

QTEST_GUILESS_MAIN(ApiAgentStatusTest)
#include "tst_api_agent_status.moc"
