// test-labels: keychain
// The session store reads the configured session key from the real Secret
// Service on its own worker thread (scripts/test provides the service).
#include "model/keychain.h"
#include "model/session_encryption.h"
#include "model/session_store.h"
#include "support/temp_home.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFile>
#include <QTest>

using namespace korvantis;

// Checks that the store seals its file with the key kept in the keychain: the file is opened here
// with that key directly, then loaded back through the store. The key has to be saved before the
// store's first save.
class SessionKeySecretServiceTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void initTestCase() {
    auto bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() ||
        !bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.secrets"))) {
      // With this variable set, a missing service is a failure, so a run that is meant to have one
      // can't pass by skipping.
      if (qEnvironmentVariableIsSet("KORVANTIS_REQUIRE_SECRET_SERVICE"))
        QFAIL("no Secret Service on the session bus");
      QSKIP("no Secret Service on the session bus (run through scripts/test)");
    }
  }

  void configuredKeyIsReadOnTheWorker() {
    test::TempHome home;
    const QString account = QString::fromLatin1(SessionEncryption::kKeyAccount);
    const QByteArray key(32, '\x44');
    QVERIFY(keychainSave(account, QString::fromLatin1(key.toBase64())));
    SessionStore store;
    SessionSnapshot snapshot;
    snapshot.draftTask = QStringLiteral("секрет");
    QFuture<void> saved = store.save(snapshot);
    // Keeps this thread's event loop running while the store works, and gives up after 20 seconds;
    // result() alone would block.
    QTRY_VERIFY_WITH_TIMEOUT(saved.isFinished(), 20000);
    QFile file(store.fileURL());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const auto opened = SessionEncryption::open(file.readAll(), key);
    QVERIFY(opened);
    QCOMPARE(SessionSnapshot::decode(*opened)->draftTask, QStringLiteral("секрет"));
    auto loaded = store.load();
    QTRY_VERIFY_WITH_TIMEOUT(loaded.isFinished(), 20000);
    QCOMPARE(loaded.result()->draftTask, QStringLiteral("секрет"));
    // The service keeps entries beyond this process, so the test's key is taken out again.
    QVERIFY(keychainDelete(account));
  }
};

QTEST_GUILESS_MAIN(SessionKeySecretServiceTest)
#include "tst_session_key_secret_service.moc"
