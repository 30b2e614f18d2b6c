// test-labels: keychain
// Talks to the real Secret Service that scripts/test starts (a private D-Bus
// session with an unlocked gnome-keyring).
#include "model/keychain.h"

#include "support/secret_service.h"
#include <QTest>
#include <QtConcurrent>

using namespace korvantis;

class KeychainSecretServiceTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void initTestCase() { KORVANTIS_REQUIRE_SECRET_SERVICE(); }

  void writesReadsReplacesAndDeletes() {
    const QString account = QStringLiteral("korvantis.test.") + QString::number(QCoreApplication::applicationPid());
    QVERIFY(keychainDelete(account));
    QVERIFY(keychainSave(account, QStringLiteral("секрет-1")));
    QCOMPARE(keychainRead(account), QStringLiteral("секрет-1"));
    QVERIFY(keychainSave(account, QStringLiteral("second")));
    QCOMPARE(keychainRead(account), QStringLiteral("second"));
    QVERIFY(keychainDelete(account));
    QCOMPARE(keychainRead(account), std::nullopt);
    QVERIFY(keychainDelete(account));
  }

  // The caller waits for the Secret Service without running an event loop of
  // its own: nothing queued on its thread runs in the middle of a call.
  void callsRunNoEventLoopOfTheCaller() {
    const QString account = QStringLiteral("korvantis.test.loop.") + QString::number(QCoreApplication::applicationPid());
    bool ran = false;
    QMetaObject::invokeMethod(QCoreApplication::instance(), [&] { ran = true; }, Qt::QueuedConnection);
    QVERIFY(keychainSave(account, QStringLiteral("x")));
    QCOMPARE(keychainRead(account), QStringLiteral("x"));
    QVERIFY(keychainDelete(account));
    QVERIFY(!ran);
    QTRY_VERIFY(ran);
  }

  void worksFromAWorkerThread() {
    const QString account = QStringLiteral("korvantis.test.worker.") +
                            QString::number(QCoreApplication::applicationPid());
    QFuture<std::optional<QString>> future = QtConcurrent::run([account] {
      keychainSave(account, QStringLiteral("from a worker"));
      auto value = keychainRead(account);
      keychainDelete(account);
      return value;
    });
    QTRY_VERIFY(future.isFinished());
    QCOMPARE(future.result(), QStringLiteral("from a worker"));
  }
};

QTEST_GUILESS_MAIN(KeychainSecretServiceTest)
#include "tst_keychain_secret_service.moc"
