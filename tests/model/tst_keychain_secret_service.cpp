// test-labels: keychain
// Talks to the real Secret Service that scripts/test starts (a private D-Bus
// session with an unlocked gnome-keyring).
#include "model/keychain.h"

#include "support/secret_service.h"
#include <QTest>
#include <QtConcurrent>
#include <QProcess>

using namespace korvantis;

namespace {

constexpr char kClosingChild[] = "KORVANTIS_TEST_CLOSING_CHILD";

// A launch closed at once: a job of the thread pool makes the process's first
// call to the Secret Service while the application object goes away, and the
// application waits for that job at exit.
int closingChild(int argc, char** argv) {
  QFuture<std::optional<QString>> reading;
  {
    QCoreApplication app(argc, argv);
    reading = QtConcurrent::run([] { return keychainRead(QStringLiteral("korvantis.test.closing")); });
    QThread::usleep(qEnvironmentVariableIntValue(kClosingChild));
  }
  reading.waitForFinished();
  return 0;
}

}  // namespace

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

  // Events stop once the application object is gone, D-Bus answers too: a
  // call in flight then must not keep the closing process waiting for ever.
  void aCallInFlightAtExitDoesNotHang() {
    QList<QProcess*> children;
    for (int i = 0; i < 48; ++i) {
      auto* child = new QProcess(this);
      QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
      env.insert(QString::fromLatin1(kClosingChild), QString::number(i * 100));
      child->setProcessEnvironment(env);
      child->start(QCoreApplication::applicationFilePath(), {});
      children << child;
    }
    for (QProcess* child : children) {
      const bool ended = child->waitForFinished(30000);
      if (!ended) child->kill();
      QVERIFY2(ended, "a closing process hung in a Secret Service call");
      QCOMPARE(child->exitCode(), 0);
    }
  }
};

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsSet(kClosingChild)) return closingChild(argc, argv);
  QCoreApplication app(argc, argv);
  KeychainSecretServiceTest test;
  QTEST_SET_MAIN_SOURCE_PATH
  return QTest::qExec(&test, argc, argv);
}

#include "tst_keychain_secret_service.moc"
