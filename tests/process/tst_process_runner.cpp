#include "base/clock.h"
#include "process/mock_process_runner.h"
#include "process/process_runner.h"
#include "process_tests_common.h"
#include "support/temp_home.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <QThread>
#include <atomic>

using namespace korvantis;
using namespace korvantis::test;

class ProcessRunnerTest : public QObject {
  Q_OBJECT
 private:
  std::unique_ptr<TempHome> home_;
  std::unique_ptr<FakeTools> tools_;
  QString log_;

  QStringList logLines() const {
    QFile f(log_);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  }

 private Q_SLOTS:
  void init() {
    QTest::failOnWarning(QRegularExpression(QStringLiteral("Destroyed while process")));
    home_ = std::make_unique<TempHome>();
    tools_ = std::make_unique<FakeTools>();
    installFakeAgent(*tools_);
    log_ = home_->path() + QStringLiteral("/agent.log");
    qputenv("FAKE_AGENT_LOG", log_.toUtf8());
  }
  void cleanup() {
    // Every child is reaped, and no run outlives its test.
    QTRY_COMPARE(ProcessRunner::runningChildCount(), 0);
    for (const char* name : {"FAKE_AGENT_MODE", "FAKE_AGENT_LOG", "FAKE_AGENT_ON_INT",
                             "FAKE_AGENT_ON_TERM", "FAKE_AGENT_BYTES", "CLAUDECODE",
                             "CLAUDE_CODE_ENTRYPOINT"})
      qunsetenv(name);
    tools_.reset();
    home_.reset();
  }

  void streamsAreKeptApart() {
    qputenv("FAKE_AGENT_MODE", "streams");
    ProcessRunner runner;
    Chunks chunks;
    const ProcessRunOutcome outcome =
        await(runner.runStreaming(QStringLiteral("fake-agent"), {}, 10, chunks.handler()));
    QVERIFY(outcome.ok());
    QCOMPARE(outcome.result->stdoutText, QStringLiteral("out-line\n"));
    QCOMPARE(outcome.result->stderrText, QStringLiteral("err-line\n"));
    QCOMPARE(outcome.result->exitCode, 3);
    QCOMPARE(chunks.out, outcome.result->stdoutText);
    QCOMPARE(chunks.err, outcome.result->stderrText);
    // Chunks arrive off the main thread, never after the run's end.
    std::atomic<int> onMainThread{0};
    std::atomic<int> afterEnd{0};
    bool ended = false;
    const ProcessRunOutcome again = await(runner.runStreaming(
        QStringLiteral("fake-agent"), {}, 10, [&](const QString&, bool) {
          if (QThread::currentThread() == qApp->thread()) ++onMainThread;
          if (ended) ++afterEnd;
        }));
    ended = true;
    QVERIFY(again.ok());
    QTest::qWait(20);
    QCOMPARE(onMainThread.load(), 0);
    QCOMPARE(afterEnd.load(), 0);
    // The plain run gives the same result.
    const ProcessRunOutcome plain = await(runner.run(QStringLiteral("fake-agent"), {}, 10));
    QCOMPARE(plain.result->stderrText, QStringLiteral("err-line\n"));
  }

