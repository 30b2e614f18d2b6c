// The view model's persistent-agent operations: start-up, add, update,
// delete, stop, resume, runs by hand and on triggers, and what they report.
#include "base/ids.h"
#include "base/text.h"
#include "../orchestration/road_fixture.h"
#include "agents/provider_hosts.h"
#include "base/log.h"
#include "persistent/persistent_agent_config_store.h"
#include "provider_streams.h"
#include "support/fake_tools.h"

#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QTest>

using namespace korvantis;
using namespace korvantis::test;

namespace {

// Builds a config with a fresh id, so two calls with the same name still give different agents.
// The role is the name plus a fixed ending, which lets a test recognise it at the end of a prompt.
PersistentAgentConfig agentConfig(const QString& name, AgentBackendType backend, bool enabled = true,
                                  QList<AgentTrigger> triggers = {}) {
  PersistentAgentConfig c;
  c.id = QUuid::createUuid();
  c.name = name;
  c.role = name + QStringLiteral(": do the rounds");
  c.backendType = backend;
  // Refers to the local agent that the fixture's start() installs. Tests that need a missing one
  // overwrite this id.
  if (backend == AgentBackendType::cli) c.cliAgentID = QStringLiteral("agent-coder");
  c.triggers = std::move(triggers);
  c.isEnabled = enabled;
  // A fixed UTC time without milliseconds: configs are compared with ones decoded from the saved
  // file, so the time has to survive the round trip.
  c.createdAt = QDateTime(QDate(2025, 1, 2), QTime(3, 4), Qt::UTC);
  return c;
}

// An unreadable or missing file gives empty bytes, which stay distinct from the "[]" of a saved
// empty list.
QByteArray fileBytes(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Records every bus message.
QCoro::Task<> keep(QList<AgentMessage>* seen, AgentMessage message) {
  seen->append(message);
  co_return;
}

// Runs the view model on a scripted command runner and collects what it publishes. start() has to
// come before the helpers that use `vm`. The subscription captures `this`, so the fixture must
// stay where it was built.
struct AgentsFixture : ViewModelFixture {
  std::shared_ptr<ScriptedRunner> runner = std::make_shared<ScriptedRunner>();
  QList<AgentMessage> published;

  // Writes the agents' file, then starts the view model (with `project`
  // selected, when given) and waits for the start-up of the persistent agents.
  AppViewModel& start(const QList<PersistentAgentConfig>& agents = {}, const QString& project = QString()) {
    // Saved and waited for before the view model exists, so that its start-up read finds the
    // agents. With an empty list nothing is written, and a test can check that no file appears.
    if (!agents.isEmpty()) PersistentAgentConfigStore::shared().save(agents).waitForFinished();
    // Swaps in the scripted runner while the services are being set up, so CLI runs are recorded
    // in `runner->calls` instead of starting a program.
    make(false, [this](ServiceProvider& services) {
      services.commandService = std::make_unique<AgentCommandService>(runner);
    });
    if (!project.isEmpty())
      vm->setSelectedProject(DetectedProject{QUuid::createUuid(), QFileInfo(project).fileName(), project, "Git"});
    // Without this agent, a CLI run would end with "CLI agent not found".
    vm->agentVM().setLocalAgents({RoadFixture::agent(QStringLiteral("coder"))});
    // The saved agents are read in the background, so the event loop has to turn until the flag is
    // set. Checks made earlier would see an empty list.
    spinUntil([&] { return vm->persistentAgentsStarted; });
    settle();
    // Subscribed after start-up has settled: `published` holds only what the test itself causes.
    vm->messageBus().subscribe(QUuid::createUuid(), [this](AgentMessage m) { return keep(&published, m); });
    return *vm;
  }
  PersistentAgentManager& shown() { return vm->persistentAgentManager(); }
  // An API agent on a timer, answered by `server` as an OpenAI model.
  PersistentAgentConfig timedApiAgent(ScriptedHttpServer& server, const QString& name) {
    // The address is changed before start(), so that nothing in the view model can still talk to
    // the real service. The 60 in the trigger is in seconds: moving the clock by 60'000 ms fires
    // it once.
    setProviderBaseUrl(ProviderHost::openai, server.baseUrl());
    PersistentAgentConfig a = agentConfig(name, AgentBackendType::api, true, {AgentTrigger::cron(60, "1 min")});
    a.modelID = QStringLiteral("gpt-test");
    return a;
  }
  // Gives the view model credentials for the OpenAI provider. Call it after start(), as it needs
  // `vm`; without such a config an API run does not get past "starting...".
  void useApiConfig() {
    ApiAgentConfig api;
    api.id = QUuid::createUuid();
    api.provider = ApiProvider::openai;
    api.token = QStringLiteral("tok");
    vm->agentVM().setApiAgents({api});
  }
  // The model requests the server has seen (the status checks aside).
  static QList<RecordedRequest> modelRequests(const ScriptedHttpServer& server) {
    // Works on a copy of the list. Index 0 is then the first model call and index 1 the one that
    // carries the first tool results, however many other requests came between.
    QList<RecordedRequest> requests = server.requests();
    requests.removeIf([](const RecordedRequest& r) { return r.path() != "/v1/chat/completions"; });
    return requests;
  }
  // Takes the first match, so an author with several messages is seen by the first of them. Null
  // when the author has posted nothing.
  const ChatMessage* messageBy(const QString& author) const {
    for (const ChatMessage& m : vm->chat().messages())
      if (m.author == author) return &m;
    return nullptr;
  }
  // Both stores write in the background; a test has to wait here before it reads or compares their
  // files.
  void flushStores() {
    PersistentAgentConfigStore::shared().waitForIdle();
    vm->runtimeManager().memoryStore().waitForIdle();
  }
};

}  // namespace

class AppViewModelPersistentAgentsTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void init() { setLogSink([](const QString&) {}); }
  void cleanup() { setLogSink({}); }

