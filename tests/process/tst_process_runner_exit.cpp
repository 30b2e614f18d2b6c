// The program's exit ends what its runs started: a run still going when the
// program returns from main, or one stopped just before, leaves no process
// behind, also when its command sits in a session of its own or ignores the
// interrupt and the terminate signal. The program is this test run again as
// a child, with its home, PATH and the fake agent's settings from the test.
#include "process/fake_agent.h"
#include "process/process_runner.h"
#include "process/process_table.h"
#include "support/fake_tools.h"
#include "support/temp_home.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <algorithm>
#include <csignal>

using namespace korvantis;
using namespace korvantis::test;

namespace {

const char* const kChildMode = "KORVANTIS_RUNNER_EXIT_CHILD";

// A process as it was when the test saw it: an id given out again later is
// another process.
struct Seen {
  pid_t pid = 0;
  quint64 startTicks = 0;
  bool hasEnded() const {
    const std::optional<ProcessEntry> now = readProcessEntry(pid);
    return !now || now->startTicks != startTicks || now->hasEnded();
  }
};

// ---- The child: starts the run, stops it first when asked ("stopped"), and
// returns from main.
int runChild(int argc, char** argv, bool stopFirst) {
  QCoreApplication app(argc, argv);
  ProcessRunner runner;
  CancelToken cancel;
  // Its awaiting side stays to the end, as a run's does when the program quits.
  new QCoro::Task<ProcessRunOutcome>(runner.run(QStringLiteral("fake-agent"), {}, 600, cancel));
  while (familyPids().isEmpty()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  if (stopFirst) cancel.cancel();
  return 0;
}

}  // namespace

class ProcessRunnerExitTest : public QObject {
  Q_OBJECT
  std::vector<Seen> family_;

 private Q_SLOTS:
  void cleanup() {
    // Whatever a failed check left running goes.
    for (const Seen& seen : family_)
      if (!seen.hasEnded()) signalProcess(seen.pid, seen.startTicks, SIGKILL);
    family_.clear();
  }

  void exitEndsWhatRunsStarted_data() {
    QTest::addColumn<bool>("stoppedFirst");
    QTest::addColumn<QString>("detach");
    QTest::addColumn<bool>("ignoresTerminate");
    const QString none, setsid = QStringLiteral("setsid"), orphan = QStringLiteral("orphan");
    QTest::newRow("a run still going; its commands in a session of their own") << false << setsid << false;
    QTest::newRow("a run stopped just before; its commands in a session of their own") << true << setsid << false;
    QTest::newRow("a run still going; its commands ignore INT and TERM") << false << none << true;
    QTest::newRow("a run stopped just before; its commands ignore INT and TERM") << true << none << true;
    QTest::newRow("a run still going; its commands in a session of their own ignore INT and TERM")
        << false << setsid << true;
    QTest::newRow("a run still going; its commands lost their parent and ignore INT and TERM")
        << false << orphan << true;
  }
  void exitEndsWhatRunsStarted() {
    QFETCH(bool, stoppedFirst);
    QFETCH(QString, detach);
    QFETCH(bool, ignoresTerminate);
    TempHome home;
    FakeTools tools;
    installFakeAgent(tools);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kChildMode), stoppedFirst ? QStringLiteral("stopped") : QStringLiteral("going"));
    env.insert(QStringLiteral("FAKE_AGENT_MODE"), QStringLiteral("family"));
    env.insert(QStringLiteral("FAKE_AGENT_PIDS"), home.path() + QStringLiteral("/pids"));
    if (!detach.isEmpty()) env.insert(QStringLiteral("FAKE_AGENT_FAMILY_DETACH"), detach);
    if (ignoresTerminate) env.insert(QStringLiteral("FAKE_AGENT_FAMILY_ON_TERM"), QStringLiteral("ignore"));
    qputenv("FAKE_AGENT_PIDS", env.value(QStringLiteral("FAKE_AGENT_PIDS")).toLocal8Bit());
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.setStandardInputFile(QProcess::nullDevice());
    child.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(child.waitForStarted(10000));
    const bool ended = child.waitForFinished(60000);
    for (qint64 pid : familyPids())
      if (const std::optional<ProcessEntry> entry = readProcessEntry(pid_t(pid)))
        family_.push_back(Seen{pid_t(pid), entry->startTicks});
    if (!ended) child.kill();
    QVERIFY(ended);
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
    QCOMPARE(familyPids().size(), 2);
    // Nothing of the run is left once the program has gone.
    QTRY_VERIFY_WITH_TIMEOUT(
        std::all_of(family_.cbegin(), family_.cend(), [](const Seen& seen) { return seen.hasEnded(); }), 20000);
    qunsetenv("FAKE_AGENT_PIDS");
  }
};

int main(int argc, char** argv) {
  const QByteArray mode = qgetenv(kChildMode);
  if (mode == "going") return runChild(argc, argv, false);
  if (mode == "stopped") return runChild(argc, argv, true);
  QCoreApplication app(argc, argv);
  ProcessRunnerExitTest test;
  QTEST_SET_MAIN_SOURCE_PATH
  return QTest::qExec(&test, argc, argv);
}

#include "tst_process_runner_exit.moc"
