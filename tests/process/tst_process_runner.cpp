#include "base/clock.h"
#include "model/serial_worker.h"
#include "process/mock_process_runner.h"
#include "process/process_runner.h"
#include "process_tests_common.h"
#include "support/temp_home.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <QThread>
#include <QElapsedTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

using namespace korvantis;
using namespace korvantis::test;

// One test object serves all cases; init() and cleanup() run around each case and each data row,
// so nothing in the members or the environment may carry over from one to the next.
class ProcessRunnerTest : public QObject {
  Q_OBJECT
 private:
  // Made before tools_ and released after it, so the fake tools live entirely within the temporary
  // home's lifetime.
  std::unique_ptr<TempHome> home_;
  std::unique_ptr<FakeTools> tools_;
  // Lies inside the temporary home, so it does not exist at the start of a test and appears only
  // once the agent has logged something.
  QString log_;

  // The fake agent in its sleeping mode (or another that waits), run at
  // once on a manual clock.
  struct SleepingRun {
    // The order of the members matters: they are initialised from top to bottom, and the task at
    // the end starts a run that already uses the clock, runner, token, flag and outcome above it.
    // On destruction the task goes first, before what it refers to. The handler and storeOutcome
    // hold addresses inside this object, so it has to stay where it was built.
    ManualClock clock;
    ProcessRunner runner{clock};
    CancelToken token;
    // Atomic because the chunk handler sets it from another thread than the one that reads it.
    std::atomic<bool> chunkSeen{false};
    std::optional<ProcessRunOutcome> outcome;
    QCoro::Task<> task;
    // The comma expression sets the mode first and only then starts the run, so the child finds it
    // in its environment. The timeout is in seconds while the clock counts milliseconds: 1.5 here
    // falls due after advance(1500).
    explicit SleepingRun(double timeout, const QByteArray& mode = "sleep")
        : task((qputenv("FAKE_AGENT_MODE", mode),
                storeOutcome(runner.runStreaming(QStringLiteral("fake-agent"), {}, timeout,
                                                 [this](const QString&, bool) { chunkSeen = true; }, token),
                             &outcome))) {}
  };

  // The processes the fake agent's family mode started, once both are there.
  QList<qint64> familyPids() const { return test::familyPids(home_->path() + QStringLiteral("/pids")); }
  // True for an empty list as well, so a caller has to make sure beforehand that there are ids to
  // look at.
  static bool allEnded(const QList<qint64>& pids) {
    return std::all_of(pids.cbegin(), pids.cend(), [](qint64 pid) { return processHasEnded(pid); });
  }
  // Not the opposite of allEnded: with one process ended and one alive both are false, and with an
  // empty list both are true.
  static bool noneEnded(const QList<qint64>& pids) {
    return std::none_of(pids.cbegin(), pids.cend(), [](qint64 pid) { return processHasEnded(pid); });
  }

  // A file that cannot be opened gives an empty list, not a failure, so a test can poll this from
  // before the agent's first line.
  QStringList logLines() const {
    QFile f(log_);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  }

 private Q_SLOTS:
  void init() {
    // QProcess prints this warning when it is destroyed with its child still running; here that
    // fails the test. The setting holds for one test function only, so it is made anew each time.
    QTest::failOnWarning(QRegularExpression(QStringLiteral("Destroyed while process")));
    home_ = std::make_unique<TempHome>();
    tools_ = std::make_unique<FakeTools>();
    installFakeAgent(*tools_);
    log_ = home_->path() + QStringLiteral("/agent.log");
    // The agent learns where to log from its environment, so both paths are set here, before a
    // test can start a child.
    qputenv("FAKE_AGENT_LOG", log_.toUtf8());
    qputenv("FAKE_AGENT_PIDS", (home_->path() + QStringLiteral("/pids")).toUtf8());
  }
  void cleanup() {
    // Every child is reaped, and no run outlives its test.
    QTRY_COMPARE(ProcessRunner::runningChildCount(), 0);
    // The variables belong to the whole test process and would pass to the children of later
    // tests, where, for instance, a leftover mode would replace the default one that prints the
    // arguments.
    for (const char* name : {"FAKE_AGENT_MODE", "FAKE_AGENT_LOG", "FAKE_AGENT_ON_INT",
                             "FAKE_AGENT_ON_TERM", "FAKE_AGENT_BYTES", "FAKE_AGENT_GO", "CLAUDECODE",
                             "CLAUDE_CODE_ENTRYPOINT", "FAKE_AGENT_PIDS", "FAKE_AGENT_FAMILY_ON_TERM",
                             "FAKE_AGENT_FAMILY_DETACH"})
      qunsetenv(name);
    tools_.reset();
    home_.reset();
  }