  void startUpRegistersOnlyTheEnabledAgents() {
    AgentsFixture f;
    // Put in place before start-up, when the tools are registered: generate_image is expected
    // among them below.
    keychainSave(QStringLiteral("openai_api_key"), QStringLiteral("sk-image"));
    const PersistentAgentConfig on = agentConfig("On", AgentBackendType::cli, true, {AgentTrigger::cron(60, "1 min")});
    const PersistentAgentConfig off = agentConfig("Off", AgentBackendType::api, false, {AgentTrigger::cron(60, "1 min")});
    AppViewModel& vm = f.start({on, off});
    QCOMPARE(f.shown().persistentAgents(), QList<PersistentAgentConfig>({on, off}));
    // The full list shows both agents, but only the enabled one has a state. The disabled one has
    // no runtime and no timer either.
    QCOMPARE(f.shown().persistentAgentStates(), (QHash<QUuid, PersistentAgentState>{{on.id, PersistentAgentState::idle}}));
    QVERIFY(!vm.runtimeManager().runtime(off.id));
    QCOMPARE(vm.triggerEngine().timerCount(on.id), 1);
    QCOMPARE(vm.triggerEngine().timerCount(off.id), 0);
    // Stopping or resuming the disabled agent does nothing.
    await(vm.stopPersistentAgent(off.id));
    await(vm.resumePersistentAgent(off.id));
    // Neither call may create an entry for an agent that has no runtime.
    QVERIFY(!f.shown().persistentAgentStates().contains(off.id));

    // The built-in tools work on the home folder; the shell stays inside it.
    QStringList names;
    for (const MCPTool& tool : vm.toolRouter().allTools()) names << tool.name;
    QVERIFY(names.contains("run_command") && names.contains("read_file") && names.contains("git_status"));
    QVERIFY(names.contains("generate_image"));
    // The root folder lies outside the home folder, so the command is refused before it runs and
    // the reason comes back as the tool's output.
    const MCPToolResult outside = await(vm.toolRouter().callTool({"run_command", {{"command", "pwd"}, {"cwd", "/"}}}));
    QVERIFY(!outside.success);
    QVERIFY(outside.output.contains("outside allowed project directory"));
  }

  void thePollShowsTheRuntimesStatesEveryFiveSeconds() {
    AgentsFixture f;
    const PersistentAgentConfig a = agentConfig("A", AgentBackendType::cli);
    AppViewModel& vm = f.start({a});
    // Changes the runtime directly, without telling the view model: what is shown can follow only
    // through the poll.
    vm.runtimeManager().runtime(a.id)->setState(PersistentAgentState::error);
    // One millisecond before the poll the old state is still shown; the next millisecond brings
    // the new one.
    f.clock.advance(AppViewModel::persistentAgentPollIntervalMs - 1);
    QCOMPARE(f.shown().persistentAgentStates().value(a.id), PersistentAgentState::idle);
    f.clock.advance(1);
    QCOMPARE(f.shown().persistentAgentStates().value(a.id), PersistentAgentState::error);
    // Resuming an agent in error shows idle until the next poll.
    await(vm.resumePersistentAgent(a.id));
    QCOMPARE(f.shown().persistentAgentStates().value(a.id), PersistentAgentState::idle);
    // Resuming leaves a runtime in error as it is and changes only what is shown. The next poll
    // therefore brings the error back.
    QCOMPARE(vm.runtimeManager().runtime(a.id)->state(), PersistentAgentState::error);
    f.clock.advance(AppViewModel::persistentAgentPollIntervalMs);
    QCOMPARE(f.shown().persistentAgentStates().value(a.id), PersistentAgentState::error);
  }

