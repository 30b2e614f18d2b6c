// The trigger engine on a manual clock: timers, real files watched through
// inotify, and agent-completed triggers on the bus.
#include "base/ids.h"
#include "base/log.h"
#include "persistent/trigger_engine.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <cstdio>

using namespace korvantis;

namespace {

// Runs the engine on a ManualClock, so timers move only when a test calls advance(), while file
// events come from the real file system and need the event loop to turn. Each test builds a
// Fixture, whose handler notes every call in a Recorder. File tests go in two steps:
// waitForFileEvent() until an event has put a wait on the clock, then an advance by the window
// length to let the call through. Bus tests publish and look at the Recorder straight away,
// because the coroutines run on the spot until something suspends.
struct Call {
  QUuid agent;
  QString reason;
  bool operator==(const Call&) const = default;
};

struct Recorder {
  // Read only when handlerMs is above zero, so a Recorder with instant calls may leave it null.
  ManualClock* clock = nullptr;
  qint64 handlerMs = 0;  // how long each call takes, on the clock
  QList<Call> calls;
  int running = 0;
};

// Agent and reason are taken by value because the coroutine may outlive its caller's arguments
// while it sleeps; the Recorder is only pointed to and has to outlive the call. The call is noted
// before the sleep, so a test sees it as soon as it starts.
QCoro::Task<> record(Recorder* recorder, QUuid agent, QString reason) {
  recorder->calls.append({agent, reason});
  ++recorder->running;
  if (recorder->handlerMs > 0) co_await sleepFor(*recorder->clock, recorder->handlerMs);
  --recorder->running;
}

TriggerEngine::Handler handlerFor(Recorder* recorder) {
  // The lambda is not a coroutine itself but passes the pointer on to one. A coroutine lambda
  // would reach its capture through the lambda object, which could be gone by the time it resumes.
  return [recorder](QUuid agent, QString reason) { return record(recorder, agent, reason); };
}

// QCoro tasks start at once, so a test may drop the returned task: with a handler that does not
// sleep, delivery has ended by the next line. The message is a parameter by value and so lives in
// the coroutine.
QCoro::Task<> publish(MessageBus* bus, AgentMessage message) { co_await bus->publish(std::move(message)); }

AgentMessage finished(const QUuid& from, AgentMessageType type = AgentMessageType::taskCompleted,
                      std::optional<QUuid> to = std::nullopt) {
  return AgentMessage{QUuid::createUuid(), from, to, type, QString(), QDateTime::currentDateTimeUtc()};
}

// Append mode creates a missing file, so this also makes new ones. The file is closed on return,
// which flushes the bytes. A failing QVERIFY leaves only this function, not the test that called
// it.
void append(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  QVERIFY(f.open(QIODevice::Append));
  f.write(bytes);
}

enum class Save { renameOver, deleteAndCreate, truncate };

// One save of the file's new text, as an editor or a shell makes it.
void saveAs(Save save, const QString& path, const QByteArray& text) {
  switch (save) {
    case Save::renameOver: {
      const QString temporary = path + QStringLiteral(".tmp");
      append(temporary, text);
      // The system's rename() replaces an existing target in one step; QFile::rename() would
      // refuse because the target exists.
      QCOMPARE(::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(path).constData()), 0);
      break;
    }
    case Save::deleteAndCreate:
      QVERIFY(QFile::remove(path));
      append(path, text);
      break;
    case Save::truncate: {
      // As a shell's "printf x > file" does.
      QFile file(path);
      // Opening already cuts the file to nothing and the text follows later, so one save can show
      // up as two changes.
      QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
      QCOMPARE(file.write(text), text.size());
      break;
    }
  }
}

// Turns the event loop until the engine has seen a file event (its window
// is open on the clock).
bool waitForFileEvent(ManualClock& clock) {
  // Any wait on the clock counts as the file event, so the tests that use this register no timers.
  // Without an event it gives up after 2000 rounds, at least 2 s of sleep, and returns false.
  for (int i = 0; i < 2000 && clock.pendingCount() == 0; ++i) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    if (clock.pendingCount() == 0) QThread::msleep(1);
  }
  return clock.pendingCount() > 0;
}

// The order of the members matters: the engine is given the bus and the clock, so they are built
// before it and destroyed after it.
struct Fixture {
  ManualClock clock;
  MessageBus bus;
  TriggerEngine engine{bus, clock};
  Recorder recorder;
  Fixture() {
    recorder.clock = &clock;
    engine.setHandler(handlerFor(&recorder));
  }
};

}  // namespace

class TriggerEngineTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void init() {
    // Lines of an earlier test must not count, since the cycle test compares the exact number of
    // lines.
    logs.clear();
    setLogSink([this](const QString& line) { logs << line; });
  }
  void cleanup() { setLogSink({}); }

  void timerFiresAfterEachIntervalCountedFromTheHandlersReturn() {
    Fixture f;
    f.recorder.handlerMs = 10'000;
    const QUuid a = QUuid::createUuid();
    f.engine.registerAgent(a, {AgentTrigger::cron(60, QStringLiteral("1 min"))});
    f.clock.advance(59'999);
    QVERIFY(f.recorder.calls.isEmpty());
    f.clock.advance(1);
    QCOMPARE(f.recorder.calls, QList<Call>({{a, QStringLiteral("cron: 1 min")}}));
    // The handler takes 10 s; the next interval starts when it returns.
    f.clock.advance(69'999);
    // The first call starts at 60'000 and returns at 70'000, so the next is due at 130'000. The
    // clock now stands at 129'999; counted from the start of the call, the second would have come
    // at 120'000.
    QCOMPARE(f.recorder.calls.size(), 1);
    f.clock.advance(1);
    QCOMPARE(f.recorder.calls.size(), 2);
  }

  void unregisterAndReregisterLeaveOneTimer() {
    Fixture f;
    const QUuid a = QUuid::createUuid();
    f.engine.registerAgent(a, {AgentTrigger::cron(60, QStringLiteral("x"))});
    f.clock.advance(30'000);
    // Registering again starts the interval anew, with one timer.
    f.engine.registerAgent(a, {AgentTrigger::cron(60, QStringLiteral("x"))});
    QCOMPARE(f.engine.timerCount(a), 1);
    f.clock.advance(59'000);
    // The second registration came at 30'000 and is due at 90'000; the clock shows 89'000. A
    // leftover first timer would have fired at 60'000.
    QVERIFY(f.recorder.calls.isEmpty());
    f.clock.advance(1'000);
    QCOMPARE(f.recorder.calls.size(), 1);
    f.engine.unregisterAgent(a);
    // The wait itself is gone from the clock, not merely ignored when it ends.
    QCOMPARE(f.clock.pendingCount(), 0);
    f.clock.advance(600'000);
    QCOMPARE(f.recorder.calls.size(), 1);
    // A manual trigger or none only removes what was there.
    f.engine.registerAgent(a, {AgentTrigger::cron(60, QStringLiteral("x"))});
    f.engine.registerAgent(a, {AgentTrigger::manual()});
    f.engine.registerAgent(a, {});
    QCOMPARE(f.clock.pendingCount(), 0);
    QCOMPARE(f.engine.timerCount(a), 0);
  }

  void intervalsBelowOneSecondAreTakenAsOne_data() {
    QTest::addColumn<double>("interval");
    QTest::newRow("zero") << 0.0;
    QTest::newRow("negative") << -5.0;
    // Every comparison with NaN is false, so a plain "less than one" test would let it through; it
    // needs its own row.
    QTest::newRow("not a number") << qQNaN();
    QTest::newRow("half a second") << 0.5;
  }
  void intervalsBelowOneSecondAreTakenAsOne() {
    QFETCH(double, interval);
    Fixture f;
    f.engine.registerAgent(QUuid::createUuid(), {AgentTrigger::cron(interval, QString())});
    f.clock.advance(999);
    QVERIFY(f.recorder.calls.isEmpty());
    f.clock.advance(1);
    QCOMPARE(f.recorder.calls.size(), 1);
  }

  void everySourceOfSeveralTriggersIsStopped() {
    Fixture f;
    QTemporaryDir dir;
    const QString one = dir.filePath("one.txt");
    const QString two = dir.filePath("two.txt");
    // Both files have to exist before registration, because a missing path gets no watch.
    append(one, "1");
    append(two, "2");
    const QUuid a = QUuid::createUuid();
    f.engine.registerAgent(a, {AgentTrigger::cron(60, "x"), AgentTrigger::cron(120, "y"), AgentTrigger::fileChanged(one),
                               AgentTrigger::fileChanged(two), AgentTrigger::agentCompleted(QUuid::createUuid()),
                               AgentTrigger::agentCompleted(QUuid::createUuid())});
    QCOMPARE(f.engine.timerCount(a), 2);
    QCOMPARE(f.engine.fileWatchCount(a), 2);
    QCOMPARE(f.engine.subscriptionCount(a), 2);
    QCOMPARE(f.bus.subscriptionCount(), 2);
    f.engine.unregisterAgent(a);
    QCOMPARE(f.bus.subscriptionCount(), 0);
    QCOMPARE(f.clock.pendingCount(), 0);
    // Writes to a file that was watched a moment ago; the short real wait after it gives a stray
    // event the chance to arrive and open a window.
    append(one, "more");
    QTest::qWait(20);
    QCOMPARE(f.clock.pendingCount(), 0);
    // Longer than both intervals, 60 s and 120 s, so a surviving timer would show.
    f.clock.advance(600'000);
    QVERIFY(f.recorder.calls.isEmpty());
  }

  void aSourceKeepsTheHandlerItWasRegisteredWith() {
    Fixture f;
    const QUuid a = QUuid::createUuid();
    f.engine.registerAgent(a, {AgentTrigger::cron(1, "x")});
    Recorder other;
    // A source takes its handler at registration, so this replacement does not reach the timer
    // above. Set the handler before registering, as the Fixture does.
    f.engine.setHandler(handlerFor(&other));
    f.clock.advance(1'000);
    QCOMPARE(f.recorder.calls.size(), 1);
    QVERIFY(other.calls.isEmpty());
  }

  void agentCompletedWakesOnlyForTheWatchedAgentsSuccess() {
    Fixture f;
    const QUuid a = QUuid::createUuid();
    // A fixed id, because the reason text quotes its first eight digits in upper case: 1a2b3c4d
    // becomes 1A2B3C4D.
    const QUuid b(QStringLiteral("{1a2b3c4d-0000-4000-8000-000000000000}"));
    const QUuid c = QUuid::createUuid();
    f.engine.registerAgent(a, {AgentTrigger::agentCompleted(b)});
    publish(&f.bus, finished(b));
    QCOMPARE(f.recorder.calls, QList<Call>({{a, QStringLiteral("agent 1A2B3C4D completed")}}));
    // Three messages that must not wake the agent: a failure, a success of another agent, and a
    // success addressed to a third one.
    publish(&f.bus, finished(b, AgentMessageType::taskFailed));
    publish(&f.bus, finished(c));
    publish(&f.bus, finished(b, AgentMessageType::taskCompleted, c));
    QCOMPARE(f.recorder.calls.size(), 1);
    // Addressed to the waiting agent itself, a success counts just like one without a receiver.
    publish(&f.bus, finished(b, AgentMessageType::taskCompleted, a));
    QCOMPARE(f.recorder.calls.size(), 2);
  }

  void theBusDeliveryAwaitsTheHandler() {
    Fixture f;
    f.recorder.handlerMs = 500;
    const QUuid b = QUuid::createUuid();
    f.engine.registerAgent(QUuid::createUuid(), {AgentTrigger::agentCompleted(b)});
    bool done = false;
    // The lambda object dies at the end of this statement while its coroutine is still suspended,
    // so everything it needs comes in as parameters and nothing is captured.
    [](MessageBus* bus, AgentMessage m, bool* flag) -> QCoro::Task<> {
      co_await bus->publish(std::move(m));
      *flag = true;
    }(&f.bus, finished(b), &done);
    QVERIFY(!done);
    f.clock.advance(500);
    QVERIFY(done);
  }

  void onlyTheLastOfQuickRegistrationsStaysSubscribed() {
    Fixture f;
    const QUuid a = QUuid::createUuid();
    const QUuid b = QUuid::createUuid();
    // Each registration replaces the one before; if all five stayed, the single message below
    // would make five calls.
    for (int i = 0; i < 5; ++i) f.engine.registerAgent(a, {AgentTrigger::agentCompleted(b)});
    QCOMPARE(f.bus.subscriptionCount(), 1);
    publish(&f.bus, finished(b));
    QCOMPARE(f.recorder.calls.size(), 1);
  }

  void triggersThatWouldCloseACycleAreLeftOut() {
    Fixture f;
    const QUuid a = QUuid::createUuid();
    const QUuid b = QUuid::createUuid();
    const QUuid c = QUuid::createUuid();
    // The shortest cycle is an agent that waits for itself.
    f.engine.registerAgent(a, {AgentTrigger::agentCompleted(a)});
    QCOMPARE(f.engine.subscriptionCount(a), 0);
    f.engine.registerAgent(a, {AgentTrigger::agentCompleted(b)});
    f.engine.registerAgent(b, {AgentTrigger::agentCompleted(c)});
    // A waits for B and B for C, so C waiting for A would close the ring. Only that trigger is
    // dropped; the timer in the same list is kept.
    f.engine.registerAgent(c, {AgentTrigger::agentCompleted(a), AgentTrigger::cron(60, "kept")});
    QCOMPARE(f.engine.subscriptionCount(c), 0);
    QCOMPARE(f.engine.timerCount(c), 1);
    // One line for A waiting for itself and one for C.
    QCOMPARE(logs.size(), 2);
    QVERIFY(logs.last().contains(uuidText(c)) && logs.last().contains("cycle"));
    // Once A waits for nobody, C may wait for A.
    f.engine.unregisterAgent(a);
    f.engine.registerAgent(c, {AgentTrigger::agentCompleted(a)});
    QCOMPARE(f.engine.subscriptionCount(c), 1);
  }

  void fileEventsOnARealFile() {
    Fixture f;
    QTemporaryDir dir;
    const QString path = dir.filePath("notes.md");
    const QString renamed = dir.filePath("renamed.md");
    const QString missing = dir.filePath("later.md");
    append(path, "start");
    const QUuid a = QUuid::createUuid();
    const QUuid late = QUuid::createUuid();
    f.engine.registerAgent(a, {AgentTrigger::fileChanged(path)});
    // A path that does not exist makes no watch, also once the file appears.
    f.engine.registerAgent(late, {AgentTrigger::fileChanged(missing)});
    QCOMPARE(f.engine.fileWatchCount(late), 0);
    append(missing, "now it exists");
    // The reason keeps the path given at registration, also after the file has been renamed.
    const Call expected{a, QStringLiteral("file changed: ") + path};

    append(path, "write");
    QVERIFY(waitForFileEvent(f.clock));
    f.clock.advance(TriggerEngine::kFileEventWindowMs);
    QVERIFY(f.recorder.calls.contains(expected));

    // Renamed, the file is still watched under its new name.
    f.recorder.calls.clear();
    QVERIFY(QFile::rename(path, renamed));
    QVERIFY(waitForFileEvent(f.clock));
    // The rename is an event of its own. Its window is run out and its call cleared, so that the
    // next check can be met only by the write under the new name.
    f.clock.advance(TriggerEngine::kFileEventWindowMs);
    f.recorder.calls.clear();
    append(renamed, "after the rename");
    QVERIFY(waitForFileEvent(f.clock));
    f.clock.advance(TriggerEngine::kFileEventWindowMs);
    QVERIFY(f.recorder.calls.contains(expected));

    f.recorder.calls.clear();
    QVERIFY(QFile::remove(renamed));
    QVERIFY(waitForFileEvent(f.clock));
    f.clock.advance(TriggerEngine::kFileEventWindowMs);
    // Deleting the file is reported as a change too.
    QVERIFY(f.recorder.calls.contains(expected));
    for (const Call& call : f.recorder.calls) QCOMPARE(call.agent, a);
  }

  // Editors save by writing a new file and renaming it over the old one;
  // others delete the file and write it again, or cut it short and write
  // into it.
  // The trigger stays armed through each, time after time.
  void aFileTriggerStaysArmedAcrossSaves_data() {
    QTest::addColumn<int>("save");
    QTest::newRow("rename over it") << int(Save::renameOver);
    QTest::newRow("delete and create") << int(Save::deleteAndCreate);
    QTest::newRow("truncate") << int(Save::truncate);
  }
  void aFileTriggerStaysArmedAcrossSaves() {
    QFETCH(int, save);
    Fixture f;
    QTemporaryDir dir;
    const QString path = dir.filePath("watch.txt");
    append(path, "start");
    const QUuid a = QUuid::createUuid();
    f.engine.registerAgent(a, {AgentTrigger::fileChanged(path)});
    const Call expected{a, QStringLiteral("file changed: ") + path};
    // One round would not be enough: renaming over or deleting replaces the file itself, and an
    // inotify watch stays with the old one, so a watch that was not renewed would miss round two.
    for (int round = 1; round <= 3; ++round) {
      f.recorder.calls.clear();
      saveAs(Save(save), path, QByteArray("round ") + QByteArray::number(round));
      QVERIFY2(waitForFileEvent(f.clock), qPrintable(QStringLiteral("round %1").arg(round)));
      f.clock.advance(TriggerEngine::kFileEventWindowMs);
      // An exact match: however many file system steps a save takes, it makes one call.
      QCOMPARE(f.recorder.calls, QList<Call>{expected});
      // Arming again must not leave a second watch behind.
      QCOMPARE(f.engine.fileWatchCount(a), 1);
    }
  }

  void aBurstOfWritesMakesOneCallPerWindow() {
    Fixture f;
    QTemporaryDir dir;
    const QString path = dir.filePath("busy.log");
    append(path, "");
    const QUuid a = QUuid::createUuid();
    f.engine.registerAgent(a, {AgentTrigger::fileChanged(path)});
    for (int i = 0; i < 50; ++i) append(path, "line\n");
    QVERIFY(waitForFileEvent(f.clock));
    QTest::qWait(20);  // the rest of the burst arrives and folds in
    // All 50 writes share one window; a wait for each write would show here as a higher count.
    QCOMPARE(f.clock.pendingCount(), 1);
    f.clock.advance(TriggerEngine::kFileEventWindowMs);
    QCOMPARE(f.recorder.calls.size(), 1);
  }

 private:
  QStringList logs;
};

QTEST_GUILESS_MAIN(TriggerEngineTest)
#include "tst_trigger_engine.moc"