  // Each case: what the child writes, and the result both as chunks and as
  // the final texts.
  void outputReachesChunksAndResult_data() {
    QTest::addColumn<QByteArray>("mode");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("streams kept apart, exit 3") << QByteArray("streams") << QStringLiteral("out-line\n")
                                                << QStringLiteral("err-line\n") << 3;
    QTest::newRow("undecodable bytes replaced") << QByteArray("invalid-utf8")
                                                << QStringLiteral("\uFFFD\uFFFDabc") << QString() << 0;
    // The letter takes two bytes in UTF-8. Decoding each chunk by itself would give replacement
    // characters, so the first byte has to be kept until the second arrives.
    QTest::newRow("character split between chunks") << QByteArray("split-utf8") << QStringLiteral("Ж")
                                                    << QString() << 0;
    // Signal 15 is SIGTERM. A child ended by a signal still counts as a finished run: ok() holds,
    // and the signal's number stands in for the exit code.
    QTest::newRow("ended by a signal: its number") << QByteArray("self-kill") << QString() << QString() << 15;
  }
  void outputReachesChunksAndResult() {
    QFETCH(QByteArray, mode);
    QFETCH(QString, out);
    QFETCH(QString, err);
    QFETCH(int, exitCode);
    qputenv("FAKE_AGENT_MODE", mode);
    ProcessRunner runner;
    Chunks chunks;
    const ProcessRunOutcome outcome =
        await(runner.runStreaming(QStringLiteral("fake-agent"), {}, 10, chunks.handler()));
    // ok() says that the run came to a result, not that the command succeeded; the first row
    // passes here with exit code 3.
    QVERIFY(outcome.ok());
    QCOMPARE(outcome.result->stdoutText, out);
    QCOMPARE(outcome.result->stderrText, err);
    QCOMPARE(outcome.result->exitCode, exitCode);
    QCOMPARE(chunks.out, out);
    QCOMPARE(chunks.err, err);
    // Half a character yields no text yet, and such a read must not reach the handler as an empty
    // call.
    QVERIFY(!chunks.sawEmptyChunk);
    // The plain run gives the same result.
    const ProcessRunOutcome plain = await(runner.run(QStringLiteral("fake-agent"), {}, 10));
    QCOMPARE(plain.result->stdoutText, out);
    QCOMPARE(plain.result->exitCode, exitCode);
  }

  // The handler only counts the calls that break a rule: those on the main thread and those after
  // the awaited run has returned. A million bytes give it many chances to do so.
  void chunksArriveOffTheMainThreadBeforeTheEnd() {
    qputenv("FAKE_AGENT_MODE", "flood");
    qputenv("FAKE_AGENT_BYTES", "1000000");
    ProcessRunner runner;
    std::atomic<int> onMainThread{0};
    std::atomic<int> afterEnd{0};
    std::atomic<bool> ended{false};
    const ProcessRunOutcome outcome = await(runner.runStreaming(
        QStringLiteral("fake-agent"), {}, 10, [&](const QString&, bool) {
          if (QThread::currentThread() == qApp->thread()) ++onMainThread;
          if (ended.load()) ++afterEnd;
        }));
    // Set as soon as the await returns; the short wait below gives a late chunk time to show
    // itself before the counters are read.
    ended = true;
    QVERIFY(outcome.ok());
    QTest::qWait(20);
    QCOMPARE(onMainThread.load(), 0);
    QCOMPARE(afterEnd.load(), 0);
  }

