// One persistent agent's runtime, and the manager of all of them: CLI runs of
// the fake agent first on the search path, API runs against a scripted
// provider, memory, stopping and the manager's table.
#include "../agents/api_provider_fixture.h"
#include "persistent/agent_runtime_manager.h"
#include "process/fake_agent.h"
#include "provider_streams.h"
#include "support/fake_tools.h"
#include "support/test_main.h"

#include <QFile>
#include <QTest>
#include <QThread>

using namespace korvantis;
using namespace korvantis::test;

namespace {

// Runs AgentRuntime and AgentRuntimeManager against child processes, a recording runner and
// scripted HTTP replies. RuntimeFixture holds the services and builds runtimes whose state
// callback appends a Report to a shared list, which the tests compare in order. FAKE_AGENT_*
// variables steer the child and must be set before a run starts. Tests that step in during a run
// start it through store, wait for the child's log file to appear, then stop the run or move the
// clock, and read the result from an optional.
struct Report {
  QUuid id;
  PersistentAgentState state;
  std::optional<QString> action;
  bool operator==(const Report&) const = default;
};

// Every call makes a new id, so two agents in one test have separate memory files. The id "fake"
// is the one fakeAgent() carries.
PersistentAgentConfig cliConfig(bool memory = true) {
  PersistentAgentConfig c;
  c.id = QUuid::createUuid();
  c.name = QStringLiteral("Watcher");
  c.role = QStringLiteral("Watch");
  c.backendType = AgentBackendType::cli;
  c.cliAgentID = QStringLiteral("fake");
  c.memoryEnabled = memory;
  c.createdAt = QDateTime::currentDateTimeUtc();
  return c;
}

// "{task}" marks where the prompt goes in the arguments. It comes last here, so the memory test
// can read the whole prompt from the last recorded argument.
LocalAgent fakeAgent(const QString& binary = QStringLiteral("fake-agent")) {
  LocalAgent a;
  a.id = QStringLiteral("fake");
  a.name = QStringLiteral("Fake CLI");
  a.binary = binary;
  a.arguments = {QStringLiteral("-p"), QStringLiteral("{task}")};
  return a;
}

// Numbers run from 1, oldest first. The closing semicolon keeps text searches exact: without it,
// "entry 1" would also be found inside "entry 16".
QList<AgentMemoryEntry> numberedMemory(int count) {
  QList<AgentMemoryEntry> list;
  for (int i = 1; i <= count; ++i)
    list << AgentMemoryEntry{QUuid::createUuid(), QDateTime::currentDateTimeUtc(), MemoryEntryType::taskResult,
                             QStringLiteral("entry %1;").arg(i)};
  return list;
}

// Records the arguments of every run and answers "ok".
struct CapturingRunner : ProcessRunning {
  QList<QStringList> arguments;
  QCoro::Task<ProcessRunOutcome> run(QString, QStringList args, double, CancelToken) override {
    arguments << args;
    co_return ProcessRunOutcome::success({QStringLiteral("ok"), QString(), 0});
  }
  // The output handler is not called, so a run through this runner delivers its text in the
  // outcome and not in pieces.
  QCoro::Task<ProcessRunOutcome> runStreaming(QString, QStringList args, double, ProcessOutputHandler,
                                              CancelToken) override {
    arguments << args;
    co_return ProcessRunOutcome::success({QStringLiteral("ok"), QString(), 0});
  }
};

// Starts a task without blocking the test; the result lands in *out when the task ends, and until
// then the optional is empty. The task is taken by value so that the coroutine keeps it alive
// while suspended, and *out must outlive the run.
template <typename T>
QCoro::Task<> store(QCoro::Task<T> task, std::optional<T>* out) {
  *out = co_await std::move(task);
}

struct RuntimeFixture {
  ProviderFixture provider;  // a private home and a scripted provider
  FakeTools tools;
  // Members are built in the order of declaration and destroyed in reverse. The runner therefore
  // has to stand before the CLI service that takes it, as the provider stands before the API
  // service that points at its session.
  std::shared_ptr<ProcessRunner> runner = std::make_shared<ProcessRunner>();
  AgentCommandService cli{runner};
  ApiAgentCommandService api{&provider.session};
  MCPToolRouter router;
  std::shared_ptr<AgentMemoryStore> memoryStore = std::make_shared<AgentMemoryStore>();
  QList<Report> reports;

