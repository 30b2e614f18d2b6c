// test-labels: keychain
// The Secret Service locked, stopped or silent while the program runs: no
// call raises the desktop's unlock prompt or waits on the store for long;
// the items are there again once the store is back, and the session file is
// sealed meanwhile with a key its next read tries. On a D-Bus session of its
// own, with a keyring daemon of its own and a stand-in for the desktop's
// prompter that counts what it is asked.
#include "model/keychain.h"
#include "model/session_encryption.h"
#include "model/session_store.h"
#include "support/own_keyring.h"
#include "support/temp_home.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QFile>
#include <QThread>
#include <atomic>

using namespace korvantis;
using namespace korvantis::test;

namespace {

// Answers as the desktop's prompter (the keyring daemon asks it to show its
// unlock dialog), counting every request and refusing it.
class StandInPrompter : public QDBusVirtualObject {
 public:
  std::atomic<int> requests{0};
  QString introspect(const QString&) const override { return {}; }
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    ++requests;
    connection.send(message.createErrorReply(QDBusError::AccessDenied, QStringLiteral("no prompts here")));
    return true;
  }
};

// The stand-in on a connection and a thread of its own, so that it answers
// while the test's thread waits in a call.
class PrompterOnTheBus {
 public:
  PrompterOnTheBus() {
    prompter_.moveToThread(&thread_);
    thread_.start();
    connection_ = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("stand-in-prompter"));
    QMetaObject::invokeMethod(
        &prompter_,
        [this] {
          ok_ = connection_.registerVirtualObject(QStringLiteral("/org/gnome/keyring/Prompter"), &prompter_,
                                                  QDBusConnection::SubPath) &&
                connection_.registerService(QStringLiteral("org.gnome.keyring.SystemPrompter"));
        },
        Qt::BlockingQueuedConnection);
  }
  ~PrompterOnTheBus() {
    connection_.unregisterService(QStringLiteral("org.gnome.keyring.SystemPrompter"));
    connection_.unregisterObject(QStringLiteral("/org/gnome/keyring/Prompter"), QDBusConnection::UnregisterTree);
    QDBusConnection::disconnectFromBus(QStringLiteral("stand-in-prompter"));
    thread_.quit();
    thread_.wait();
  }
  bool ok() const { return ok_; }
  int requests() const { return prompter_.requests.load(); }

 private:
  QThread thread_;
  StandInPrompter prompter_;
  QDBusConnection connection_{QString()};
  bool ok_ = false;
};

enum class Away { locked, stopped, silent };

bool lockLoginKeyring() {
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
      QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("Lock"));
  call << QVariant::fromValue(QList<QDBusObjectPath>{QDBusObjectPath(QStringLiteral("/org/freedesktop/secrets/collection/login"))});
  return QDBusConnection::sessionBus().call(call).type() == QDBusMessage::ReplyMessage;
}

bool sendAway(OwnKeyring& keyring, Away away) {
  switch (away) {
    case Away::locked: return lockLoginKeyring();
    case Away::stopped: return keyring.stop();
    case Away::silent: return keyring.pause();
  }
  return false;
}

// The store back as a user brings it back: unlocked at their next login,
// started again, or answering again.
bool bringBack(OwnKeyring& keyring, Away away) {
  if (away == Away::silent) {
    keyring.resume();
    return true;
  }
  return (away == Away::stopped || keyring.stop()) && keyring.start();
}

void addAwayRows() {
  QTest::addColumn<int>("away");
  // What a store that is away says of an item it never had: a locked one
  // still knows which items it holds.
  QTest::addColumn<int>("neverSaved");
  QTest::newRow("locked") << int(Away::locked) << int(SecretStatus::missing);
  QTest::newRow("stopped") << int(Away::stopped) << int(SecretStatus::unavailable);
  QTest::newRow("silent") << int(Away::silent) << int(SecretStatus::unavailable);
}

