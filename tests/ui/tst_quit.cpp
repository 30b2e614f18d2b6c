// Leaving the application: the order of the steps, no save during a restore,
// the 3.0-second limit on the injected clock, and SIGTERM arriving as a Qt
// signal.
#include "base/clock.h"
#include "ui/window/quit_coordinator.h"
#include "ui/window/unix_signal_watcher.h"

#include <QSignalSpy>
#include <QTest>
#include <csignal>

using namespace korvantis;

namespace {

// The name goes into the log only once the clock has passed ms, so a step still waiting when the
// quit ends leaves no entry. clock and log are held by reference across the wait and must outlive
// the task, while name is copied for the same reason.
QCoro::Task<> waitOn(ManualClock& clock, qint64 ms, QStringList& log, QString name) {
  co_await sleepFor(clock, ms);
  log << name;
}

}  // namespace

class QuitTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void quitsWhenSaveAndStopAreDone_data() {
    QTest::addColumn<bool>("restoring");
    QTest::addColumn<qint64>("saveMs");
    QTest::addColumn<qint64>("stopMs");
    QTest::addColumn<qint64>("quitAtMs");
    QTest::addColumn<bool>("byDeadline");
    QTest::addColumn<QStringList>("log");
    QTest::newRow("both quick") << false << qint64(100) << qint64(50) << qint64(100) << false
                                << QStringList({"cancel", "snapshot", "stop", "save"});
    // The stop would finish at 10000 ms, so at 3000 ms its entry is still missing from the log.
    QTest::newRow("agents slow") << false << qint64(100) << qint64(10000) << qint64(3000) << true
                                 << QStringList({"cancel", "snapshot", "save"});
    // The limit is for the agents: a save that takes longer is waited for.
    QTest::newRow("save slow") << false << qint64(5000) << qint64(50) << qint64(5000) << false
                               << QStringList({"cancel", "snapshot", "stop", "save"});
    // The save ends at 5000 ms, past the limit, and the quit follows at once. The agents would
    // need until 10000 ms, so it still counts as ended by the deadline.
    QTest::newRow("save and agents slow") << false << qint64(5000) << qint64(10000) << qint64(5000) << true
                                          << QStringList({"cancel", "snapshot", "save"});
    // The save step is not even called, so both its entries are missing and the quit comes at the
    // stop's 20 ms, not at 100.
    QTest::newRow("restoring: no save") << true << qint64(100) << qint64(20) << qint64(20) << false
                                        << QStringList({"cancel", "stop"});
  }
  void quitsWhenSaveAndStopAreDone() {
    QFETCH(bool, restoring);
    QFETCH(qint64, saveMs);
    QFETCH(qint64, stopMs);
    QFETCH(qint64, quitAtMs);
    QFETCH(bool, byDeadline);
    QFETCH(QStringList, log);
    ManualClock clock;
    QStringList done;
    QuitCoordinator::Steps steps;
    steps.cancelTasks = [&] { done << "cancel"; };
    steps.isRestoringSession = [&] { return restoring; };
    steps.saveSession = [&] {
      done << "snapshot";  // taken at once, before anything waits
      return waitOn(clock, saveMs, done, "save");
    };
    steps.stopPersistentAgents = [&] { return waitOn(clock, stopMs, done, "stop"); };
    QuitCoordinator quit(steps, &clock);
    QSignalSpy ready(&quit, &QuitCoordinator::readyToQuit);
    quit.requestQuit();
    quit.requestQuit();  // a second request does nothing
    // One millisecond short and then exactly on time pins the moment: 2999 ms gives no signal,
    // 3000 ms gives one.
    clock.advance(quitAtMs - 1);
    QCOMPARE(ready.size(), 0);
    clock.advance(1);
    QCOMPARE(ready.size(), 1);
    QCOMPARE(quit.endedByDeadline(), byDeadline);
    QCOMPARE(done, log);
    // Well past the limit and the slowest step, neither of which may announce the quit again.
    clock.advance(20000);
    QCOMPARE(ready.size(), 1);
  }

  void terminationSignalArrivesOnTheEventLoop() {
    UnixSignalWatcher watcher;
    // Without a handler in place, the raise below would end the test process by the signal's
    // default action.
    QVERIFY(watcher.isWatching());
    QSignalSpy terminated(&watcher, &UnixSignalWatcher::terminationRequested);
    ::raise(SIGTERM);
    QVERIFY(terminated.wait(5000));
    QCOMPARE(terminated.first().first().toInt(), int(SIGTERM));
    ::raise(SIGINT);
    QVERIFY(terminated.wait(5000));
    QCOMPARE(terminated.last().first().toInt(), int(SIGINT));
  }
};

QTEST_GUILESS_MAIN(QuitTest)
#include "tst_quit.moc"
