#pragma once
// For tests that stop, lock or start the Secret Service: the test program
// runs again on a D-Bus session of its own, which starts no service on
// demand, with a gnome-keyring daemon of its own (OwnKeyring), so the keyring
// the other tests use is left alone. In main():
//     if (!onOwnSessionBus()) return runOnOwnSessionBus(argc, argv);
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace korvantis::test {

inline constexpr char kOwnSessionBus[] = "KORVANTIS_TEST_OWN_SESSION_BUS";

inline bool secretsOnTheBus() {
  QDBusConnection bus = QDBusConnection::sessionBus();
  return bus.isConnected() && bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.secrets"));
}

inline bool waitForSecrets(bool present) {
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
  ~OwnKeyring() {
    resume();
    stop();
  }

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
  // The daemon stops answering (it is there, but silent), and answers again.
  bool pause() { return paused_ = ::kill(pid_t(daemon_.processId()), SIGSTOP) == 0; }
  void resume() {
    if (std::exchange(paused_, false)) ::kill(pid_t(daemon_.processId()), SIGCONT);
  }

 private:
  QTemporaryDir folder_;
  QProcess daemon_;
  bool paused_ = false;
};

inline bool onOwnSessionBus() { return qEnvironmentVariableIsSet(kOwnSessionBus); }

// Runs this program again under dbus-run-session with a bus that starts no
// service on demand; returns only when that fails.
inline int runOnOwnSessionBus(int argc, char** argv) {
  static const char busConfig[] = R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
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
  char config[] = "/tmp/korvantis-test-bus-XXXXXX";
  const int fd = mkstemp(config);
  if (fd < 0 || write(fd, busConfig, sizeof busConfig - 1) != qsizetype(sizeof busConfig - 1)) {
    std::perror("bus configuration");
    return 1;
  }
  close(fd);
  qputenv(kOwnSessionBus, config);
  const std::string option = std::string("--config-file=") + config;
  std::vector<char*> args{const_cast<char*>("dbus-run-session"), const_cast<char*>(option.c_str()),
                          const_cast<char*>("--")};
  for (int i = 0; i < argc; ++i) args.push_back(argv[i]);
  args.push_back(nullptr);
  execvp(args[0], args.data());
  std::perror("dbus-run-session");
  return 1;
}

// On the own bus, once the bus has read its configuration.
inline void forgetOwnBusConfiguration() { QFile::remove(qEnvironmentVariable(kOwnSessionBus)); }

}  // namespace korvantis::test
