// test-labels: keychain
// The Secret Service goes away and comes back (its keyring daemon restarted)
// while the program runs: the calls after that reach the new service, as a
// newly started program's would. The test runs on a D-Bus session of its own
// with a gnome-keyring of its own, which it stops and starts, so the keyring
// the other tests use is left alone.
#include "model/keychain.h"
#include "support/own_keyring.h"

#include <QTest>

using namespace korvantis;
using namespace korvantis::test;

class KeychainServiceRestartTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void initTestCase() {
    QVERIFY2(onOwnSessionBus(), "not on a session bus of its own");
    QVERIFY2(!secretsOnTheBus(), "another Secret Service answers on the test's own bus");
  }

  void callsReachTheServiceThatCameBack_data() {
    QTest::addColumn<bool>("callWhileAway");
    QTest::newRow("restarted between two calls") << false;
    QTest::newRow("a call fails while it is away") << true;
  }
  void callsReachTheServiceThatCameBack() {
    QFETCH(bool, callWhileAway);
    const QString account = QStringLiteral("korvantis.test.restart.") + QString::fromLatin1(QTest::currentDataTag());
    OwnKeyring keyring;
    QVERIFY(keyring.start());
    QVERIFY(keychainSave(account, QStringLiteral("первый")));
    QCOMPARE(keychainRead(account), QStringLiteral("первый"));

    QVERIFY(keyring.stop());
    if (callWhileAway) {
      QVERIFY(!keychainSave(account, QStringLiteral("nowhere")));
      QCOMPARE(keychainRead(account), std::nullopt);
    }
    QVERIFY(keyring.start());

    QVERIFY(keychainSave(account, QStringLiteral("второй")));
    QCOMPARE(keychainRead(account), QStringLiteral("второй"));
    QVERIFY(keychainDelete(account));
    QCOMPARE(keychainRead(account), std::nullopt);
  }
};

int main(int argc, char** argv) {
  // Once more, on a D-Bus session of its own.
  if (!onOwnSessionBus()) return runOnOwnSessionBus(argc, argv);
  forgetOwnBusConfiguration();
  QCoreApplication app(argc, argv);
  KeychainServiceRestartTest test;
  QTEST_SET_MAIN_SOURCE_PATH
  return QTest::qExec(&test, argc, argv);
}

#include "tst_keychain_service_restart.moc"