  // The start-up reads the saved agents off the GUI thread. An agent added
  // before that read ends joins the saved ones and drops none of them.
  void anAgentAddedBeforeTheSavedOnesAreReadKeepsThem() {
    AgentsFixture f;
    const PersistentAgentConfig saved = agentConfig("Saved", AgentBackendType::cli);
    PersistentAgentConfigStore::shared().save({saved}).waitForFinished();
    // Uses make() and not start(), because start() would wait until the saved agents are read, and
    // the add has to happen before that.
    f.make(false, [&f](ServiceProvider& services) {
      services.commandService = std::make_unique<AgentCommandService>(f.runner);
    });
    AppViewModel& vm = *f.vm;
    // Guards the setup: if the read had already ended, the rest would test an ordinary add.
    QVERIFY(!vm.persistentAgentsLoaded);
    const PersistentAgentConfig added = agentConfig("Added", AgentBackendType::cli);
    await(vm.addPersistentAgent(added));
    spinUntil([&] { return vm.persistentAgentsStarted; });
    f.settle();
    // The saved agents come first and the added one after them, although the add was made earlier.
    const QList<PersistentAgentConfig> both{saved, added};
    QCOMPARE(f.shown().persistentAgents(), both);
    QVERIFY(vm.runtimeManager().runtime(saved.id) && vm.runtimeManager().runtime(added.id));
    f.flushStores();
    // The file has to hold both as well: the add saves too, and a list written without the saved
    // agents would lose them at the next start.
    QCOMPARE(*decodePersistentAgents(fileBytes(PersistentAgentConfigStore::shared().fileURL())), both);
  }

  void addUpdateDeleteStopResume() {
    AgentsFixture f;
    AppViewModel& vm = f.start();
    const QString file = PersistentAgentConfigStore::shared().fileURL();
    QVERIFY(!QFile::exists(file));  // no agents yet, no file
    PersistentAgentConfig a = agentConfig("A", AgentBackendType::cli, false, {AgentTrigger::cron(60, "x")});
    await(vm.addPersistentAgent(a));
    f.settle();
    // A disabled agent gets its runtime too; its triggers are registered.
    QCOMPARE(f.shown().persistentAgentStates().value(a.id), PersistentAgentState::idle);
    QVERIFY(vm.runtimeManager().runtime(a.id));
    QCOMPARE(vm.triggerEngine().timerCount(a.id), 1);
    f.flushStores();
    QCOMPARE(*decodePersistentAgents(fileBytes(file)), QList<PersistentAgentConfig>({a}));

    // The same id twice: two entries; an update replaces the first only.
    await(vm.addPersistentAgent(a));
    // Keeps the id while name, backend and triggers change, so the checks below can tell the list
    // entry, the runtime and the timers apart.
    PersistentAgentConfig changed = a;
    changed.name = QStringLiteral("A2");
    changed.backendType = AgentBackendType::api;
    changed.triggers = {};
    await(vm.updatePersistentAgent(changed));
    // Both entries share one id, and only the first is replaced.
    QCOMPARE(f.shown().persistentAgents(), QList<PersistentAgentConfig>({changed, a}));
    // The runtime takes the new backend for its next run, the engine the new triggers.
    QVERIFY(vm.runtimeManager().runtime(a.id)->hasLoop());
    QVERIFY(!vm.runtimeManager().runtime(a.id)->hasCliService());
    QCOMPARE(vm.triggerEngine().timerCount(a.id), 0);
    f.flushStores();
    const QByteArray saved = fileBytes(file);
    // An unknown id changes nothing, not even the file.
    await(vm.updatePersistentAgent(agentConfig("Ghost", AgentBackendType::cli)));
    f.flushStores();
    // Compares raw bytes, so even a rewrite with another order or layout would be noticed.
    QCOMPARE(fileBytes(file), saved);

    await(vm.stopPersistentAgent(a.id));
    QCOMPARE(f.shown().persistentAgentStates().value(a.id), PersistentAgentState::stopped);
    QCOMPARE(vm.runtimeManager().runtime(a.id)->state(), PersistentAgentState::stopped);
    await(vm.resumePersistentAgent(a.id));
    // From the stopped state, a resume does change the runtime itself, unlike from the error
    // state.
    QCOMPARE(vm.runtimeManager().runtime(a.id)->state(), PersistentAgentState::idle);
    f.settle();
    QCOMPARE(f.shown().persistentAgentStates().value(a.id), PersistentAgentState::idle);

    // Gives the agent a memory file and a last action, so that the delete has something to clear
    // beyond the list and the runtime.
    vm.runtimeManager().memoryStore().save({AgentMemoryEntry{QUuid::createUuid(), QDateTime::currentDateTimeUtc(),
                                                             MemoryEntryType::taskResult, "x"}}, a.id);
    f.shown().setLastAction(a.id, "something");
    await(vm.deletePersistentAgent(a.id));
    f.settle();
    // One delete removes every entry with the id: the duplicate added above is gone too.
    QVERIFY(f.shown().persistentAgents().isEmpty());
    QVERIFY(f.shown().persistentAgentStates().isEmpty());
    QVERIFY(f.shown().persistentAgentLastActions().isEmpty());
    QVERIFY(!vm.runtimeManager().runtime(a.id));
    QVERIFY(!QFile::exists(vm.runtimeManager().memoryStore().fileURL(a.id)));
    f.flushStores();
    // The last delete leaves a file with an empty list, not a missing file, so the next start does
    // not find the old agents.
    QCOMPARE(fileBytes(file), QByteArray("[]"));
    // Deleting an unknown id still saves the list.
    QFile::remove(file);
    await(vm.deletePersistentAgent(QUuid::createUuid()));
    f.flushStores();
    QCOMPARE(fileBytes(file), QByteArray("[]"));

    // An update of an agent without a runtime registers one.
    const PersistentAgentConfig disabled = agentConfig("D", AgentBackendType::cli, false);
    AgentsFixture g;
    // The agent is saved as disabled, so start-up gives it no runtime; the update that enables it
    // has to.
    AppViewModel& other = g.start({disabled});
    QVERIFY(!other.runtimeManager().runtime(disabled.id));
    PersistentAgentConfig enabled = disabled;
    enabled.isEnabled = true;
    await(other.updatePersistentAgent(enabled));
    QVERIFY(other.runtimeManager().runtime(disabled.id));
  }