QByteArray fileBytes(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

class KeychainLockedStoreTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void initTestCase() {
    QVERIFY2(onOwnSessionBus(), "not on a session bus of its own");
    QVERIFY2(!secretsOnTheBus(), "another Secret Service answers on the test's own bus");
  }

  void aStoreThatCannotBeAskedIsNotPromptedAndKeepsItsItems_data() { addAwayRows(); }
  void aStoreThatCannotBeAskedIsNotPromptedAndKeepsItsItems() {
    QFETCH(int, away);
    QFETCH(int, neverSaved);
    PrompterOnTheBus prompter;
    QVERIFY(prompter.ok());
    OwnKeyring keyring;
    QVERIFY(keyring.start());
    const QString account = QStringLiteral("korvantis.test.away");
    QVERIFY(keychainSave(account, QStringLiteral("тайна")));

    QVERIFY(sendAway(keyring, Away(away)));
    QCOMPARE(keychainLookup(account).status, SecretStatus::unavailable);
    QCOMPARE(keychainLookup(QStringLiteral("korvantis.test.never")).status, SecretStatus(neverSaved));
    QVERIFY(!keychainSave(account, QStringLiteral("другая")));
    QVERIFY(!keychainSave(QStringLiteral("korvantis.test.new"), QStringLiteral("новая")));
    QVERIFY(!keychainDelete(account));
    QCOMPARE(prompter.requests(), 0);

    QVERIFY(bringBack(keyring, Away(away)));
    // A store that was silent is let alone for a few seconds.
    QTRY_COMPARE_WITH_TIMEOUT(keychainLookup(account).status, SecretStatus::found, 20000);
    QCOMPARE(keychainLookup(account).text, QStringLiteral("тайна"));
    QCOMPARE(keychainLookup(QStringLiteral("korvantis.test.never")).status, SecretStatus::missing);
    QVERIFY(keychainDelete(account));
    QCOMPARE(prompter.requests(), 0);
  }

  // The session key read, then the store away: a save seals with that key,
  // and a start with the store back opens the file.
  void aSaveWhileTheStoreIsAwaySealsWithTheKeyReadBefore_data() { addAwayRows(); }
  void aSaveWhileTheStoreIsAwaySealsWithTheKeyReadBefore() {
    QFETCH(int, away);
    TempHome home;
    PrompterOnTheBus prompter;
    QVERIFY(prompter.ok());
    OwnKeyring keyring;
    QVERIFY(keyring.start());
    const QByteArray key(32, '\x4b');
    const QString account = QString::fromLatin1(SessionEncryption::kKeyAccount);
    QVERIFY(keychainSave(account, QString::fromLatin1(key.toBase64())));
    SessionSnapshot snapshot;
    snapshot.draftTask = QStringLiteral("до");
    {
      SessionStore store;
      store.save(snapshot).waitForFinished();
      QVERIFY(sendAway(keyring, Away(away)));
      snapshot.draftTask = QStringLiteral("пока недоступно");
      store.save(snapshot).waitForFinished();
      const auto opened = SessionEncryption::open(fileBytes(store.fileURL()), key);
      QVERIFY(opened);
      QCOMPARE(SessionSnapshot::decode(*opened)->draftTask, QStringLiteral("пока недоступно"));
    }
    QCOMPARE(prompter.requests(), 0);

    QVERIFY(bringBack(keyring, Away(away)));
    setSecretBackend(nullptr);  // a new start: nothing read before
    SessionStore store;
    const std::optional<SessionSnapshot> loaded = store.load().result();
    QVERIFY(loaded);
    QCOMPARE(loaded->draftTask, QStringLiteral("пока недоступно"));
    QVERIFY(keychainDelete(account));
  }
};

int main(int argc, char** argv) {
  if (!onOwnSessionBus()) return runOnOwnSessionBus(argc, argv);
  forgetOwnBusConfiguration();
  QCoreApplication app(argc, argv);
  KeychainLockedStoreTest test;
  QTEST_SET_MAIN_SOURCE_PATH
  return QTest::qExec(&test, argc, argv);
}

#include "tst_keychain_locked_store.moc"
