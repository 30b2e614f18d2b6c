// Stopping a CLI agent ends what it started too: the fake agent runs a
// shell command as an agent's shell tool does (a "sh -c" wrapper in the
// background that starts "sleep" and waits; both ignore the interrupt, as
// commands in the background do; some agents start it in a session of its
// own), and after the Stop button, a new session, the run's time-out or the
// program's quit neither is left, also when both ignore the terminate
// signal.
// The quit is this test run again as a child: the real window closed while
// the agent runs, or a program that ends with a run nobody stopped.
#include "agents/agent_command_service.h"
#include "orchestration/view_model_fixture.h"
#include "process/fake_agent.h"
#include "support/fake_tools.h"
#include "ui/window/korvantis_app.h"
#include "ui/window/skeleton_window.h"

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <csignal>
#include <cstdio>

using namespace korvantis;
using namespace korvantis::test;

namespace {

const char* const kChildMode = "KORVANTIS_AGENT_STOP_CHILD";

LocalAgent familyAgent() {
  LocalAgent agent;
  agent.id = QStringLiteral("fake");
  agent.name = QStringLiteral("Fake Agent");
  agent.binary = QStringLiteral("fake-agent");
  agent.arguments = {QStringLiteral("{task}")};
  return agent;
}

bool allEnded(const QList<qint64>& pids) {
  return std::all_of(pids.cbegin(), pids.cend(), [](qint64 pid) { return processHasEnded(pid); });
}

// Whatever a failed check left running goes.
void killLeftovers(const QList<qint64>& pids) {
  for (qint64 pid : pids)
    if (!processHasEnded(pid)) ::kill(pid_t(pid), SIGKILL);
}

void sendToTheAgent(AppViewModel& vm) {
  vm.setAppLanguage(AppLanguage::en);
  vm.agentVM().setLocalAgents({familyAgent()});
  vm.agentVM().setSelectedAgent(familyAgent());
  vm.chat().setDraftTask(QStringLiteral("Run the test suite"));
  vm.sendTask();
}

// ---- The child: the program that quits. Its home, PATH and the fake
// agent's settings come from the test.

// "window": the application's window, closed once the agent's command runs.
int runWindowChild(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  setSecretBackend(std::make_shared<MemorySecretBackend>());
  AppViewModelEnvironment env;
  env.restoreSession = false;
  env.notifier = std::make_shared<RecordingNotifier>();
  env.badge = std::make_shared<RecordingBadge>();
  env.sound = std::make_shared<RecordingSound>();
  AppViewModel vm(ServiceProvider::live(), std::move(env));
  vm.setHasCompletedOnboarding(true);
  KorvantisApp korvantis(&vm);
  QObject::connect(&korvantis, &KorvantisApp::readyToQuit, &app, &QCoreApplication::quit);
  korvantis.show();
  sendToTheAgent(vm);
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, &app, [&] {
    if (familyPids().isEmpty()) return;
    poll.stop();
    korvantis.window()->close();
  });
  poll.start(10);
  return QApplication::exec();
}

// "plain": a run that is never stopped (its awaiting side stays too), and
// the program returns from main.
int runPlainChild(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  static ProcessRunner runner;
  new QCoro::Task<ProcessRunOutcome>(runner.run(QStringLiteral("fake-agent"), {}, 600));
  while (familyPids().isEmpty()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  return 0;
}

}  // namespace

class AgentStopTest : public QObject {
  Q_OBJECT
  std::unique_ptr<FakeTools> tools_;
  QList<qint64> family_;

 private Q_SLOTS:
  void init() {
    tools_ = std::make_unique<FakeTools>();
    installFakeAgent(*tools_);
    qputenv("FAKE_AGENT_MODE", "family");
    family_.clear();
  }
  void cleanup() {
    killLeftovers(family_);
    QTRY_COMPARE(ProcessRunner::runningChildCount(), 0);
    for (const char* name : {"FAKE_AGENT_MODE", "FAKE_AGENT_PIDS", "FAKE_AGENT_FAMILY_DETACH", "FAKE_AGENT_FAMILY_ON_TERM"})
      qunsetenv(name);
    tools_.reset();
  }