  void childSeesTheEditedEnvironment() {
    qputenv("FAKE_AGENT_MODE", "env");
    // These two variables and COLUMNS are set in the test's own environment so that the child
    // would inherit them if the runner passed it on unedited.
    qputenv("CLAUDECODE", "1");
    qputenv("CLAUDE_CODE_ENTRYPOINT", "cli");
    qputenv("COLUMNS", "80");
    ProcessRunner runner;
    const ProcessRunOutcome outcome = await(runner.run(QStringLiteral("fake-agent"), {}, 10));
    // Removed by hand because cleanup() does not list it, and before the first check, since a
    // failed check returns from the function at once.
    qunsetenv("COLUMNS");
    QVERIFY(outcome.ok());
    const QStringList lines = outcome.result->stdoutText.split(QLatin1Char('\n'));
    QVERIFY(lines.contains(QStringLiteral("COLUMNS=500")));
    QVERIFY(lines.contains(QStringLiteral("LINES=50")));
    QVERIFY(lines.contains(QStringLiteral("HOME=") + home_->path()));
    QVERIFY(lines.contains(QStringLiteral("PWD=") + home_->path()));
    QVERIFY(lines.contains(QStringLiteral("STDIN=/dev/null")));
    // The command was given by its bare name, yet the child sees the full path as its argument
    // zero.
    QVERIFY(lines.contains(QStringLiteral("ARG0=") + tools_->folder() + QStringLiteral("/fake-agent")));
    for (const QString& line : lines) {
      QVERIFY2(!line.startsWith(QLatin1String("CLAUDECODE=")), qPrintable(line));
      QVERIFY2(!line.startsWith(QLatin1String("CLAUDE_CODE_ENTRYPOINT=")), qPrintable(line));
    }
    // PATH: ours first, then the default folders.
    const QString path = lines.filter(QRegularExpression(QStringLiteral("^PATH="))).value(0);
    // The colon makes sure that the whole first entry is the tools folder and not a longer path
    // that merely begins the same way.
    QVERIFY2(path.startsWith(QStringLiteral("PATH=") + tools_->folder() + QLatin1Char(':')), qPrintable(path));
    QVERIFY(path.contains(home_->path() + QStringLiteral("/.asdf/shims")));
  }

  // Puts a copy of the agent under a name found nowhere else into .local/bin of the temporary
  // home. The copy reports its argument zero, which shows the path it was started by.
  void commandFoundOnlyInAnExtraFolderRunsByFullPath() {
    qputenv("FAKE_AGENT_MODE", "env");
    const QString extra = home_->path() + QStringLiteral("/.local/bin/korvantis-extra-agent");
    QVERIFY(QDir().mkpath(QFileInfo(extra).absolutePath()));
    QVERIFY(QFile::copy(tools_->folder() + QStringLiteral("/fake-agent"), extra));
    // Without this the test would prove nothing: were the home on this process's PATH, an ordinary
    // lookup would find the command too.
    QVERIFY(!currentProcessPATHContains(home_->path()));
    ProcessRunner runner;
    const ProcessRunOutcome outcome = await(runner.run(QStringLiteral("korvantis-extra-agent"), {}, 10));
    QVERIFY(outcome.ok());
    QVERIFY(outcome.result->stdoutText.contains(QStringLiteral("ARG0=") + extra + QLatin1Char('\n')));
  }

  // A command that does not exist is no launch error: the run ends normally with 127, the usual
  // "not found" status of env, and the message is on stderr. Compare launchFailureIsReported,
  // where the error is set instead.
  void missingCommandIsAResultOfEnv() {
    ProcessRunner runner;
    const ProcessRunOutcome outcome =
        await(runner.run(QStringLiteral("korvantis-no-such-command"), {QStringLiteral("x")}, 10));
    QVERIFY(outcome.ok());
    QCOMPARE(outcome.result->exitCode, 127);
    QVERIFY(outcome.result->stderrText.contains(QStringLiteral("korvantis-no-such-command")));
    QVERIFY(outcome.result->stdoutText.isEmpty());
  }