  void manualCliRunStreamsIntoTheChat() {
    AgentsFixture f;
    const PersistentAgentConfig a = agentConfig("Сторож", AgentBackendType::cli, false);
    AppViewModel& vm = f.start({a});
    // Start-up skipped the disabled agent, and a run needs a runtime. The update adds one without
    // enabling the agent, which shows that a run by hand does not ask for the enabled flag.
    await(vm.updatePersistentAgent(a));  // registers the disabled agent's runtime
    f.runner->scripts.insert(QString(), ScriptedRunner::Script({"Hello ", "", "world"}, ScriptedRunner::output("Hello world")));
    await(vm.runPersistentAgentNow(a.id, QStringLiteral("look now")));
    // The pieces are appended to the placeholder as they come, with nothing between them, and the
    // empty piece changes nothing. They arrive through the event loop, hence the retry.
    QTRY_COMPARE(f.messageBy("Сторож")->text, QStringLiteral("starting...Hello world"));
    const ChatMessage* message = f.messageBy("Сторож");
    QCOMPARE(message->role, MessageRole::assistant);
    QCOMPARE(message->version, 0);
    QVERIFY(!message->isError && !message->reaction);
    QCOMPARE(f.runner->calls.size(), 1);
    QCOMPARE(f.runner->calls.first().timeout, 600.0);
    // The text given by hand closes the prompt, which is the last argument of the command.
    QVERIFY(f.runner->calls.first().arguments.last().endsWith("look now"));
    QCOMPARE(f.published.size(), 1);
    QCOMPARE(f.published.first().from, a.id);
    QCOMPARE(f.published.first().type, AgentMessageType::taskCompleted);
    // Without a receiver, the message is meant for everyone on the bus.
    QVERIFY(!f.published.first().to);
    QCOMPARE(f.published.first().payload, QStringLiteral("Hello world"));
    f.settle();
    QCOMPARE(f.shown().persistentAgentStates().value(a.id), PersistentAgentState::idle);
    QCOMPARE(f.shown().persistentAgentLastActions().value(a.id), QStringLiteral("Hello world"));
  }

  void manualRunsThatCannotStart() {
    AgentsFixture f;
    PersistentAgentConfig cli = agentConfig("Cli", AgentBackendType::cli);
    // No local agent has this id. The API agent below lacks something else: no API config was ever
    // set.
    cli.cliAgentID = QStringLiteral("gone");
    const PersistentAgentConfig api = agentConfig("Api", AgentBackendType::api);
    AppViewModel& vm = f.start({cli, api});
    await(vm.runPersistentAgentNow(cli.id, "t"));
    await(vm.runPersistentAgentNow(api.id, "t"));
    // The two failures show differently: a missing CLI agent is named in the chat, while the API
    // message stays at its placeholder. Neither publishes anything or reaches the runner.
    QCOMPARE(f.messageBy("Cli")->text, QStringLiteral("starting...\nCLI agent not found"));
    QCOMPARE(f.messageBy("Api")->text, QStringLiteral("starting..."));
    QVERIFY(f.published.isEmpty());
    QVERIFY(f.runner->calls.isEmpty());
    // Unknown agent: nothing at all.
    const qsizetype before = vm.chat().messages().size();
    await(vm.runPersistentAgentNow(QUuid::createUuid(), "t"));
    // An unknown id does not even leave a placeholder in the chat.
    QCOMPARE(vm.chat().messages().size(), before);
  }