  void stopEndsWhatTheAgentStarted_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<qint64>("graceMs");
    QTest::addColumn<bool>("ownSession");
    QTest::newRow("Stop") << QStringLiteral("stop") << ProcessRunner::kCancelGraceMs << false;
    QTest::newRow("a new session") << QStringLiteral("/new") << ProcessRunner::kCancelGraceMs << false;
    QTest::newRow("the run's time-out") << QStringLiteral("time-out") << ProcessRunner::kTimeoutGraceMs << false;
    QTest::newRow("Stop; the command in a session of its own")
        << QStringLiteral("stop") << ProcessRunner::kCancelGraceMs << true;
    QTest::newRow("a new session; the command in a session of its own")
        << QStringLiteral("/new") << ProcessRunner::kCancelGraceMs << true;
    QTest::newRow("the run's time-out; the command in a session of its own")
        << QStringLiteral("time-out") << ProcessRunner::kTimeoutGraceMs << true;
  }
  void stopEndsWhatTheAgentStarted() {
    QFETCH(QString, how);
    QFETCH(qint64, graceMs);
    QFETCH(bool, ownSession);
    if (ownSession) qputenv("FAKE_AGENT_FAMILY_DETACH", "setsid");
    ViewModelFixture f;
    qputenv("FAKE_AGENT_PIDS", (f.home.path() + QStringLiteral("/pids")).toUtf8());
    // The agents' runner keeps the time on the test's clock.
    AppViewModel& vm = f.make(false, [&f](ServiceProvider& services) {
      services.commandService = std::make_unique<AgentCommandService>(std::make_shared<ProcessRunner>(f.clock));
    });
    sendToTheAgent(vm);
    QVERIFY(spinUntil([&] { return !familyPids().isEmpty(); }));
    family_ = familyPids();
    if (how == QLatin1String("stop")) {
      vm.cancelSend();
    } else if (how == QLatin1String("/new")) {
      vm.chat().setDraftTask(how);
      vm.sendTask();
    } else {
      f.clock.advance(600'000);
    }
    f.clock.advance(graceMs);
    QVERIFY(spinUntil([&] { return allEnded(family_); }));
    QVERIFY(spinUntil([&] { return !vm.isSending(); }));
  }

  void quitEndsWhatTheAgentStarted_data() {
    QTest::addColumn<QString>("mode");
    QTest::addColumn<bool>("ownSession");
    QTest::addColumn<bool>("ignoresTerminate");
    QTest::newRow("the window closed while the agent runs") << QStringLiteral("window") << false << false;
    QTest::newRow("the program ends with a run nobody stopped") << QStringLiteral("plain") << false << false;
    QTest::newRow("the window closed; the command in a session of its own")
        << QStringLiteral("window") << true << false;
    QTest::newRow("the window closed; the command ignores INT and TERM")
        << QStringLiteral("window") << false << true;
  }
  void quitEndsWhatTheAgentStarted() {
    QFETCH(QString, mode);
    QFETCH(bool, ownSession);
    QFETCH(bool, ignoresTerminate);
    if (ownSession) qputenv("FAKE_AGENT_FAMILY_DETACH", "setsid");
    if (ignoresTerminate) qputenv("FAKE_AGENT_FAMILY_ON_TERM", "ignore");
    TempHome home;
    qputenv("FAKE_AGENT_PIDS", (home.path() + QStringLiteral("/pids")).toUtf8());
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kChildMode), mode);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.setStandardInputFile(QProcess::nullDevice());
    child.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(child.waitForStarted(10000));
    const bool ended = child.waitForFinished(60000);
    family_ = familyPids();
    if (!ended) child.kill();
    QVERIFY(ended);
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
    QCOMPARE(family_.size(), 2);
    QTRY_VERIFY(allEnded(family_));
  }
};

int main(int argc, char** argv) {
  const QByteArray mode = qgetenv(kChildMode);
  if (mode == "window") return runWindowChild(argc, argv);
  if (mode == "plain") return runPlainChild(argc, argv);
  QCoreApplication app(argc, argv);
  AgentStopTest test;
  QTEST_SET_MAIN_SOURCE_PATH
  return QTest::qExec(&test, argc, argv);
}

#include "tst_agent_stop.moc"