  RuntimeFixture() { installFakeAgent(tools); }
  ~RuntimeFixture() {
    // Environment variables belong to the whole process. Left set, a "sleep" mode from one test
    // would make the fake agent of the next one hang.
    for (const char* name : {"FAKE_AGENT_MODE", "FAKE_AGENT_REPLY", "FAKE_AGENT_STDERR", "FAKE_AGENT_EXIT",
                             "FAKE_AGENT_LOG"})
      qunsetenv(name);
  }

  // The two flags choose which backends the runtime gets; one that is not wanted is passed as
  // null. Runtimes from one fixture share its memory store.
  std::shared_ptr<AgentRuntime> make(PersistentAgentConfig config, bool withLoop, bool withCli) {
    std::shared_ptr<const AgenticLoop> loop;
    if (withLoop) loop = std::make_shared<const AgenticLoop>(api, router, AgenticLoop::Config{});
    return std::make_shared<AgentRuntime>(std::move(config), loop, withCli ? &cli : nullptr, memoryStore,
                                          [this](QUuid id, PersistentAgentState s, std::optional<QString> a) {
                                            // The callback holds a pointer to the fixture, so the
                                            // fixture must outlive the runtimes made from it.
                                            reports.append({id, s, a});
                                          });
  }
};

}  // namespace

class AgentRuntimeTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  // Qt Test calls this after every test function and every data row. It waits because children are
  // reaped asynchronously, and one left running would disturb the child counts of the next test.
  void cleanup() { QTRY_COMPARE(ProcessRunner::runningChildCount(), 0); }

  void cliOutcomes_data() {
    QTest::addColumn<QByteArray>("mode");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QByteArray>("stderrText");
    QTest::addColumn<QByteArray>("exitCode");
    QTest::addColumn<QString>("binary");
    QTest::addColumn<int>("taskSize");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("success");
    // Final text is trimmed, so the blanks around "All good" are gone from it, while the streamed
    // pieces are compared with the untrimmed reply.
    QTest::newRow("reply") << QByteArray("reply") << QByteArray("  All good  ") << QByteArray() << QByteArray("0")
                           << "fake-agent" << 1 << "All good" << true;
    QTest::newRow("stderr, exit 1") << QByteArray("reply") << QByteArray() << QByteArray("boom") << QByteArray("1")
                                    << "fake-agent" << 1 << "STDERR: boom" << false;
    // An empty answer with exit code 0 still counts as a success; a fixed Russian text takes the
    // place of the missing output.
    QTest::newRow("no output") << QByteArray("reply") << QByteArray() << QByteArray() << QByteArray("0")
                               << "fake-agent" << 1 << "Пустой ответ от агента." << true;
    // A prompt longer than one argument may be: nothing starts.
    QTest::newRow("start failure") << QByteArray("reply") << QByteArray() << QByteArray() << QByteArray("0")
                                   << "fake-agent" << 200'000
                                   << "Не удалось запустить Fake CLI. Проверь установку CLI и авторизацию." << false;
  }
  void cliOutcomes() {
    QFETCH(QByteArray, mode);
    QFETCH(QByteArray, reply);
    QFETCH(QByteArray, stderrText);
    QFETCH(QByteArray, exitCode);
    QFETCH(QString, binary);
    QFETCH(int, taskSize);
    QFETCH(QString, text);
    QFETCH(bool, success);
    RuntimeFixture f;
    qputenv("FAKE_AGENT_MODE", mode);
    qputenv("FAKE_AGENT_REPLY", reply);
    qputenv("FAKE_AGENT_STDERR", stderrText);
    qputenv("FAKE_AGENT_EXIT", exitCode);
    const PersistentAgentConfig config = cliConfig();
    auto runtime = f.make(config, false, true);
    QStringList pieces;
    bool onMainThread = true;
    const AgenticLoopResult r = await(runtime->runCLI("manual", QString(taskSize, QChar('t')), fakeAgent(binary), [&](const QString& piece) {
      pieces << piece;
      // Once false, the flag stays false, so a single piece delivered on another thread is enough
      // to fail the check after the run.
      onMainThread = onMainThread && QThread::currentThread() == qApp->thread();
    }));
    QCOMPARE(r.finalText, text);
    QCOMPARE(r.success, success);
    QCOMPARE(r.iterations, 1);
    QCOMPARE(r.stopReason, success ? AgenticLoopStopReason::completed : AgenticLoopStopReason::error);
    QCOMPARE(runtime->state(), success ? PersistentAgentState::idle : PersistentAgentState::error);
    // The first report names the trigger, the last one carries the final text as its action.
    QCOMPARE(f.reports.first(), (Report{config.id, PersistentAgentState::working, "Running CLI: manual"}));
    QCOMPARE(f.reports.last(), (Report{config.id, runtime->state(), text}));
    // Only non-empty pieces of standard output, on the main thread.
    QTRY_COMPARE(pieces.join(QString()), QString::fromUtf8(reply));
    QVERIFY(onMainThread && !pieces.contains(QString()));
    // The outcome is remembered.
    QCOMPARE(runtime->memory().last().content, "[manual] " + text);
    // A failed run counts too, including the row in which the process could not be started.
    QCOMPARE(runtime->runCount(), 1);
    // Saving goes on in the background, so the store has to be idle before the file is read back.
    f.memoryStore->waitForIdle();
    QCOMPARE(f.memoryStore->load(config.id).result().size(), 1);
  }

  void cliRunTimesOutOnItsClock() {
    RuntimeFixture f;
    ManualClock clock;
    // This runner takes its time from the manual clock, so the timeout can be reached without
    // waiting for it. The fixture's own runner is not used here.
    auto runner = std::make_shared<ProcessRunner>(clock);
    AgentCommandService service(runner);
    const QString log = f.provider.home.path() + "/agent.log";
    qputenv("FAKE_AGENT_MODE", "sleep");
    qputenv("FAKE_AGENT_LOG", log.toUtf8());
    auto runtime = std::make_shared<AgentRuntime>(cliConfig(), nullptr, &service, f.memoryStore, AgentStateCallback());
    std::optional<AgenticLoopResult> result;
    store(runtime->runCLI("cron: x", "t", fakeAgent(), {}), &result);
    // The log file shows that the child is running. Moving the clock earlier could miss the run
    // whose limit is being tested.
    QTRY_VERIFY(QFile::exists(log));
    QCOMPARE(runner->runningChildCount(), 1);
    // Stops one millisecond short of the limit. The short wait handles pending events, so a
    // timeout that came too early would show up as a result.
    clock.advance(qint64(AgentRuntime::kCliTimeoutSeconds * 1000) - 1);
    QTest::qWait(20);
    QVERIFY(!result);
    clock.advance(1);
    QTest::qWait(20);
    // The limit is followed by a grace period on the same clock, so that has to pass as well
    // before the result is expected. The wait above lets the runner react to the limit first.
    clock.advance(ProcessRunner::kTimeoutGraceMs);
    QTRY_VERIFY(result.has_value());
    QCOMPARE(result->finalText, AgentRuntime::timeoutText());
    QCOMPARE(runtime->state(), PersistentAgentState::error);
  }

  void stopCancelsTheRunAndTheStateStaysStopped() {
    RuntimeFixture f;
    qputenv("FAKE_AGENT_MODE", "sleep");
    const QString log = f.provider.home.path() + "/agent.log";
    qputenv("FAKE_AGENT_LOG", log.toUtf8());
    const PersistentAgentConfig config = cliConfig();
    auto runtime = f.make(config, false, true);
    std::optional<AgenticLoopResult> result;
    store(runtime->runCLI("manual", "t", fakeAgent(), {}), &result);
    QTRY_VERIFY(QFile::exists(log));
    QCOMPARE(runtime->activeRunCount(), 1);
    runtime->stop();
    QTRY_VERIFY(result.has_value());
    QCOMPARE(result->finalText, QStringLiteral("Остановлено пользователем."));
    QCOMPARE(runtime->state(), PersistentAgentState::stopped);
    // The last report is the stop itself, without an action. The cancelled run ends afterwards
    // without reporting idle or error over it.
    QCOMPARE(f.reports.last(), (Report{config.id, PersistentAgentState::stopped, std::nullopt}));
    QCOMPARE(runtime->activeRunCount(), 0);
    // The stop is told at once; the agent gets its grace, then the terminate signal.
    QTRY_COMPARE_WITH_TIMEOUT(ProcessRunner::runningChildCount(), 0,
                              int(ProcessRunner::kCancelGraceMs + ProcessRunner::kKillAfterTerminateMs));
  }

  void memoryGoesIntoTheRunsAsTheBackendWants() {
    RuntimeFixture f;
    // CLI: the contents of the last ten, without tags, in the Russian prompt.
    auto capturing = std::make_shared<CapturingRunner>();
    AgentCommandService capturingService(capturing);
    auto cliRuntime = std::make_shared<AgentRuntime>(cliConfig(), nullptr, &capturingService, f.memoryStore,
                                                     AgentStateCallback());
    cliRuntime->setMemory(numberedMemory(25));
    await(cliRuntime->runCLI("manual", "t", fakeAgent(), {}));
    const QStringList arguments = capturing->arguments.first();
    QCOMPARE(arguments.first(), QStringLiteral("-p"));
    const QString prompt = arguments.last();
    // Of 25 entries the last ten are 16 to 25. Finding entry 16 directly under the heading shows
    // that nothing older comes before it.
    QVERIFY(prompt.contains("Долгосрочная память проекта:\nentry 16;\nentry 17;"));
    QVERIFY(prompt.contains("entry 25;") && !prompt.contains("entry 15;") && !prompt.contains("[taskResult]"));
    QVERIFY(prompt.contains("Отвечай ТОЛЬКО на русском языке."));
    // The list keeps the newest 100 after the append.
    cliRuntime->setMemory(numberedMemory(120));
    QCOMPARE(cliRuntime->memory().size(), 120);
    await(cliRuntime->runCLI("manual", "t", fakeAgent(), {}));
    // setMemory keeps all 120, but the run appends one and cuts: of 121 entries the oldest 21 go,
    // so entry 22 becomes the first.
    QCOMPARE(cliRuntime->memory().size(), 100);
    QCOMPARE(cliRuntime->memory().first().content, QStringLiteral("entry 22;"));

    // API: the last twenty, tagged; without a model id the default one.
    f.provider.server.route("/v1/messages", reply(ApiProvider::anthropic, "fine"));
    PersistentAgentConfig apiConfig = cliConfig();
    apiConfig.backendType = AgentBackendType::api;
    auto apiRuntime = f.make(apiConfig, true, false);
    apiRuntime->setMemory(numberedMemory(25));
    const AgenticLoopResult api = await(apiRuntime->run("cron: 1 min", "t", providerConfig(ApiProvider::anthropic)));
    QVERIFY(api.success);
    const QJsonObject body = requestBody(f.provider.server.requests().last());
    QCOMPARE(body.value("model").toString(), AgentRuntime::defaultModelID());
    QCOMPARE(body.value("system").toString(), apiConfig.role);
    const QString memory = body.value("messages").toArray().first().toObject().value("content").toString();
    // The last twenty of 25 are entries 6 to 25. Here each line carries its type as a tag, which
    // the CLI prompt leaves out.
    QVERIFY(memory.contains("[taskResult] entry 6;\n[taskResult] entry 7;"));
    QVERIFY(memory.endsWith("[taskResult] entry 25;") && !memory.contains("entry 5;"));
    // The end of the run adds one more report, so the "Running" one is the last but one.
    QCOMPARE(f.reports[f.reports.size() - 2].action, std::optional<QString>("Running: cron: 1 min"));
    // An empty model id is sent as it is.
    apiConfig.modelID = QString("");
    // The optional now holds an empty string, which counts as set. The default model steps in only
    // when the optional is empty, as in the run above.
    apiRuntime->reconfigure(apiConfig, std::make_shared<const AgenticLoop>(f.api, f.router, AgenticLoop::Config{}), nullptr);
    await(apiRuntime->run("manual", "t", providerConfig(ApiProvider::anthropic)));
    QCOMPARE(requestBody(f.provider.server.requests().last()).value("model").toString(), QString());
  }

  void recordingCutsAndMemoryOff() {
    RuntimeFixture f;
    auto runtime = f.make(cliConfig(), false, true);
    // The text has 700 characters but 701 UTF-16 units, as the emoji takes two. Memory keeps the
    // first 500 after its "[manual] " prefix, and the last result keeps the first 200.
    const QString text = QString(699, QChar('a')) + QStringLiteral("👍");
    await(runtime->recordResult("manual", text));
    QCOMPARE(runtime->memory().last().content, "[manual] " + text.left(500));
    QCOMPARE(runtime->lastResult(), std::optional<QString>(text.left(200)));
    QCOMPARE(runtime->memory().last().type, MemoryEntryType::taskResult);
    // Grapheme counting: an emoji is one character.
    await(runtime->recordResult("manual", QString(199, QChar('b')) + QStringLiteral("👍👍")));
    // The 200th character is the first emoji, which must stay whole. Cutting at 200 UTF-16 units
    // would leave half of its surrogate pair.
    QCOMPARE(runtime->lastResult(), std::optional<QString>(QString(199, QChar('b')) + QStringLiteral("👍")));

    // With memory off there is neither an entry nor a file, yet the run count and the time of the
    // last run are still updated.
    auto forgetful = f.make(cliConfig(false), false, true);
    await(forgetful->recordResult("manual", "x"));
    QVERIFY(forgetful->memory().isEmpty());
    QCOMPARE(forgetful->runCount(), 1);
    QVERIFY(forgetful->lastRunAt().has_value());
    f.memoryStore->waitForIdle();
    QVERIFY(!QFile::exists(f.memoryStore->fileURL(forgetful->id())));
  }

  void runsWithoutTheirBackendEndInError() {
    RuntimeFixture f;
    PersistentAgentConfig config = cliConfig();
    // The runtime has an API loop but no CLI service. A CLI run does not fall back to the loop; it
    // ends in error with 0 iterations.
    auto noCli = f.make(config, true, false);
    const AgenticLoopResult cli = await(noCli->runCLI("manual", "t", fakeAgent(), {}));
    QCOMPARE(cli, (AgenticLoopResult{"CLI сервис не настроен", {}, 0, false, AgenticLoopStopReason::error}));
    QCOMPARE(noCli->state(), PersistentAgentState::error);
    QCOMPARE(f.reports.last().state, PersistentAgentState::error);
    auto noLoop = f.make(config, false, true);
    const AgenticLoopResult api = await(noLoop->run("manual", "t", providerConfig(ApiProvider::openai)));
    QCOMPARE(api.finalText, QStringLiteral("API цикл не настроен"));
    QCOMPARE(noLoop->state(), PersistentAgentState::error);
    // A run refused for want of a backend is not counted, unlike a CLI run whose process failed to
    // start.
    QCOMPARE(noLoop->runCount(), 0);
  }

  void tryBeginRunOnlyFromIdle() {
    RuntimeFixture f;
    auto runtime = f.make(cliConfig(), false, true);
    // Success moves the state to working at once, so a second caller is refused before any run has
    // begun.
    QVERIFY(runtime->tryBeginRun());
    QCOMPARE(runtime->state(), PersistentAgentState::working);
    QVERIFY(!runtime->tryBeginRun());
    runtime->stop();
    QVERIFY(!runtime->tryBeginRun());
    // The two reports are working and stopped; the refused attempts report nothing.
    QCOMPARE(f.reports.size(), 2);
  }

  void managerRegistersRemovesAndStopsAll() {
    RuntimeFixture f;
    AgentRuntimeManager manager(f.memoryStore);
    const PersistentAgentConfig a = cliConfig();
    const PersistentAgentConfig b = cliConfig();
    QVERIFY(manager.allStates().isEmpty());
    // A memory file of 120 entries is taken whole.
    f.memoryStore->save(numberedMemory(100), a.id).waitForFinished();
    f.memoryStore->waitForIdle();
    {
      // Writes the file directly, past the store. The block closes it before the registration
      // below reads it.
      QFile file(f.memoryStore->fileURL(a.id));
      QVERIFY(file.open(QIODevice::WriteOnly));
      file.write(encodeMemoryEntries(numberedMemory(120)));
    }
    auto callback = [&f](QUuid id, PersistentAgentState s, std::optional<QString> action) {
      f.reports.append({id, s, action});
    };
    auto first = await(manager.registerAgent(a, nullptr, &f.cli, callback));
    // Registering the same id again puts a new runtime in the table in place of the first one.
    auto second = await(manager.registerAgent(a, nullptr, &f.cli, callback));
    QCOMPARE(manager.runtime(a.id), second);
    QVERIFY(first != second);
    QCOMPARE(second->memory().size(), 120);
    await(manager.registerAgent(b, nullptr, &f.cli, callback));
    second->changeState(PersistentAgentState::error);
    QCOMPARE(manager.allStates(),
             (QHash<QUuid, PersistentAgentState>{{a.id, PersistentAgentState::error}, {b.id, PersistentAgentState::idle}}));
    // Clears earlier reports so that the count below covers stopAll alone: one report for each
    // registered runtime and none from the replaced one.
    f.reports.clear();
    await(manager.stopAll());
    QCOMPARE(manager.runtimeCount(), 2);
    QCOMPARE(f.reports.size(), 2);
    for (const Report& r : f.reports) QCOMPARE(r.state, PersistentAgentState::stopped);
    QCOMPARE(manager.allStates().value(a.id), PersistentAgentState::stopped);
    // Removing drops the runtime and its memory file; without a runtime the
    // file goes too.
    await(manager.remove(a.id));
    QVERIFY(!manager.runtime(a.id));
    QVERIFY(!QFile::exists(f.memoryStore->fileURL(a.id)));
    const QUuid orphan = QUuid::createUuid();
    f.memoryStore->save(numberedMemory(1), orphan).waitForFinished();
    await(manager.remove(orphan));
    QVERIFY(!QFile::exists(f.memoryStore->fileURL(orphan)));
  }

  void aManagerEndingWhileMemoryLoadsLeavesTheRegistrationHarmless() {
    RuntimeFixture f;
    const PersistentAgentConfig a = cliConfig();
    f.memoryStore->save(numberedMemory(100), a.id).waitForFinished();
    f.memoryStore->waitForIdle();
    auto manager = std::make_unique<AgentRuntimeManager>(f.memoryStore);
    std::optional<std::shared_ptr<AgentRuntime>> registered;
    // The registration is left pending on its memory load, so the manager can be destroyed in the
    // middle of it.
    store(manager->registerAgent(a, nullptr, &f.cli, {}), &registered);
    manager.reset();  // the window closed while the memory file was read
    QTRY_VERIFY(registered.has_value());
    QCOMPARE((*registered)->memory().size(), 100);
    // The load still completes and hands over its 100 entries, but the runtime refuses to start a
    // run, since no manager is left to stop it.
    QVERIFY(!(*registered)->tryBeginRun());
  }

  void stopAllWaitsForTheRunsToEnd() {
    RuntimeFixture f;
    qputenv("FAKE_AGENT_MODE", "sleep");
    const QString log = f.provider.home.path() + "/agent.log";
    qputenv("FAKE_AGENT_LOG", log.toUtf8());
    AgentRuntimeManager manager(f.memoryStore);
    auto runtime = await(manager.registerAgent(cliConfig(), nullptr, &f.cli, {}));
    std::optional<AgenticLoopResult> result;
    store(runtime->runCLI("manual", "t", fakeAgent(), {}), &result);
    QTRY_VERIFY(QFile::exists(log));
    await(manager.stopAll());
    // Checked without a retry: stopAll may return only after the run has delivered its result.
    QVERIFY(result.has_value());
    // The run reports its end once the grace is over; the terminated child
    // is reaped a moment later.
    QTRY_COMPARE(ProcessRunner::runningChildCount(), 0);
  }
};

QTEST_GUILESS_MAIN(AgentRuntimeTest)
#include "tst_agent_runtime.moc"