  void argumentsPassUnchanged() {
    ProcessRunner runner;
    // A shell in between would expand $HOME, run the backquoted word, strip the quotes and lose
    // the empty argument. The agent, with no mode set, prints each argument in brackets on its own
    // line, so the empty one must come back as [].
    const QStringList args{QStringLiteral("-p"), QStringLiteral("two words; $HOME `x` 'q' \"d\""),
                           QString(), QStringLiteral("Привет ✓")};
    const ProcessRunOutcome outcome = await(runner.run(QStringLiteral("fake-agent"), args, 10));
    QVERIFY(outcome.ok());
    QCOMPARE(outcome.result->stdoutText,
             QStringLiteral("[-p]\n[two words; $HOME `x` 'q' \"d\"]\n[]\n[Привет ✓]\n"));
  }

  // The output is read and handed on while the thread that drives the run is
  // busy with something else and takes no events.
  void outputFlowsWhileTheDrivingThreadIsBusy() {
    ProcessRunner runner;
    std::mutex mutex;
    QString seen;
    // Copies the text under the lock, because the handler may be appending from its own thread at
    // the same moment.
    const auto seenSoFar = [&] {
      std::lock_guard lock(mutex);
      return seen;
    };
    std::optional<ProcessRunOutcome> outcome;
    QCoro::Task<> task = storeOutcome(
        runner.runStreaming(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("echo one; sleep 0.2; echo two >&2; echo three")},
                            30, [&](const QString& text, bool) {
                              std::lock_guard lock(mutex);
                              seen += text;
                            }),
        &outcome);
    // This wait still handles events, which lets the run get going; the busy stretch starts only
    // after the first line has come.
    QTRY_VERIFY(seenSoFar().contains(QStringLiteral("one")));
    // Busy: no event of this thread is handled until the rest has come.
    QElapsedTimer waited;
    waited.start();
    // Sleeps in a plain loop because QTRY_VERIFY would handle events and so undo what is tested.
    // The 20 second bound keeps a stalled run from hanging the test.
    while (!seenSoFar().contains(QStringLiteral("three")) && waited.elapsed() < 20'000)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    QCOMPARE(seenSoFar(), QStringLiteral("one\ntwo\nthree\n"));
    QTRY_VERIFY(outcome.has_value());
    QVERIFY(outcome->ok());
    // The handler ignored its stream flag and gathered everything in one string; the result keeps
    // the two streams apart.
    QCOMPARE(outcome->result->stdoutText, QStringLiteral("one\nthree\n"));
    QCOMPARE(outcome->result->stderrText, QStringLiteral("two\n"));
  }

  // The threads that work through output in bulk, the pipes' reader and a
  // serial worker, run below the thread that started them, so that on few
  // cores the window's thread comes first.
  void bulkWorkRunsBelowTheDrivingThread() {
    // On Linux the nice value belongs to a thread, so asking with the id from gettid() gives that
    // of the calling thread and not of the whole process.
    const auto niceHere = [] { return ::getpriority(PRIO_PROCESS, id_t(::gettid())); };
    const int mine = niceHere();
    QVERIFY2(mine < 19, "the test runs at the lowest priority already");
    // A higher nice value means a lower priority, and 19 is the end of the scale: started at 0 the
    // workers run at 10, started at 12 they run at 19 and not 22.
    const int expected = std::min(mine + 10, 19);

    ProcessRunner runner;
    // Lies outside the nice range of -20 to 19, so the comparison fails if the handler is never
    // called.
    std::atomic<int> readerNice{-100};
    const ProcessRunOutcome outcome = await(runner.runStreaming(
        QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("echo one")}, 30,
        [&](const QString&, bool) { readerNice = niceHere(); }));
    QVERIFY(outcome.ok());
    QCOMPARE(readerNice.load(), expected);