  void childSeesTheEditedEnvironment() {
    qputenv("FAKE_AGENT_MODE", "env");
    qputenv("CLAUDECODE", "1");
    qputenv("CLAUDE_CODE_ENTRYPOINT", "cli");
    qputenv("COLUMNS", "80");
    ProcessRunner runner;
    const ProcessRunOutcome outcome = await(runner.run(QStringLiteral("fake-agent"), {}, 10));
    qunsetenv("COLUMNS");
    QVERIFY(outcome.ok());
    const QStringList lines = outcome.result->stdoutText.split(QLatin1Char('\n'));
    QVERIFY(lines.contains(QStringLiteral("COLUMNS=500")));
    QVERIFY(lines.contains(QStringLiteral("LINES=50")));
    QVERIFY(lines.contains(QStringLiteral("HOME=") + home_->path()));
    QVERIFY(lines.contains(QStringLiteral("PWD=") + home_->path()));
    QVERIFY(lines.contains(QStringLiteral("STDIN=/dev/null")));
    QVERIFY(lines.contains(QStringLiteral("ARG0=") + tools_->folder() + QStringLiteral("/fake-agent")));
    for (const QString& line : lines) {
      QVERIFY2(!line.startsWith(QLatin1String("CLAUDECODE=")), qPrintable(line));
      QVERIFY2(!line.startsWith(QLatin1String("CLAUDE_CODE_ENTRYPOINT=")), qPrintable(line));
    }
    // PATH: ours first, then the default folders.
    const QString path = lines.filter(QRegularExpression(QStringLiteral("^PATH="))).value(0);
    QVERIFY2(path.startsWith(QStringLiteral("PATH=") + tools_->folder() + QLatin1Char(':')), qPrintable(path));
    QVERIFY(path.contains(home_->path() + QStringLiteral("/.asdf/shims")));
  }

