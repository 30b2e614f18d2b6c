#pragma once
// A view model for team-flow and debate runs: the road fixture's scripted
// runner (answers by command name, on the manual clock) with a queue of
// outcomes per command, and helpers that build a flow and run it.
#include "base/ids.h"
#include "orchestration/reply_worker.h"
#include "orchestration/road_fixture.h"
#include "support/fake_tools.h"

#include <QHash>
#include <QList>

namespace korvantis::test {

// Turns the event loop and moves the clock on in steps until `done` holds.
// The end of a run is worked out on the reply worker's thread in real time:
// each step lets those jobs finish and hands their results back before the
// clock moves on, as it would in a moment. The worker counts a job as done
// just before its future finishes, so busy() alone can miss a result that is
// still on its way; waiting for the pool itself cannot.
inline bool runOnClock(ManualClock& clock, const std::function<bool()>& done, qint64 step = 20,
                 int rounds = 4000) {
  for (int i = 0; i < rounds; ++i) {
    if (done()) return true;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    do {
      replyWorker().waitForIdle();
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    } while (replyWorker().busy());
    clock.advance(step);
  }
  return done();
}

// Takes the next script of a command's queue for each of its runs; the
// fixed script of ScriptedRunner once the queue is empty.
class SequencedRunner : public ScriptedRunner {
 public:
  QHash<QString, QList<Script>> sequences;

  QCoro::Task<ProcessRunOutcome> runStreaming(QString command, QStringList arguments,
                                              double timeout, ProcessOutputHandler onOutput,
                                              CancelToken cancel) override {
    const QString name = command.section(QLatin1Char('/'), -1);
    QList<Script>& queue = sequences[name];
    if (!queue.isEmpty()) scripts[name] = queue.takeFirst();
    return ScriptedRunner::runStreaming(command, arguments, timeout, onOutput, cancel);
  }

  // The last argument (the prompt) of each run of a command, in order.
  QStringList promptsOf(const QString& name) const {
    QStringList list;
    for (const Call& call : calls)
      if (call.command.section(QLatin1Char('/'), -1) == name) list << call.arguments.value(call.arguments.size() - 1);
    return list;
  }
};

// Commands of the names the flows' agents are given, first on the search
// path: an agent whose command is not there is not installed. (The scripted
// runner answers for them; these never run.)
inline std::unique_ptr<FakeTools> installedAgentCommands() {
  auto tools = std::make_unique<FakeTools>();
  for (const char* name : {"a", "b", "c", "d", "e", "claude", "codex"}) tools->add(QString::fromLatin1(name), "exit 0\n");
  return tools;
}

struct TeamFlowFixture : ViewModelFixture {
  std::unique_ptr<FakeTools> commands = installedAgentCommands();
  std::shared_ptr<SequencedRunner> runner = std::make_shared<SequencedRunner>();
  std::shared_ptr<ScriptedRunner> qaRunner = std::make_shared<ScriptedRunner>();

  explicit TeamFlowFixture(const QList<ApiAgentConfig>& apiAgents = {}) {
    if (!apiAgents.isEmpty()) ApiAgentStore::saveNow(apiAgents);
    make(false, [this](ServiceProvider& services) {
      services.commandService = std::make_unique<AgentCommandService>(runner);
      services.qaRunner = qaRunner;
    });
    vm->setAppLanguage(AppLanguage::en);
    // The stored prompts are loaded before a test sets its own.
    settle();
    vm->promptStore().waitForIdle();
    settle();
    if (!apiAgents.isEmpty()) QTRY_COMPARE(vm->agentVM().apiAgents().size(), apiAgents.size());
  }

  static LocalAgent agent(const QString& name, bool enabled = true) {
    return RoadFixture::agent(name, {}, enabled);
  }

  static TeamFlowNode node(const TeamFlowAgent& agent, TeamFlowNodeRole role, qint64 timeout = 120) {
    TeamFlowNode n;
    n.id = newUuid();
    n.agent = agent;
    n.role = role;
    n.timeoutSeconds = timeout;
    return n;
  }
  static TeamFlowNode node(const LocalAgent& agent, TeamFlowNodeRole role, qint64 timeout = 120) {
    return node(TeamFlowAgent::local(agent), role, timeout);
  }

  // Stores the nodes as a chain in list order, the first one the start.
  void chain(const QList<TeamFlowNode>& nodes) {
    TeamFlowManager& flow = vm->teamFlowManager();
    flow.setTeamFlowNodes(nodes);
    QList<TeamFlowEdge> edges;
    for (qsizetype i = 0; i + 1 < nodes.size(); ++i)
      edges << TeamFlowEdge{newUuid(), nodes.at(i).id, nodes.at(i + 1).id};
    flow.setTeamFlowEdges(edges);
    flow.setTeamFlowStartNodeID(nodes.isEmpty() ? std::nullopt : std::optional(nodes.first().id));
  }

  // Starts a run (without a send) and returns the flag it sets at its end.
  std::shared_ptr<bool> startRun(const QString& task, const QList<AttachedFile>& files = {}) {
    auto done = std::make_shared<bool>(false);
    runDetached(vm.get(), task, files, done);
    return done;
  }
  bool runUntilDone(const std::shared_ptr<bool>& done) {
    return runUntil(clock, [&] { return *done; });
  }

  // Sends the draft through the composer's road, as the user would.
  void send(const QString& text) {
    vm->chat().setDraftTask(text);
    vm->sendTask();
  }

  QStringList texts() const {
    QStringList list;
    for (const ChatMessage& m : vm->chat().messages()) list << m.author + QStringLiteral(": ") + m.text;
    return list;
  }
  QStringList textsBy(const QString& author) const {
    QStringList list;
    for (const ChatMessage& m : vm->chat().messages())
      if (m.author == author) list << m.text;
    return list;
  }

 private:
  static QCoro::Task<> runDetached(AppViewModel* vm, QString task, QList<AttachedFile> files,
                                   std::shared_ptr<bool> done) {
    co_await vm->runTeamFlow(task, task, files);
    *done = true;
  }
};

}  // namespace korvantis::test
