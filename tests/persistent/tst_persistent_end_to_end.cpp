// The persistent agents end to end: a private home with an agents file, a
// fake command-line agent first on the search path, real child processes, a
// real file watch, and an API agent answered by a scripted provider on
// 127.0.0.1.
#include "../orchestration/view_model_fixture.h"
#include "agents/provider_hosts.h"
#include "base/log.h"
#include "process/fake_agent.h"
#include "provider_streams.h"
#include "support/fake_tools.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTest>

using namespace korvantis;
using namespace korvantis::test;

namespace {

// These ids are written into the agents' file as text and turned into QUuid values in the test,
// which is how both sides name the same agents.
const QString kWatcher = QStringLiteral("11111111-1111-4111-8111-111111111111");
const QString kReader = QStringLiteral("22222222-2222-4222-8222-222222222222");
const QString kDisabled = QStringLiteral("33333333-3333-4333-8333-333333333333");

// The agents' file as a user's program would have written it.
QByteArray agentsFile(const QString& watched) {
  // The watcher's id, %1, appears twice: as its own id and in the reader's trigger, which chains
  // the two. The sleeper watches the same file as the watcher but is disabled, so any run of it
  // would show. All four values go in with one arg() call, so a % inside the path is not taken for
  // a placeholder.
  const QString text = QStringLiteral(R"([
{"id":"%1","name":"Watcher","role":"Summarise the change","backendType":"cli","cliAgentID":"fake",
 "allowedTools":[],"triggers":[{"fileChanged":{"path":"%4"}}],"maxIterationsPerRun":25,
 "memoryEnabled":true,"isEnabled":true,"createdAt":757382400.5},
{"id":"%2","name":"Reader","role":"Read what the watcher found","backendType":"api","modelID":"gpt-test",
 "allowedTools":["read_file"],"triggers":[{"agentCompleted":{"agentID":"%1"}}],"maxIterationsPerRun":5,
 "memoryEnabled":true,"isEnabled":true,"createdAt":757382401},
{"id":"%3","name":"Sleeper","role":"Never runs","backendType":"cli","cliAgentID":"fake",
 "allowedTools":[],"triggers":[{"fileChanged":{"path":"%4"}}],"maxIterationsPerRun":25,
 "memoryEnabled":true,"isEnabled":false,"createdAt":757382402}
])")
                           .arg(kWatcher, kReader, kDisabled, watched);
  return text.toUtf8();
}

// Its id is the one the file's CLI agents refer to, so without it in the list they have no program
// to run.
LocalAgent fakeAgent() {
  LocalAgent a;
  a.id = QStringLiteral("fake");
  a.name = QStringLiteral("Fake");
  a.binary = QStringLiteral("fake-agent");
  a.arguments = {QStringLiteral("--print"), QStringLiteral("{task}")};
  return a;
}

// Appends, so earlier lines stay and each write is a real change. The file is closed when the
// function returns, which puts the bytes in place before the test starts to wait.
void touch(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  QVERIFY(f.open(QIODevice::Append));
  f.write(bytes);
}

// Turns the event loop and moves the manual clock on until `done` holds.
bool runUntil(ManualClock& clock, const std::function<bool()>& done, int rounds = 3000) {
  // Each round moves the manual clock on by 50 ms, so the default 3000 rounds cover 150 seconds of
  // the program's time. The short real sleep leaves time for what the manual clock cannot hurry:
  // child processes and the file watch.
  for (int i = 0; i < rounds; ++i) {
    if (done()) return true;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    clock.advance(50);
    if (!done()) QThread::msleep(1);
  }
  return done();
}

}  // namespace

class PersistentEndToEndTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void init() { setLogSink([](const QString&) {}); }
  // Clears the log path as well, so no later run writes into a home that is gone, and then waits
  // for the last child to end.
  void cleanup() {
    setLogSink({});
    for (const char* name : {"FAKE_AGENT_MODE", "FAKE_AGENT_REPLY", "FAKE_AGENT_LOG"}) qunsetenv(name);
    QTRY_COMPARE(ProcessRunner::runningChildCount(), 0);
  }

  // One long story whose steps build on each other: the agents start from the file, a write wakes
  // the chain, then the watcher is stopped, resumed and deleted mid-run, and at last the program
  // quits. The request count of 2 from the first step is used later to prove that the reader
  // stayed asleep.
  void agentsWakeOneAnotherStopDeleteAndQuit() {
    ViewModelFixture e;
    FakeTools tools;
    installFakeAgent(tools);
    ScriptedHttpServer server;
    setProviderBaseUrl(ProviderHost::openai, server.baseUrl());
    const QString watched = e.home.writeFile("project/notes.md", "first line\n");
    // The agents' file and the provider's address must be in place before make(), because the
    // agents are loaded as the view model starts.
    e.home.writeFile(".local/share/Korvantis/persistent_agents.json", agentsFile(watched));
    // The replies are used in order: the first asks for the file to be read, the second is the
    // final answer. One run of the reader therefore makes exactly two requests.
    server.route(QByteArray(), "/v1/chat/completions",
                 {reply(ApiProvider::openai, "", {{"read_file", QJsonObject{{"path", watched}}}}),
                  reply(ApiProvider::openai, "Reader saw the notes.")});
    const QString log = e.home.path() + "/agent.log";
    qputenv("FAKE_AGENT_LOG", log.toUtf8());
    qputenv("FAKE_AGENT_MODE", "reply");
    qputenv("FAKE_AGENT_REPLY", "Watcher result");

    AppViewModel& vm = e.make();
    QVERIFY(runUntil(e.clock, [&] { return vm.persistentAgentsStarted; }));
    vm.agentVM().setLocalAgents({fakeAgent()});
    ApiAgentConfig api;
    api.id = QUuid::createUuid();
    api.provider = ApiProvider::openai;
    api.token = QStringLiteral("tok-e2e");
    vm.agentVM().setApiAgents({api});
    const QUuid watcher(kWatcher), reader(kReader), disabled(kDisabled);
    // The model requests (the agents' status checks go to the same server).
    const auto chatRequests = [&server] { return server.requestCount("/v1/chat/completions"); };
    PersistentAgentManager& shown = vm.persistentAgentManager();
    QCOMPARE(shown.persistentAgents().size(), 3);
    // All three agents are listed but only the enabled two have a state. The sleeper has no
    // runtime and no file watch either.
    QCOMPARE(shown.persistentAgentStates().keys().size(), 2);
    QVERIFY(!shown.persistentAgentStates().contains(disabled));
    QVERIFY(!vm.runtimeManager().runtime(disabled));
    QCOMPARE(vm.triggerEngine().fileWatchCount(disabled), 0);

    // A write to the file runs the watcher; its success wakes the reader,
    // whose two requests go to the scripted provider.
    AgentMemoryStore& memory = vm.runtimeManager().memoryStore();
    touch(watched, "second line\n");
    QVERIFY(runUntil(e.clock, [&] { return chatRequests() == 2 && shown.persistentAgentLastActions().value(reader) ==
                                                                               "Reader saw the notes."; }));
    QCOMPARE(shown.persistentAgentLastActions().value(watcher), QStringLiteral("Watcher result"));
    // Memory is written in the background, so the store must be idle before its files are looked
    // for.
    memory.waitForIdle();
    QVERIFY(QFile::exists(memory.fileURL(watcher)));
    QVERIFY(QFile::exists(memory.fileURL(reader)));
    const QList<AgentMemoryEntry> remembered = memory.load(watcher).result();
    QCOMPARE(remembered.size(), 1);
    QCOMPARE(remembered.first().content, "[file changed: " + watched + "] Watcher result");
    QList<RecordedRequest> chats = server.requests();
    // Status checks reach the same server, so they are filtered out before the second chat request
    // is picked by index.
    chats.removeIf([](const RecordedRequest& r) { return r.path() != "/v1/chat/completions"; });
    const QJsonObject second = requestBody(chats[1]);
    QCOMPARE(second.value("model").toString(), QStringLiteral("gpt-test"));
    QCOMPARE(second.value("tools").toArray().size(), 1);
    // The last message of the second request carries the tool's result. Finding the appended line
    // in it shows that the file was really read after the change.
    QVERIFY(second.value("messages").toArray().last().toObject().value("content").toString().contains("second line"));
    // Both agents must be at rest before the next write, so that the run it starts is the only
    // one.
    QVERIFY(runUntil(e.clock, [&] {
      return shown.persistentAgentStates().value(watcher) == PersistentAgentState::idle &&
             shown.persistentAgentStates().value(reader) == PersistentAgentState::idle;
    }));

    // Mid-run, a stop leaves no child, and the reader is not woken.
    qputenv("FAKE_AGENT_MODE", "sleep");
    touch(watched, "third line\n");
    QVERIFY(runUntil(e.clock, [&] { return QFile::exists(log); }));
    QCOMPARE(ProcessRunner::runningChildCount(), 1);
    await(vm.stopPersistentAgent(watcher));
    QTRY_COMPARE(ProcessRunner::runningChildCount(), 0);
    QVERIFY(runUntil(e.clock, [&] { return vm.runtimeManager().runtime(watcher)->activeRunCount() == 0; }));
    QCOMPARE(shown.persistentAgentStates().value(watcher), PersistentAgentState::stopped);
    // Only a successful run wakes the reader, so a stopped one must leave the count unchanged.
    QCOMPARE(chatRequests(), 2);

    // Mid-run, a delete leaves no memory file.
    QFile::remove(log);
    await(vm.resumePersistentAgent(watcher));
    touch(watched, "fourth line\n");
    QVERIFY(runUntil(e.clock, [&] { return QFile::exists(log); }));
    await(vm.deletePersistentAgent(watcher));
    QTRY_COMPARE(ProcessRunner::runningChildCount(), 0);
    memory.waitForIdle();
    // Gives a late write from the ended run its chance to happen, so the check that follows would
    // catch a memory file that came back.
    e.settle();
    QVERIFY(!QFile::exists(memory.fileURL(watcher)));
    QVERIFY(!shown.persistentAgentStates().contains(watcher));
    QCOMPARE(chatRequests(), 2);

    // Quitting with a run under way ends well within its three seconds.
    PersistentAgentConfig late;
    late.id = QUuid::createUuid();
    late.name = QStringLiteral("Late");
    late.role = QStringLiteral("Wait");
    late.backendType = AgentBackendType::cli;
    late.cliAgentID = QStringLiteral("fake");
    late.createdAt = QDateTime::currentDateTimeUtc();
    await(vm.addPersistentAgent(late));
    QFile::remove(log);
    vm.runPersistentAgentNow(late.id, QStringLiteral("wait for the quit"));
    QVERIFY(runUntil(e.clock, [&] { return QFile::exists(log); }));
    QElapsedTimer quitting;
    quitting.start();
    vm.handleWillTerminate(3000);
    // Real time is measured here, not the manual clock. Staying under the limit shows that the
    // quit ended because the run did, not because the wait ran out.
    QVERIFY2(quitting.elapsed() < 3000, qPrintable(QString::number(quitting.elapsed())));
    QVERIFY(vm.runtimeManager().runtime(late.id)->activeRunCount() == 0);
    QTRY_COMPARE(ProcessRunner::runningChildCount(), 0);
    QCOMPARE(vm.runtimeManager().runtime(late.id)->state(), PersistentAgentState::stopped);
  }
};

QTEST_MAIN(PersistentEndToEndTest)
#include "tst_persistent_end_to_end.moc"