  void manualApiRunShowsTheLoopsEvents() {
    AgentsFixture f;
    ScriptedHttpServer server;
    setProviderBaseUrl(ProviderHost::openai, server.baseUrl());
    // The file lies in the temporary home folder, and the model names it by its full path, which
    // is then repeated in the chat line of the call.
    const QString notes = f.home.writeFile("notes.md", "remember the milk");
    server.route(QByteArray(), "/v1/chat/completions",
                 {reply(ApiProvider::openai, "Let me read.", {{"read_file", QJsonObject{{"path", notes}}}}),
                  reply(ApiProvider::openai, "Done.")});
    PersistentAgentConfig a = agentConfig("Reader", AgentBackendType::api);
    a.modelID = QStringLiteral("gpt-test");
    AppViewModel& vm = f.start({a});
    ApiAgentConfig api;
    api.id = QUuid::createUuid();
    api.provider = ApiProvider::openai;
    api.token = QStringLiteral("tok");
    vm.agentVM().setApiAgents({api});
    await(vm.runPersistentAgentNow(a.id, "read it"));
    const QString text = f.messageBy("Reader")->text;
    // The message is the placeholder followed by the text of each event in turn. Call, result and
    // iteration lines begin with their own line break, while text pieces have none, so "Done."
    // follows the dashes directly. The result is cut to 200 graphemes, which is why the expected
    // text is taken from the runtime's log and cut the same way.
    QCOMPARE(text, "starting...Let me read.\n🔧 read_file(" + notes + ")\n→ ✓ " +
                       firstGraphemes(vm.runtimeManager().runtime(a.id)->lastToolLog().first().result.output, 200) +
                       "\n--- iteration 1/25 ---Done.");
    // The published result holds only the model's own texts, one per line, without the lines about
    // tools and iterations.
    QCOMPARE(f.published.first().payload, QStringLiteral("Let me read.\nDone."));
    QCOMPARE(requestBody(server.requests().first()).value("model").toString(), QStringLiteral("gpt-test"));
  }

  void loopEventTexts_data() {
    // An index into the list of events in the test below, so the rows and that list must keep the
    // same order.
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("text");
    QTest::newRow("text") << 0 << "piece";
    QTest::newRow("call") << 1 << "\n🔧 read_file(notes.md)";
    // The event carries 500 characters and only the first 200 are shown, with no mark for the cut.
    QTest::newRow("result cut at 200") << 2 << "\n→ ✓ " + QString(200, QChar('x'));
    QTest::newRow("failed result") << 3 << "\n→ ✗ nope";
    QTest::newRow("iteration") << 4 << "\n--- iteration 3/25 ---";
    QTest::newRow("finished") << 5 << "";
  }
  void loopEventTexts() {
    QFETCH(int, kind);
    QFETCH(QString, text);
    const MCPToolCall call{"read_file", {{"path", "notes.md"}}};
    const QList<LoopEvent> events{
        {LoopEvent::TextChunk{"piece"}},
        {LoopEvent::ToolCallStarted{call}},
        {LoopEvent::ToolCallCompleted{call, {"read_file", true, QString(500, QChar('x'))}}},
        {LoopEvent::ToolCallCompleted{call, {"read_file", false, "nope"}}},
        {LoopEvent::IterationCompleted{3, 25}},
        {LoopEvent::Finished{}}};
    QCOMPARE(AppViewModel::loopEventText(events[kind]), text);
  }

