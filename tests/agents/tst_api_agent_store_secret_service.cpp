// test-labels: keychain
// The API-agent store against the real Secret Service that scripts/test
// starts (a private D-Bus session with an unlocked gnome-keyring).
#include "agents/api_agent_store.h"
#include "base/ids.h"
#include "model/keychain.h"
#include "support/secret_service.h"
#include "support/temp_home.h"
#include "support/test_main.h"

#include <QFile>
#include <QTest>

using namespace korvantis;

class ApiAgentStoreSecretServiceTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void initTestCase() { KORVANTIS_REQUIRE_SECRET_SERVICE(); }

  void tokensRoundTripThroughTheSecretService() {
    test::TempHome home;
    ApiAgentConfig config;
    config.id = newUuid();
    config.provider = ApiProvider::anthropic;
    config.token = QStringLiteral("sk-ant-real-store");
    config.createdAt = config.updatedAt = QDateTime::currentDateTimeUtc();
    ApiAgentStore store;
    test::await(store.save({config}));
    QFile file(ApiAgentStore::fileURL());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(!file.readAll().contains("sk-ant-real-store"));
    const QList<ApiAgentConfig> loaded = test::await(store.load());
    QCOMPARE(loaded.size(), 1);
    QCOMPARE(loaded[0].token, config.token);
    QVERIFY(keychainDelete(ApiAgentStore::tokenAccount(config.id)));
  }
};

QTEST_GUILESS_MAIN(ApiAgentStoreSecretServiceTest)
#include "tst_api_agent_store_secret_service.moc"