    SerialWorker worker;
    // The same function runs as a job on the worker and reports that thread's value; the last
    // check shows that the calling thread kept its own.
    QFuture<int> job = worker.run(niceHere);
    job.waitForFinished();
    QCOMPARE(job.result(), expected);
    QCOMPARE(niceHere(), mine);
  }

  // The agent writes the requested number of bytes to stdout and a tenth of it to stderr, far more
  // than a pipe holds. Both pipes must be drained as the child writes, or it would block and the
  // run would hit its time-out.
  void floodIsDeliveredExactlyOnce() {
    qputenv("FAKE_AGENT_MODE", "flood");
    qputenv("FAKE_AGENT_BYTES", "20000000");
    ProcessRunner runner;
    // Written by the handler and read only after the await, which relies on no chunk coming after
    // the end of the run.
    qsizetype outBytes = 0, errBytes = 0;
    int calls = 0;
    const ProcessRunOutcome outcome = await(runner.runStreaming(
        QStringLiteral("fake-agent"), {}, 60, [&](const QString& text, bool isStderr) {
          ++calls;
          (isStderr ? errBytes : outBytes) += text.size();
        }));
    QVERIFY(outcome.ok());
    QCOMPARE(outcome.result->stdoutText.size(), 20'000'000);
    QCOMPARE(outcome.result->stderrText.size(), 2'000'000);
    QCOMPARE(outBytes, 20'000'000);
    QCOMPARE(errBytes, 2'000'000);
    // More than two calls means that the text came in pieces and not as one lump per stream.
    QVERIFY(calls > 2);
    // Together with the size above this shows that every character is an x, so nothing was
    // replaced and no stderr text slipped in.
    QCOMPARE(outcome.result->stdoutText.count(QLatin1Char('x')), 20'000'000);
  }

  // The end of both output streams is not the end of the run: the child is
  // waited for, and its exit status is the result.
  void childThatClosesItsOutputIsWaitedFor() {
    qputenv("FAKE_AGENT_MODE", "closed-output");
    const QString go = home_->path() + QStringLiteral("/go");
    qputenv("FAKE_AGENT_GO", go.toUtf8());
    ProcessRunner runner;
    std::optional<ProcessRunOutcome> outcome;
    QCoro::Task<> task = storeOutcome(runner.run(QStringLiteral("fake-agent"), {}, 60), &outcome);
    // The log line tells that the agent has closed its output; from here on it waits for the flag
    // file.
    QTRY_COMPARE(logLines(), QStringList{QStringLiteral("closed")});
    QTest::qWait(50);
    // Still no outcome after 50 ms with both streams closed, so the run is waiting for the child
    // itself.
    QVERIFY(!outcome);
    // The file's mere existence releases the child, which then exits with 4; it needs no content.
    QFile flag(go);
    QVERIFY(flag.open(QIODevice::WriteOnly));
    flag.close();
    QTRY_VERIFY(outcome.has_value());
    QVERIFY(outcome->ok());
    QCOMPARE(outcome->result->exitCode, 4);
    QVERIFY(outcome->result->stdoutText.isEmpty());
  }

  // The time-out: the child alone gets the interrupt and the run its error at
  // once; the terminate signal comes when the grace is over.
  void timeoutInterruptsThenTerminates() {
    SleepingRun run(1.5);
    QTRY_COMPARE(logLines(), QStringList{QStringLiteral("started")});
    QCOMPARE(run.clock.pendingCount(), 1);  // the time-out, armed at the launch
    // At 1499 of 1500 ms nothing may have happened yet; the next single millisecond brings the
    // time-out.
    run.clock.advance(1499);
    QVERIFY(!run.outcome);
    run.clock.advance(1);
    QTRY_VERIFY(run.outcome.has_value());
    QCOMPARE(run.outcome->error, ProcessRunnerError::commandTimedOut);
    QVERIFY(!run.outcome->result);
    // Seeing the interrupt in the log before the clock moves on keeps the two signals apart, so
    // their order in the log is certain.
    QTRY_COMPARE(logLines(), (QStringList{QStringLiteral("started"), QStringLiteral("INT")}));
    run.clock.advance(ProcessRunner::kTimeoutGraceMs - 1);
    // The clock is manual but signals and log writes are not: a terminate signal sent too early
    // would need this real time to show up.
    QTest::qWait(20);
    QCOMPARE(logLines().size(), 2);
    run.clock.advance(1);
    QTRY_COMPARE(logLines().value(2), QStringLiteral("TERM"));
    // The agent wrote nothing, and the stop itself must not produce a chunk either.
    QVERIFY(!run.chunkSeen);
  }

  // The clock stands still until after the cancellation, so the 60 second time-out cannot be what
  // ends the run. The error comes without any advance; only the terminate signal depends on the
  // clock, with the grace for cancelling instead of the one for time-outs.
  void cancellationInterruptsThenTerminates() {
    SleepingRun run(60);
    QTRY_COMPARE(logLines(), QStringList{QStringLiteral("started")});
    run.token.cancel();
    QTRY_VERIFY(run.outcome.has_value());
    QCOMPARE(run.outcome->error, ProcessRunnerError::commandCancelled);
    QTRY_COMPARE(logLines().size(), 2);
    run.clock.advance(ProcessRunner::kCancelGraceMs - 1);
    QTest::qWait(20);
    QCOMPARE(logLines().size(), 2);
    run.clock.advance(1);
    QTRY_COMPARE(logLines(), (QStringList{QStringLiteral("started"), QStringLiteral("INT"),
                                          QStringLiteral("TERM")}));
  }

  void childThatEndsOnInterruptGetsNoTerminate() {
    qputenv("FAKE_AGENT_ON_INT", "exit");
    SleepingRun run(60);
    QTRY_COMPARE(logLines(), QStringList{QStringLiteral("started")});
    run.token.cancel();
    QTRY_VERIFY(run.outcome.has_value());
    QCOMPARE(run.outcome->error, ProcessRunnerError::commandCancelled);
    // The child must be gone before the clock moves, so that the grace runs out with nobody left
    // to signal.
    QTRY_COMPARE(ProcessRunner::runningChildCount(), 0);
    run.clock.advance(ProcessRunner::kCancelGraceMs);
    QTest::qWait(20);
    QCOMPARE(logLines(), (QStringList{QStringLiteral("started"), QStringLiteral("INT")}));
  }

  void childIgnoringTerminateIsKilledLater() {
    qputenv("FAKE_AGENT_ON_TERM", "ignore");
    SleepingRun run(60);
    QTRY_COMPARE(logLines(), QStringList{QStringLiteral("started")});
    run.token.cancel();
    QTRY_VERIFY(run.outcome.has_value());  // the run ends without waiting for the child
    QTRY_COMPARE(logLines().size(), 2);
    run.clock.advance(ProcessRunner::kCancelGraceMs);
    QTRY_COMPARE(logLines().value(2), QStringLiteral("TERM"));
    // The run is over but its child still counts: the count follows processes, not runs. Only the
    // kill, which cannot be ignored and leaves no log line, brings it to zero.
    QCOMPARE(ProcessRunner::runningChildCount(), 1);
    run.clock.advance(ProcessRunner::kKillAfterTerminateMs);
    QTRY_COMPARE(ProcessRunner::runningChildCount(), 0);
  }

  // A stop reaches what the child started (a shell command in the
  // background, which ignores the interrupt), also in a session of its own,
  // with the stop's own timing: the error at once, the terminate signal when
  // the grace is over (also when the child itself has already ended), and
  // the kill for what outlives that.
  void stopReachesWhatTheChildStarted_data() {
    QTest::addColumn<bool>("byTimeout");
    QTest::addColumn<QByteArray>("agentOnInterrupt");
    QTest::addColumn<QByteArray>("detach");
    QTest::addColumn<bool>("commandsIgnoreTerminate");
    // An empty value is the default in each column: the agent ends at the interrupt, or the
    // commands stay in the agent's session.
    const QByteArray none, setsid("setsid"), orphan("orphan"), ignore("ignore");
    QTest::newRow("cancel; the agent ends at the interrupt") << false << none << none << false;
    QTest::newRow("cancel; the agent waits for the terminate signal") << false << ignore << none << false;
    QTest::newRow("time-out; the agent ends at the interrupt") << true << none << none << false;
    QTest::newRow("time-out; the agent waits for the terminate signal") << true << ignore << none << false;
    QTest::newRow("cancel; the commands hold out until the kill") << false << none << none << true;
    QTest::newRow("cancel; the commands in a session of their own, the agent ends at the interrupt")
        << false << none << setsid << false;
    QTest::newRow("time-out; the commands in a session of their own, the agent waits")
        << true << ignore << setsid << false;
    QTest::newRow("cancel; the commands in a session of their own hold out until the kill")
        << false << none << setsid << true;
    QTest::newRow("cancel; the commands in a session of their own lost their parent before the stop")
        << false << none << orphan << false;
    QTest::newRow("time-out; the commands that lost their parent hold out until the kill")
        << true << ignore << orphan << true;
  }
  void stopReachesWhatTheChildStarted() {
    QFETCH(bool, byTimeout);
    QFETCH(QByteArray, agentOnInterrupt);
    QFETCH(QByteArray, detach);
    QFETCH(bool, commandsIgnoreTerminate);
    // Set even when empty, unlike the two below, which are left out of the environment when the
    // row does not ask for them.
    qputenv("FAKE_AGENT_ON_INT", agentOnInterrupt);
    if (!detach.isEmpty()) qputenv("FAKE_AGENT_FAMILY_DETACH", detach);
    if (commandsIgnoreTerminate) qputenv("FAKE_AGENT_FAMILY_ON_TERM", "ignore");
    SleepingRun run(byTimeout ? 1.5 : 60, "family");
    QTRY_VERIFY(!familyPids().isEmpty());
    QTRY_COMPARE(logLines(), QStringList{QStringLiteral("started")});
    // Taken before the stop and kept, so the later checks look at the very processes that were
    // running then. The list is known not to be empty, as both helpers would accept an empty one.
    const QList<qint64> family = familyPids();
    const qint64 grace = byTimeout ? ProcessRunner::kTimeoutGraceMs : ProcessRunner::kCancelGraceMs;
    if (byTimeout) run.clock.advance(1500);
    else run.token.cancel();
    QTRY_VERIFY(run.outcome.has_value());
    QCOMPARE(run.outcome->error,
             byTimeout ? ProcessRunnerError::commandTimedOut : ProcessRunnerError::commandCancelled);
    run.clock.advance(grace - 1);
    QTest::qWait(50);
    // One millisecond before the end of the grace the commands must all be alive, even where the
    // agent itself has already ended at the interrupt.
    QVERIFY(noneEnded(family));
    run.clock.advance(1);
    // These commands survive the terminate signal just sent, so the kill has a deadline of its
    // own, counted from that signal and again checked from one millisecond before it.
    if (commandsIgnoreTerminate) {
      run.clock.advance(ProcessRunner::kKillAfterTerminateMs - 1);
      QTest::qWait(50);
      QVERIFY(noneEnded(family));
      run.clock.advance(1);
    }
    QTRY_VERIFY(allEnded(family));
  }

  void alreadyCancelledStartsNothing() {
    qputenv("FAKE_AGENT_MODE", "sleep");
    ProcessRunner runner;
    CancelToken token;
    token.cancel();
    const ProcessRunOutcome outcome = await(runner.run(QStringLiteral("fake-agent"), {}, 60, token));
    QCOMPARE(outcome.error, ProcessRunnerError::commandCancelled);
    // In this mode the agent logs a line when it starts, so the absent file shows that no child
    // ever ran.
    QVERIFY(!QFile::exists(log_));
  }

  // Zero means a time-out that is due at once, not a run without a limit. With the real clock
  // cleanup() then waits until the child has really gone.
  void zeroTimeoutStopsARunningChild() {
    qputenv("FAKE_AGENT_MODE", "sleep");
    ProcessRunner runner;  // real clock: 0.2 s of grace
    const ProcessRunOutcome outcome = await(runner.run(QStringLiteral("fake-agent"), {}, 0));
    QCOMPARE(outcome.error, ProcessRunnerError::commandTimedOut);
  }

  void manyRunsAtOnceOnOneRunner() {
    ProcessRunner runner;
    constexpr int kRuns = 8;
    // Sized in full before the first run because each task keeps a pointer to its element; growing
    // the vector later could move the elements away.
    std::vector<std::optional<ProcessRunOutcome>> outcomes(kRuns);
    std::vector<QCoro::Task<>> tasks;
    for (int i = 0; i < kRuns; ++i)
      tasks.push_back(storeOutcome(
          runner.run(QStringLiteral("fake-agent"), {QString::number(i)}, 10), &outcomes[i]));
    for (int i = 0; i < kRuns; ++i) {
      QTRY_VERIFY(outcomes[i].has_value());
      // Each run echoes its own number, so run 3 must give "[3]" and a mix-up between runs would
      // show.
      QCOMPARE(outcomes[i]->result->stdoutText, QStringLiteral("[%1]\n").arg(i));
    }
  }

  void argumentTooLongForTheSystemIsRefused() {
    ProcessRunner runner;
    const QString fits(100 * 1024, QLatin1Char('a'));
    const ProcessRunOutcome ok = await(runner.run(QStringLiteral("fake-agent"), {fits}, 10));
    QVERIFY(ok.ok());
    // The agent adds two brackets and a line end: 102400 characters go in and 102403 come back.
    QCOMPARE(ok.result->stdoutText.size(), fits.size() + 3);
    // One character over the per-argument limit (the terminating NUL counts).
    const QString tooLong(128 * 1024, QLatin1Char('a'));
    const ProcessRunOutcome refused = await(runner.run(QStringLiteral("fake-agent"), {tooLong}, 10));
    QCOMPARE(refused.error, ProcessRunnerError::commandArgumentTooLong);
    QVERIFY(argumentTooLongMessage(AppLanguage::en).contains(QStringLiteral("too long")));
    QVERIFY(argumentTooLongMessage(AppLanguage::ru).contains(QStringLiteral("слишком длинный")));
  }

  // The child starts in the home folder, as its PWD in the environment test shows, so a home that
  // does not exist keeps it from starting. That is an error without any chunk, not a result with
  // an exit code.
  void launchFailureIsReported() {
    qputenv("HOME", QByteArray("/nonexistent-korvantis-home"));  // TempHome restores it
    ProcessRunner runner;
    bool called = false;
    const ProcessRunOutcome outcome = await(runner.runStreaming(
        QStringLiteral("fake-agent"), {}, 10, [&](const QString&, bool) { called = true; }));
    QCOMPARE(outcome.error, ProcessRunnerError::commandFailedToStart);
    QVERIFY(!called);
  }

  // The mock gives an ok outcome with empty texts and exit code 0 for both kinds of run, and never
  // calls the chunk handler.
  void mockRunnerAnswersAtOnce() {
    MockProcessRunner mock;
    bool called = false;
    const ProcessRunOutcome a = await(mock.runStreaming(QStringLiteral("claude"), {}, 1,
                                                        [&](const QString&, bool) { called = true; }));
    const ProcessRunOutcome b = await(mock.run(QStringLiteral("claude"), {}, 1));
    for (const auto& o : {a, b}) {
      QVERIFY(o.ok());
      QVERIFY(o.result->stdoutText.isEmpty() && o.result->stderrText.isEmpty());
      QCOMPARE(o.result->exitCode, 0);
    }
    QVERIFY(!called);
  }
};

// Supplies a main with a QCoreApplication, so the event loop works without a display. The moc file
// included after it is needed because the Q_OBJECT class is declared in a source file.
QTEST_GUILESS_MAIN(ProcessRunnerTest)
#include "tst_process_runner.moc"