  void commandFoundOnlyInAnExtraFolderRunsByFullPath() {
    qputenv("FAKE_AGENT_MODE", "env");
    const QString extra = home_->path() + QStringLiteral("/.local/bin/korvantis-extra-agent");
    QVERIFY(QDir().mkpath(QFileInfo(extra).absolutePath()));
    QVERIFY(QFile::copy(tools_->folder() + QStringLiteral("/fake-agent"), extra));
    QVERIFY(!currentProcessPATHContains(home_->path()));
    ProcessRunner runner;
    const ProcessRunOutcome outcome = await(runner.run(QStringLiteral("korvantis-extra-agent"), {}, 10));
    QVERIFY(outcome.ok());
    QVERIFY(outcome.result->stdoutText.contains(QStringLiteral("ARG0=") + extra + QLatin1Char('\n')));
  }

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
    const QStringList args{QStringLiteral("-p"), QStringLiteral("two words; $HOME `x` 'q' \"d\""),
                           QString(), QStringLiteral("Привет ✓")};
    const ProcessRunOutcome outcome = await(runner.run(QStringLiteral("fake-agent"), args, 10));
    QVERIFY(outcome.ok());
    QCOMPARE(outcome.result->stdoutText,
             QStringLiteral("[-p]\n[two words; $HOME `x` 'q' \"d\"]\n[]\n[Привет ✓]\n"));
  }

  void childEndedBySignalReportsTheSignal() {
    qputenv("FAKE_AGENT_MODE", "self-kill");
    ProcessRunner runner;
    const ProcessRunOutcome outcome = await(runner.run(QStringLiteral("fake-agent"), {}, 10));
    QVERIFY(outcome.ok());
    QCOMPARE(outcome.result->exitCode, 15);
  }

  void undecodableBytesBecomeReplacementCharacters() {
    qputenv("FAKE_AGENT_MODE", "invalid-utf8");
    ProcessRunner runner;
    Chunks chunks;
    const ProcessRunOutcome outcome =
        await(runner.runStreaming(QStringLiteral("fake-agent"), {}, 10, chunks.handler()));
    QVERIFY(outcome.ok());
    QCOMPARE(outcome.result->stdoutText, QStringLiteral("\uFFFD\uFFFDabc"));
    QCOMPARE(chunks.out, outcome.result->stdoutText);
  }

  void characterSplitBetweenChunksSurvives() {
    qputenv("FAKE_AGENT_MODE", "split-utf8");
    ProcessRunner runner;
    Chunks chunks;
    const ProcessRunOutcome outcome =
        await(runner.runStreaming(QStringLiteral("fake-agent"), {}, 10, chunks.handler()));
    QVERIFY(outcome.ok());
    QCOMPARE(outcome.result->stdoutText, QStringLiteral("Ж"));
    QCOMPARE(chunks.out, QStringLiteral("Ж"));
    QVERIFY(!chunks.sawEmptyChunk);
  }

  void floodIsDeliveredExactlyOnce() {
    qputenv("FAKE_AGENT_MODE", "flood");
    qputenv("FAKE_AGENT_BYTES", "20000000");
    ProcessRunner runner;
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
    QVERIFY(calls > 2);
    QCOMPARE(outcome.result->stdoutText.count(QLatin1Char('x')), 20'000'000);
  }

  void timeoutInterruptsThenTerminates() {
    qputenv("FAKE_AGENT_MODE", "sleep");
    ManualClock clock;
    ProcessRunner runner(clock);
    std::optional<ProcessRunOutcome> outcome;
    auto task = storeOutcome(runner.run(QStringLiteral("fake-agent"), {}, 1.5), &outcome);
    QTRY_COMPARE(clock.pendingCount(), 1);  // the time-out, armed after the launch
    QTRY_COMPARE(logLines(), QStringList{QStringLiteral("started")});
    clock.advance(1499);
    QVERIFY(!outcome);
    clock.advance(1);
    QTRY_COMPARE(logLines(), (QStringList{QStringLiteral("started"), QStringLiteral("INT")}));
    clock.advance(ProcessRunner::kTimeoutGraceMs - 1);
    QTest::qWait(20);
    QVERIFY(!outcome);
    QCOMPARE(logLines().size(), 2);
    clock.advance(1);
    QTRY_VERIFY(outcome.has_value());
    QCOMPARE(outcome->error, ProcessRunnerError::commandTimedOut);
    QVERIFY(!outcome->result);
    QTRY_COMPARE(logLines().value(2), QStringLiteral("TERM"));
  }

  void cancellationInterruptsThenTerminates() {
    qputenv("FAKE_AGENT_MODE", "sleep");
    ManualClock clock;
    ProcessRunner runner(clock);
    CancelToken token;
    std::optional<ProcessRunOutcome> outcome;
    bool called = false;
    auto task = storeOutcome(
        runner.runStreaming(QStringLiteral("fake-agent"), {}, 60,
                            [&](const QString&, bool) { called = true; }, token),
        &outcome);
    QTRY_COMPARE(logLines(), QStringList{QStringLiteral("started")});
    token.cancel();
    QTRY_COMPARE(logLines().size(), 2);
    clock.advance(ProcessRunner::kCancelGraceMs - 1);
    QVERIFY(!outcome);
    clock.advance(1);
    QTRY_VERIFY(outcome.has_value());
    QCOMPARE(outcome->error, ProcessRunnerError::commandCancelled);
    QTRY_COMPARE(logLines(), (QStringList{QStringLiteral("started"), QStringLiteral("INT"),
                                          QStringLiteral("TERM")}));
    QVERIFY(!called);
  }

  void childThatEndsOnInterruptGetsNoTerminate() {
    qputenv("FAKE_AGENT_MODE", "sleep");
    qputenv("FAKE_AGENT_ON_INT", "exit");
    ManualClock clock;
    ProcessRunner runner(clock);
    CancelToken token;
    std::optional<ProcessRunOutcome> outcome;
    auto task = storeOutcome(runner.run(QStringLiteral("fake-agent"), {}, 60, token), &outcome);
    QTRY_COMPARE(logLines(), QStringList{QStringLiteral("started")});
    token.cancel();
    QTRY_COMPARE(ProcessRunner::runningChildCount(), 0);
    QVERIFY(!outcome);  // the grace runs to its end
    clock.advance(ProcessRunner::kCancelGraceMs);
    QTRY_VERIFY(outcome.has_value());
    QCOMPARE(outcome->error, ProcessRunnerError::commandCancelled);
    QCOMPARE(logLines(), (QStringList{QStringLiteral("started"), QStringLiteral("INT")}));
  }

  void childIgnoringTerminateIsKilledLater() {
    qputenv("FAKE_AGENT_MODE", "sleep");
    qputenv("FAKE_AGENT_ON_TERM", "ignore");
    ManualClock clock;
    ProcessRunner runner(clock);
    CancelToken token;
    std::optional<ProcessRunOutcome> outcome;
    auto task = storeOutcome(runner.run(QStringLiteral("fake-agent"), {}, 60, token), &outcome);
    QTRY_COMPARE(logLines(), QStringList{QStringLiteral("started")});
    token.cancel();
    clock.advance(ProcessRunner::kCancelGraceMs);
    QTRY_VERIFY(outcome.has_value());  // the run ends without waiting for the child
    QTRY_COMPARE(logLines().value(2), QStringLiteral("TERM"));
    QCOMPARE(ProcessRunner::runningChildCount(), 1);
    clock.advance(ProcessRunner::kKillAfterTerminateMs);
    QTRY_COMPARE(ProcessRunner::runningChildCount(), 0);
  }

  void alreadyCancelledStartsNothing() {
    qputenv("FAKE_AGENT_MODE", "sleep");
    ProcessRunner runner;
    CancelToken token;
    token.cancel();
    const ProcessRunOutcome outcome = await(runner.run(QStringLiteral("fake-agent"), {}, 60, token));
    QCOMPARE(outcome.error, ProcessRunnerError::commandCancelled);
    QVERIFY(!QFile::exists(log_));
  }

  void zeroTimeoutStopsARunningChild() {
    qputenv("FAKE_AGENT_MODE", "sleep");
    ProcessRunner runner;  // real clock: 0.2 s of grace
    const ProcessRunOutcome outcome = await(runner.run(QStringLiteral("fake-agent"), {}, 0));
    QCOMPARE(outcome.error, ProcessRunnerError::commandTimedOut);
  }

  void manyRunsAtOnceOnOneRunner() {
    ProcessRunner runner;
    constexpr int kRuns = 8;
    std::vector<std::optional<ProcessRunOutcome>> outcomes(kRuns);
    std::vector<QCoro::Task<>> tasks;
    for (int i = 0; i < kRuns; ++i)
      tasks.push_back(storeOutcome(
          runner.run(QStringLiteral("fake-agent"), {QString::number(i)}, 10), &outcomes[i]));
    for (int i = 0; i < kRuns; ++i) {
      QTRY_VERIFY(outcomes[i].has_value());
      QCOMPARE(outcomes[i]->result->stdoutText, QStringLiteral("[%1]\n").arg(i));
    }
  }

  void argumentTooLongForTheSystemIsRefused() {
    ProcessRunner runner;
    const QString fits(100 * 1024, QLatin1Char('a'));
    const ProcessRunOutcome ok = await(runner.run(QStringLiteral("fake-agent"), {fits}, 10));
    QVERIFY(ok.ok());
    QCOMPARE(ok.result->stdoutText.size(), fits.size() + 3);
    // One character over the per-argument limit (the terminating NUL counts).
    const QString tooLong(128 * 1024, QLatin1Char('a'));
    const ProcessRunOutcome refused = await(runner.run(QStringLiteral("fake-agent"), {tooLong}, 10));
    QCOMPARE(refused.error, ProcessRunnerError::commandArgumentTooLong);
    QVERIFY(argumentTooLongMessage(AppLanguage::en).contains(QStringLiteral("too long")));
    QVERIFY(argumentTooLongMessage(AppLanguage::ru).contains(QStringLiteral("слишком длинный")));
  }

  void launchFailureIsReported() {
    qputenv("HOME", QByteArray("/nonexistent-korvantis-home"));  // TempHome restores it
    ProcessRunner runner;
    bool called = false;
    const ProcessRunOutcome outcome = await(runner.runStreaming(
        QStringLiteral("fake-agent"), {}, 10, [&](const QString&, bool) { called = true; }));
    QCOMPARE(outcome.error, ProcessRunnerError::commandFailedToStart);
    QVERIFY(!called);
  }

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

QTEST_GUILESS_MAIN(ProcessRunnerTest)
#include "tst_process_runner.moc"
