// test-labels: keychain
// The Secret Service goes away and comes back (its keyring daemon restarted)
// while the program runs: the calls after that reach the new service, as a
// newly started program's would. The test runs on a D-Bus session of its own
// with a gnome-keyring of its own, which it stops and starts, so the keyring
// the other tests use is left alone.
#include "model/keychain.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

using namespace korvantis;

namespace {

constexpr char kOwnSession[] = "KORVANTIS_TEST_OWN_SESSION_BUS";
const QString kSecrets = QStringLiteral("org.freedesktop.secrets");

bool secretsOnTheBus() {
  QDBusConnection bus = QDBusConnection::sessionBus();
  return bus.isConnected() && bus.interface()->isServiceRegistered(kSecrets);
}

bool waitForSecrets(bool present) {
  QElapsedTimer timer;
  timer.start();
  while (secretsOnTheBus() != present) {
    if (timer.elapsed() > 20000) return false;
    QTest::qWait(20);
  }
  return true;
}

// A gnome-keyring daemon answering as the Secret Service on this session,
// its login keyring in a folder of its own, unlocked when it starts.
class OwnKeyring {
 public:
  OwnKeyring() {
    QDir(folder_.path()).mkpath(QStringLiteral("run"));
    QFile::setPermissions(folder_.filePath(QStringLiteral("run")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), folder_.path());
    env.insert(QStringLiteral("XDG_DATA_HOME"), folder_.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), folder_.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), folder_.filePath(QStringLiteral("cache")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), folder_.filePath(QStringLiteral("run")));
    daemon_.setProcessEnvironment(env);
    daemon_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  }
  ~OwnKeyring() { stop(); }

  bool start() {
    daemon_.start(QStringLiteral("gnome-keyring-daemon"),
                  {QStringLiteral("--foreground"), QStringLiteral("--unlock"), QStringLiteral("--components=secrets")});
    if (!daemon_.waitForStarted()) return false;
    daemon_.write("korvantis-test");
    daemon_.closeWriteChannel();
    return waitForSecrets(true);
  }
  bool stop() {
    if (daemon_.state() != QProcess::NotRunning) {
      daemon_.terminate();
      if (!daemon_.waitForFinished(10000)) {
        daemon_.kill();
        daemon_.waitForFinished();
      }
    }
    return waitForSecrets(false);
  }

 private:
  QTemporaryDir folder_;
  QProcess daemon_;
};

}  // namespace

class KeychainServiceRestartTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void initTestCase() {
    QVERIFY2(qEnvironmentVariableIsSet(kOwnSession), "not on a session bus of its own");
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

// A session bus that starts no service on demand: the Secret Service is
// there exactly while the test's keyring runs.
constexpr char kBusConfig[] = R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

int main(int argc, char** argv) {
  if (!qEnvironmentVariableIsSet(kOwnSession)) {
    // Once more, on a D-Bus session of its own.
    char config[] = "/tmp/korvantis-test-bus-XXXXXX";
    const int fd = mkstemp(config);
    if (fd < 0 || write(fd, kBusConfig, sizeof kBusConfig - 1) != qsizetype(sizeof kBusConfig - 1)) {
      std::perror("bus configuration");
      return 1;
    }
    close(fd);
    qputenv(kOwnSession, config);
    const std::string option = std::string("--config-file=") + config;
    std::vector<char*> args{const_cast<char*>("dbus-run-session"), const_cast<char*>(option.c_str()),
                            const_cast<char*>("--")};
    for (int i = 0; i < argc; ++i) args.push_back(argv[i]);
    args.push_back(nullptr);
    execvp(args[0], args.data());
    std::perror("dbus-run-session");
    return 1;
  }
  // The bus has read its configuration by now.
  QFile::remove(qEnvironmentVariable(kOwnSession));
  QCoreApplication app(argc, argv);
  KeychainServiceRestartTest test;
  QTEST_SET_MAIN_SOURCE_PATH
  return QTest::qExec(&test, argc, argv);
}

#include "tst_keychain_service_restart.moc"