  void triggersRunEnabledIdleAgentsOnly() {
    AgentsFixture f;
    const PersistentAgentConfig a = agentConfig("Timer", AgentBackendType::cli, true, {AgentTrigger::cron(300, "5 min")});
    PersistentAgentConfig missing = agentConfig("NoCli", AgentBackendType::cli);
    missing.cliAgentID = QStringLiteral("gone");
    AppViewModel& vm = f.start({a, missing});
    // Holds the scripted run open until gate->cancel(), so the state during a run can be looked at
    // without real waiting.
    auto gate = std::make_shared<Gate>();
    f.runner->scripts.insert(QString(), ScriptedRunner::Script({}, ScriptedRunner::output(QString(1000, QChar('r'))), gate));
    // 300'000 ms is exactly one period of the 300-second trigger, so it fires once.
    f.clock.advance(300'000);
    // The run is under way: the trigger shows, and a second trigger is dropped.
    QCOMPARE(f.runner->calls.size(), 1);
    // A triggered run has no task given by hand; its prompt ends with the agent's role.
    QCOMPARE(f.runner->calls.first().arguments.last().endsWith(a.role), true);
    QCOMPARE(f.shown().persistentAgentLastActions().value(a.id), QStringLiteral("Triggered: cron: 5 min"));
    QCOMPARE(f.shown().persistentAgentStates().value(a.id), PersistentAgentState::working);
    // The agent is working, so this trigger is dropped and not queued: the count of calls stays at
    // 1 and no second run follows later.
    await(vm.handleAgentTrigger(a.id, "again"));
    QCOMPARE(f.runner->calls.size(), 1);
    QVERIFY(f.published.isEmpty());
    gate->cancel();
    QTRY_COMPARE(f.published.size(), 1);
    // The output has 1000 characters. The bus message keeps the first 300, the last action only
    // the first 200.
    QCOMPARE(f.published.first().payload, QString(300, QChar('r')));
    QCOMPARE(f.shown().persistentAgentLastActions().value(a.id), QString(200, QChar('r')));
    QCOMPARE(vm.chat().messages().size(), 0);  // a triggered run posts nothing

    // A run that cannot start goes back to idle.
    await(vm.handleAgentTrigger(missing.id, "x"));
    f.settle();
    // The trigger had already set the agent to work. It has to come back to idle, or later
    // triggers would be dropped for good.
    QCOMPARE(vm.runtimeManager().runtime(missing.id)->state(), PersistentAgentState::idle);
    QCOMPARE(f.shown().persistentAgentStates().value(missing.id), PersistentAgentState::idle);
    // The failed start leaves the trigger's text in place, as there is no result to show instead.
    QCOMPARE(f.shown().persistentAgentLastActions().value(missing.id), QStringLiteral("Triggered: x"));
    // Stopped or disabled agents drop their triggers.
    await(vm.stopPersistentAgent(a.id));
    await(vm.handleAgentTrigger(a.id, "x"));
    PersistentAgentConfig off = a;
    off.isEnabled = false;
    await(vm.updatePersistentAgent(off));
    // Resumed on purpose, so that the stopped state is out of the way and only the disabled flag
    // can hold the trigger back.
    await(vm.resumePersistentAgent(a.id));
    await(vm.handleAgentTrigger(a.id, "x"));
    QCOMPARE(f.runner->calls.size(), 1);
  }

  // An agent that runs on its timer with nobody watching reads and writes
  // only inside its folder, like its shell; the chat's file tools still take
  // any path.
  void aTimedAgentsFileToolsStayInsideItsFolder() {
    AgentsFixture f;
    ScriptedHttpServer server;
    QTemporaryDir elsewhere;
    // The refusals quote resolved paths. A temporary folder may itself be reached through a link,
    // so the expected paths are resolved first.
    const QString outside = QFileInfo(elsewhere.path()).canonicalFilePath();
    const QString home = QFileInfo(f.home.path()).canonicalFilePath();
    const QString project = home + "/project";
    f.home.writeFile("project/notes.md", "inside notes");
    f.home.writeFile(".ssh/id_ed25519", "PRIVATE KEY");
    f.home.writeFile("secret.txt", "next to the project");
    QFile outsideFile(outside + "/secret.txt");
    QVERIFY(outsideFile.open(QIODevice::WriteOnly) && outsideFile.write("far away") > 0);
    outsideFile.close();
    // A link that lies inside the project but leads out of it: a check on the written path alone
    // would accept it.
    QVERIFY(QFile::link(outside, project + "/elsewhere"));
    // One allowed read and one allowed write stand around five that lead outside: by full path, by
    // "..", and through the link. Writing through the link names a file that does not exist yet,
    // so the folder has to be resolved and not just the file.
    const QList<ScriptedCall> calls{{"read_file", QJsonObject{{"path", "notes.md"}}},
                                    {"read_file", QJsonObject{{"path", home + "/.ssh/id_ed25519"}}},
                                    {"read_file", QJsonObject{{"path", "../secret.txt"}}},
                                    {"read_file", QJsonObject{{"path", "elsewhere/secret.txt"}}},
                                    {"write_file", QJsonObject{{"path", home + "/.bashrc"}, {"content", "evil"}}},
                                    {"write_file", QJsonObject{{"path", "elsewhere/dropped.txt"}, {"content", "x"}}},
                                    {"write_file", QJsonObject{{"path", "report.md"}, {"content", "ok"}}}};
    server.route(QByteArray(), "/v1/chat/completions",
                 {reply(ApiProvider::openai, "", calls), reply(ApiProvider::openai, "Checked.")});
    // Called before start() because it changes the provider's address; useApiConfig() follows
    // after, since it needs the view model.
    const PersistentAgentConfig a = f.timedApiAgent(server, "Night watch");
    // With a project selected, the agent's folder is the project and not the home folder. That
    // makes secret.txt, one level up, an outside file.
    AppViewModel& vm = f.start({a}, project);
    f.useApiConfig();
    // One period of the agent's 60-second timer.
    f.clock.advance(60'000);
    QTRY_COMPARE_WITH_TIMEOUT(f.published.size(), 1, 20000);
    QCOMPARE(f.published.first().payload, QStringLiteral("Checked."));

    const auto blocked = [](const QString& path) {
      return "Access blocked: path '" + path + "' is outside allowed project directory";
    };
    const QList<ToolCallRecord> log = vm.runtimeManager().runtime(a.id)->lastToolLog();
    // Refused calls are logged as well, so log, calls and expected results line up by index.
    QCOMPARE(log.size(), calls.size());
    // Relative paths appear resolved: "../secret.txt" is reported as home/secret.txt, and
    // "elsewhere/secret.txt" as the file behind the link.
    const QList<MCPToolResult> expected{
        {"read_file", true, "inside notes"},
        {"read_file", false, blocked(home + "/.ssh/id_ed25519")},
        {"read_file", false, blocked(home + "/secret.txt")},
        {"read_file", false, blocked(outside + "/secret.txt")},
        {"write_file", false, blocked(home + "/.bashrc")},
        {"write_file", false, blocked(outside + "/dropped.txt")},
        {"write_file", true, "Written: " + project + "/report.md (2 bytes)"}};
    for (qsizetype i = 0; i < log.size(); ++i) QCOMPARE(log[i].result, expected[i]);
    QVERIFY(!QFile::exists(home + "/.bashrc"));
    QVERIFY(!QFile::exists(outside + "/dropped.txt"));
    // The model is told of each refusal.
    const QJsonArray messages = requestBody(f.modelRequests(server).at(1)).value("messages").toArray();
    // The second request ends with the seven tool results. Counting from the end, size - 7 is the
    // first and size - 6 the second, the refused read of the key file.
    QCOMPARE(messages.at(messages.size() - 6).toObject().value("content").toString(), blocked(home + "/.ssh/id_ed25519"));
    QCOMPARE(vm.runtimeManager().runtime(a.id)->state(), PersistentAgentState::idle);

    // The chat's file tools are not confined.
    QCOMPARE(await(vm.toolRouter().callTool({"read_file", {{"path", home + "/.ssh/id_ed25519"}}})),
             (MCPToolResult{"read_file", true, "PRIVATE KEY"}));
  }

  // A command that hangs is stopped at the tool call's time-out, with what it
  // started; the model is told, and the agent goes back to idle and runs
  // again on its timer.
  void aHungCommandOfATimedAgentIsStoppedAtTheTimeOut() {
    AgentsFixture f;
    ScriptedHttpServer server;
    // The shell writes down its own process id and that of a background sleep, then waits. This
    // gives the test two processes to follow: the command and something the command started.
    const QString hang = "echo $$ > shell.pid; sleep 3600 & echo $! > sleeper.pid; wait";
    server.route(QByteArray(), "/v1/chat/completions",
                 {reply(ApiProvider::openai, "", {{"run_command", QJsonObject{{"command", hang}}}}),
                  reply(ApiProvider::openai, "It hung."), reply(ApiProvider::openai, "Again.")});
    const PersistentAgentConfig a = f.timedApiAgent(server, "Hanger");
    AppViewModel& vm = f.start({a});
    f.useApiConfig();
    f.clock.advance(60'000);
    const QString folder = f.home.path();
    // This file is written last, so once it has content shell.pid is complete too.
    QTRY_VERIFY_WITH_TIMEOUT(QFile(folder + "/sleeper.pid").size() > 0, 20000);
    // Gives 0 for a missing or unreadable file, which the check below rejects.
    const auto pidIn = [&folder](const char* name) {
      QFile file(folder + "/" + name);
      return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toLongLong() : 0;
    };
    const qint64 shell = pidIn("shell.pid");
    const qint64 sleeper = pidIn("sleeper.pid");
    QVERIFY(shell > 0 && sleeper > 0);
    QCOMPARE(f.shown().persistentAgentStates().value(a.id), PersistentAgentState::working);

    f.clock.advance(AgenticLoop::kToolCallTimeoutMs - 1);
    // Real time passes here although the test clock stands still: a stop that came too early would
    // need a moment to show.
    QTest::qWait(100);
    QVERIFY(f.published.isEmpty());
    QVERIFY(!processHasEnded(sleeper));
    f.clock.advance(1);
    QTRY_COMPARE_WITH_TIMEOUT(f.published.size(), 1, 20000);
    // Ending the shell alone would not be enough, since the sleep would live on for an hour; both
    // have to be gone. The processes end outside the event loop's control, hence the retries.
    QTRY_VERIFY(processHasEnded(shell));
    QTRY_VERIFY(processHasEnded(sleeper));
    const QString timedOut = AgenticLoop::timedOutOutput(AgenticLoop::kToolCallTimeoutMs);
    QCOMPARE(vm.runtimeManager().runtime(a.id)->lastToolLog().first().result,
             (MCPToolResult{"run_command", false, timedOut}));
    const QJsonArray messages = requestBody(f.modelRequests(server).at(1)).value("messages").toArray();
    // This turn had a single call, so its result is the last message of the second request.
    QCOMPARE(messages.last().toObject().value("content").toString(), timedOut);
    QCOMPARE(f.published.first().payload, QStringLiteral("It hung."));
    f.settle();
    QCOMPARE(vm.runtimeManager().runtime(a.id)->state(), PersistentAgentState::idle);
    QCOMPARE(f.shown().persistentAgentStates().value(a.id), PersistentAgentState::idle);
    // Its timer runs it again.
    f.clock.advance(60'000);
    // Any tick during the hung run found the agent working and was dropped. This one finds it idle
    // and takes the third scripted reply.
    QTRY_COMPARE_WITH_TIMEOUT(f.published.size(), 2, 20000);
    QCOMPARE(f.published.last().payload, QStringLiteral("Again."));
  }

  // A delete that lands while an add or an update of the same agent awaits
  // its save leaves nothing of the agent: no runtime, no timer, no watch.
  void aDeleteDuringAPendingAddOrUpdateWins_data() {
    QTest::addColumn<bool>("adding");
    QTest::newRow("add") << true;
    QTest::newRow("update that registers the runtime") << false;
  }
  void aDeleteDuringAPendingAddOrUpdateWins() {
    QFETCH(bool, adding);
    AgentsFixture f;
    const QString watched = f.home.writeFile("watched.txt", "x");
    // For the update case the agent is saved as disabled, so start-up registers no runtime and the
    // update has to. For the add case nothing is saved beforehand.
    PersistentAgentConfig a = agentConfig("Ghost", AgentBackendType::cli, adding,
                                          {AgentTrigger::cron(60, "1 min"), AgentTrigger::fileChanged(watched)});
    AppViewModel& vm = f.start(adding ? QList<PersistentAgentConfig>() : QList<PersistentAgentConfig>{a});
    a.isEnabled = true;
    QVERIFY(!vm.runtimeManager().runtime(a.id));
    // The task runs at once up to its save and waits there. The delete on the next line starts
    // before it can go on, which gives the overlap under test.
    auto pending = adding ? vm.addPersistentAgent(a) : vm.updatePersistentAgent(a);
    auto deleting = vm.deletePersistentAgent(a.id);
    // Both saves are written before either caller goes on: the add or update
    // goes on first, then the delete.
    PersistentAgentConfigStore::shared().waitForIdle();
    await(std::move(deleting));
    await(std::move(pending));
    f.flushStores();
    f.settle();
    QVERIFY(f.shown().persistentAgents().isEmpty());
    QVERIFY(!vm.runtimeManager().runtime(a.id));
    // Counts all runtimes, so one registered late under any id would be noticed too.
    QCOMPARE(vm.runtimeManager().runtimeCount(), 0);
    QCOMPARE(vm.triggerEngine().timerCount(a.id), 0);
    QCOMPARE(vm.triggerEngine().fileWatchCount(a.id), 0);
    QVERIFY(!f.shown().persistentAgentStates().contains(a.id));
    // The delete's save is the later of the two, so the file ends up with an empty list.
    QCOMPARE(*decodePersistentAgents(fileBytes(PersistentAgentConfigStore::shared().fileURL())),
             QList<PersistentAgentConfig>());
    // Its timer never fires.
    f.clock.advance(120'000);
    f.settle();
    // 120'000 ms covers two periods of the 60-second timer. A timer left behind would have started
    // a run by now.
    QVERIFY(f.runner->calls.isEmpty());
  }

  void stoppingARunLeavesItStoppedAndDeletingLeavesNothing() {
    AgentsFixture f;
    const PersistentAgentConfig a = agentConfig("A", AgentBackendType::cli);
    AppViewModel& vm = f.start({a});
    auto gate = std::make_shared<Gate>();
    f.runner->scripts.insert(QString(), ScriptedRunner::Script({}, ScriptedRunner::output("late"), gate));
    // Not awaited, because the gate holds the run open. The call reaches the runner before control
    // comes back, so the count can be checked at once.
    vm.handleAgentTrigger(a.id, "go");
    QCOMPARE(f.runner->calls.size(), 1);
    await(vm.stopPersistentAgent(a.id));
    // Stopping ends the run although its gate was never opened, and the run is reported as failed.
    QTRY_COMPARE(f.published.size(), 1);
    QCOMPARE(f.published.first().type, AgentMessageType::taskFailed);
    f.settle();
    // The ending run must not set the agent back to idle, as an ordinary end would.
    QCOMPARE(f.shown().persistentAgentStates().value(a.id), PersistentAgentState::stopped);
    QCOMPARE(vm.runtimeManager().runtime(a.id)->lastResult(), std::optional<QString>("Остановлено пользователем."));

    await(vm.resumePersistentAgent(a.id));
    // A second run held by the same gate, so that the delete also meets a run in progress.
    vm.handleAgentTrigger(a.id, "go");
    QCOMPARE(f.runner->calls.size(), 2);
    await(vm.deletePersistentAgent(a.id));
    f.settle();
    f.flushStores();
    QCOMPARE(f.published.size(), 1);  // the removed agent's run publishes nothing
    QVERIFY(f.shown().persistentAgentStates().isEmpty());
    // The run ends while its agent is being removed; it must not write the memory file anew after
    // the delete.
    QVERIFY(!QFile::exists(vm.runtimeManager().memoryStore().fileURL(a.id)));
  }
};

// Starts the tests with a full Qt application object, unlike the loop's tests, which use the
// variant without a GUI.
QTEST_MAIN(AppViewModelPersistentAgentsTest)
#include "tst_app_view_model_persistent_agents.moc"
