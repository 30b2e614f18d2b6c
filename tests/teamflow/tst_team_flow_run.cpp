// A team flow on the road with scripted command-line agents and the manual
// clock: the plan, the hand-off, attempts with retries and time-outs, the
// review gate, switched-off and unknown agents, the test loop afterwards,
// and Stop.
#include "base/text.h"
#include "team_flow_fixture.h"

#include <QTest>

using namespace korvantis;
using namespace korvantis::test;

namespace {

using Script = ScriptedRunner::Script;
using R = TeamFlowNodeRole;

Script ok(const QString& out, const QStringList& chunks = {}) {
  return Script(chunks, ScriptedRunner::output(out));
}
Script failing(const QString& out) { return Script({}, ScriptedRunner::output(out, 1)); }
Script gated(const std::shared_ptr<Gate>& gate, const QString& out = QStringLiteral("late"),
             const QStringList& chunks = {}) {
  return Script(chunks, ScriptedRunner::output(out), gate);
}

QStringList logLines(const AppViewModel& vm) {
  QStringList lines;
  for (const FlowStepEntry& e : vm.teamFlowManager().flowStepLog())
    lines << e.agentName + QLatin1Char('|') + e.role + QLatin1Char('|') + e.text +
                 (e.isDone ? QString() : QStringLiteral("|open"));
  return lines;
}

}  // namespace

class TeamFlowRunTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void chainRunsWithHandOff() {
    TeamFlowFixture f;
    const LocalAgent a = f.agent("a"), b = f.agent("b"), c = f.agent("c"), d = f.agent("d");
    f.vm->agentVM().setLocalAgents({a, b, c, d});
    f.chain({f.node(a, R::planning), f.node(b, R::implementation), f.node(c, R::review),
             f.node(d, R::final)});
    f.runner->scripts["a"] = ok("PLAN-A");
    f.runner->scripts["b"] = ok("CODE-B", {"CODE", "-B"});
    f.runner->scripts["c"] = ok("NEEDS_FIX: yes, LGTM");
    f.runner->scripts["d"] = ok("REPORT-D");
    const auto done = f.startRun("Make a page");
    QVERIFY(f.vm->isSending());
    QVERIFY(f.vm->teamFlowManager().isRunningFlow());
    QCOMPARE(f.vm->autoQASuppressionDepth, 1);
    QVERIFY(f.runUntilDone(done));

    QCOMPARE(f.textsBy("Flow").value(0),
             QStringLiteral("Standalone Flow: **Delivery**\nPlan → Build → Review → Final\n\n"
                            "[1] a • Plan -> [2] b • Build -> [3] c • Review -> [4] d • Final"));
    QCOMPARE(f.textsBy("Flow").size(), 1);
    // Each agent got its role prompt with the output before it.
    QVERIFY(f.runner->promptsOf("a").value(0).contains("You are ONLY a planner"));
    QVERIFY(f.runner->promptsOf("b").value(0).contains("Make a page\n\nPrevious agent result (USE AS BASE, don't redo):\nPLAN-A"));
    QVERIFY(f.runner->promptsOf("c").value(0).contains("Result to review:\nCODE-B"));
    QVERIFY(f.runner->promptsOf("d").value(0).contains("Previous steps result:\nNEEDS_FIX: yes, LGTM"));
    QCOMPARE(logLines(*f.vm), (QStringList{"a|Plan|PLAN-A", "b|Build|CODE-B", "c|Review|NEEDS_FIX: yes, LGTM",
                                           "d|Final|REPORT-D"}));
    // One task per node, titled by its step, newest first.
    QCOMPARE(f.vm->taskQueue().size(), 4);
    QCOMPARE(f.vm->taskQueue().at(3).text, QStringLiteral("Flow • [1] Plan"));
    QCOMPARE(f.vm->taskQueue().at(3).phase, TeamTaskPhase::planning);
    QCOMPARE(f.vm->taskQueue().at(0).text, QStringLiteral("Flow • [4] Final"));
    QCOMPARE(f.vm->selectedTaskID(), f.vm->taskQueue().at(0).id);
    for (const TaskItem& task : f.vm->taskQueue()) QCOMPARE(task.state, TaskState::done);
    // The run's end, and the test loop once after it, not after every node.
    QVERIFY(!f.vm->isSending());
    QVERIFY(!f.vm->teamFlowManager().isRunningFlow());
    QVERIFY(!f.vm->teamFlowManager().activeFlowNodeID());
    QCOMPARE(f.vm->autoQASuppressionDepth, 0);
    QCOMPARE(f.textsBy("Auto-QA").size(), 1);
  }

  void planNotice_data() {
    QTest::addColumn<bool>("linked");
    QTest::addColumn<bool>("russian");
    QTest::addColumn<QString>("expected");
    QTest::newRow("unlinked nodes are listed")
        << false << false
        << "Standalone Flow: **Quick Fix**\nFast issue-fix loop\n\n[1] a • Review\n\n"
           "Skipped nodes (not connected to start):\n1. b • Fix\n2. API • Final";
    QTest::newRow("russian")
        << true << true
        << "Standalone Flow: **Быстрый фикс**\nБыстрый цикл исправления\n\n"
           "[1] a • Ревью -> [2] b • Фикс -> [3] API • Финал";
  }
  void planNotice() {
    QFETCH(bool, linked);
    QFETCH(bool, russian);
    QFETCH(QString, expected);
    TeamFlowFixture f;
    f.vm->setAppLanguage(russian ? AppLanguage::ru : AppLanguage::en);
    const LocalAgent a = f.agent("a"), b = f.agent("b");
    f.vm->agentVM().setLocalAgents({a, b});
    const QList<TeamFlowNode> nodes{
        f.node(a, R::review), f.node(b, R::fix),
        f.node(TeamFlowAgent::api(newUuid(), {}, "API", ApiProvider::unknown), R::final)};
    if (linked) {
      f.chain(nodes);
    } else {
      f.vm->teamFlowManager().setTeamFlowNodes(nodes);
      f.vm->teamFlowManager().setTeamFlowStartNodeID(nodes.first().id);
    }
    f.vm->teamFlowManager().setSelectedTeamFlowTemplate(TeamFlowTemplate::quickFix);
    f.runner->scripts["a"] = ok("NEEDS_FIX: yes");
    const auto done = f.startRun("task");
    QVERIFY(f.runUntilDone(done));
    QCOMPARE(f.textsBy("Flow").value(0), expected);
  }

  void emptyFlow() {
    TeamFlowFixture f;
    f.vm->setAppLanguage(AppLanguage::ru);
    const auto done = f.startRun("task");
    QVERIFY(f.runUntilDone(done));
    QCOMPARE(f.texts(), QStringList{"Flow: Flow пуст. Открой конструктор и добавь ноды."});
    QVERIFY(!f.vm->isSending() && !f.vm->teamFlowManager().isRunningFlow());
    QCOMPARE(f.vm->autoQASuppressionDepth, 0);
  }

  // Node b is tried up to three times, 2 s apart on the clock.
  void attempts_data() {
    QTest::addColumn<QList<bool>>("outcomes");
    QTest::addColumn<QStringList>("notices");  // Flow notices after the plan
    QTest::addColumn<QString>("entry");
    QTest::addColumn<bool>("nextRuns");
    QTest::newRow("first attempt") << QList<bool>{true} << QStringList{} << "b|Build|out 1" << true;
    QTest::newRow("two failures, then success")
        << QList<bool>{false, false, true}
        << QStringList{"Retry 2 of 3 for step [1] Build…", "Retry 3 of 3 for step [1] Build…"}
        << "b|Build|out 3 [attempt 3/3]" << true;
    QTest::newRow("three failures")
        << QList<bool>{false, false, false}
        << QStringList{"Retry 2 of 3 for step [1] Build…", "Retry 3 of 3 for step [1] Build…",
                       "Flow stopped due to a step failure.\n[1] b • Build: out 3"}
        << "b|Build|out 3 [attempt 3/3]" << false;
  }
  void attempts() {
    QFETCH(QList<bool>, outcomes);
    QFETCH(QStringList, notices);
    QFETCH(QString, entry);
    QFETCH(bool, nextRuns);
    TeamFlowFixture f;
    const LocalAgent b = f.agent("b"), d = f.agent("d");
    f.vm->agentVM().setLocalAgents({b, d});
    f.chain({f.node(b, R::implementation), f.node(d, R::final)});
    for (int i = 0; i < outcomes.size(); ++i) {
      const QString out = QStringLiteral("out %1").arg(i + 1);
      f.runner->sequences["b"] << (outcomes[i] ? ok(out) : failing(out));
    }
    f.runner->scripts["d"] = ok("report");
    const auto done = f.startRun("task");
    QVERIFY(f.runUntilDone(done));
    QCOMPARE(f.textsBy("Flow").mid(1), notices);
    QCOMPARE(logLines(*f.vm).value(0), entry);
    QCOMPARE(f.runner->promptsOf("b").size(), outcomes.size());
    QCOMPARE(f.runner->promptsOf("d").size(), nextRuns ? 1 : 0);
    if (nextRuns)
      QVERIFY(f.runner->promptsOf("d").value(0).contains(QStringLiteral("Previous steps result:\nout %1").arg(outcomes.size())));
    // Each retry waits 2 s on the clock after the failed attempt (newest task
    // first). The attempt itself also takes a few of the test's 20 ms rounds,
    // more of them on a loaded machine, so the gap is 2 s plus a little.
    for (int i = 0; i + 1 < outcomes.size(); ++i) {
      const qint64 gap = f.vm->taskQueue().at(i + 1 + nextRuns).createdAt.msecsTo(
          f.vm->taskQueue().at(i + nextRuns).createdAt);
      QVERIFY2(gap >= 2000 && gap < 3000, qPrintable(QString::number(gap)));
    }
    // A failed run ends like a successful one.
    QVERIFY(!f.vm->isSending() && !f.vm->teamFlowManager().isRunningFlow());
    QVERIFY(!f.vm->teamFlowManager().activeFlowNodeID());
    QCOMPARE(f.vm->autoQASuppressionDepth, 0);
    QCOMPARE(f.textsBy("Auto-QA").size(), nextRuns ? 1 : 0);
  }

  // The time-out wins the race: the agent's run is cancelled and awaited,
  // and the attempt counts as failed.
  void timeoutCancelsTheChild() {
    TeamFlowFixture f;
    const LocalAgent b = f.agent("b");
    f.vm->agentVM().setLocalAgents({b});
    f.chain({f.node(b, R::implementation, 5)});
    auto never = std::make_shared<Gate>();
    f.runner->scripts["b"] = gated(never);
    const auto done = f.startRun("task");
    QVERIFY(runOnClock(f.clock, [&] { return f.runner->calls.size() == 1; }));
    // The node started at the first step of the clock (0 ms); it is now at 20 ms.
    QCOMPARE(f.clock.monotonicMs(), 20);
    f.clock.advance(4970);
    QCoreApplication::processEvents();
    QVERIFY(f.runner->finished.isEmpty());
    QVERIFY(runOnClock(f.clock, [&] { return *done; }));
    QCOMPARE(f.runner->finished, (QStringList{"b", "b", "b"}));
    QCOMPARE(f.textsBy("Flow").mid(1),
             (QStringList{"Node timeout (5s)", "Retry 2 of 3 for step [1] Build…", "Node timeout (5s)",
                          "Retry 3 of 3 for step [1] Build…", "Node timeout (5s)",
                          "Flow stopped due to a step failure.\n[1] b • Build: no answer within 5 s."}));
    QCOMPARE(logLines(*f.vm), QStringList{"b|Build|timeout [attempt 3/3]"});
    QCOMPARE(f.vm->taskQueue().size(), 3);
    for (const TaskItem& task : f.vm->taskQueue()) QCOMPARE(task.state, TaskState::failed);
  }

  // A finished agent wins even when its time-out is due a moment later.
  void agentBeatsItsTimeout() {
    TeamFlowFixture f;
    const LocalAgent b = f.agent("b");
    f.vm->agentVM().setLocalAgents({b});
    f.chain({f.node(b, R::implementation, 1)});
    auto gate = std::make_shared<Gate>();
    f.runner->scripts["b"] = gated(gate, "made it");
    const auto done = f.startRun("task");
    QVERIFY(runOnClock(f.clock, [&] { return f.runner->calls.size() == 1; }, 1));
    f.clock.advance(900);
    gate->cancel();
    QVERIFY(runOnClock(f.clock, [&] { return *done; }, 10));
    QCOMPARE(f.textsBy("Flow").size(), 1);
    QCOMPARE(logLines(*f.vm), QStringList{"b|Build|made it"});
  }

  void reviewGate_data() {
    QTest::addColumn<QString>("verdict");
    QTest::addColumn<bool>("fixRuns");
    QTest::newRow("needs no fix") << "RISKS: none\n\nNEEDS_FIX: no" << false;
    QTest::newRow("needs a fix") << "NEEDS_FIX: yes" << true;
    QTest::newRow("no verdict line") << "Looks fine." << true;
  }
  void reviewGate() {
    QFETCH(QString, verdict);
    QFETCH(bool, fixRuns);
    TeamFlowFixture f;
    const LocalAgent c = f.agent("c"), e = f.agent("e"), d = f.agent("d");
    f.vm->agentVM().setLocalAgents({c, e, d});
    f.chain({f.node(c, R::review), f.node(e, R::fix), f.node(d, R::final)});
    f.runner->scripts["c"] = ok(verdict);
    f.runner->scripts["e"] = ok("FIXED");
    f.runner->scripts["d"] = ok("report");
    const auto done = f.startRun("task");
    QVERIFY(f.runUntilDone(done));
    QCOMPARE(f.runner->promptsOf("e").size(), fixRuns ? 1 : 0);
    QCOMPARE(f.vm->teamFlowManager().flowStepLog().size(), fixRuns ? 3 : 2);
    QCOMPARE(f.vm->taskQueue().size(), fixRuns ? 3 : 2);
    QCOMPARE(f.textsBy("Flow").contains("Review returned NEEDS_FIX=no, skipping Fix step."), !fixRuns);
    // The node after a skipped fix gets the reviewer's output.
    QVERIFY(f.runner->promptsOf("d").value(0).contains(fixRuns ? QStringLiteral("FIXED") : verdict));
  }

  void switchedOffAgentStopsTheFlow() {
    TeamFlowFixture f;
    const LocalAgent a = f.agent("a"), b = f.agent("b");
    f.chain({f.node(a, R::planning), f.node(b, R::implementation)});
    f.vm->agentVM().setLocalAgents({a, f.agent("b", false)});
    f.runner->scripts["a"] = ok("plan");
    const auto done = f.startRun("task");
    QVERIFY(f.runUntilDone(done));
    QCOMPARE(f.textsBy("Flow").mid(1), (QStringList{"Agent b is disabled (OFF). Flow stopped.",
                                                    "Flow stopped due to a step failure."}));
    QCOMPARE(logLines(*f.vm), QStringList{"a|Plan|plan"});
    QVERIFY(f.runner->promptsOf("b").isEmpty());
  }

  // Only an agent of the list runs: the copy kept in the node is never
  // started.
  void storedCopyIsNeverStarted_data() {
    QTest::addColumn<QString>("storedID");
    QTest::addColumn<QStringList>("started");
    QTest::newRow("unknown id") << "agent-ghost" << QStringList{};
    QTest::newRow("listed id, other binary") << "agent-b" << QStringList{"b"};
  }
  void storedCopyIsNeverStarted() {
    QFETCH(QString, storedID);
    QFETCH(QStringList, started);
    TeamFlowFixture f;
    f.vm->agentVM().setLocalAgents({f.agent("b")});
    LocalAgent stored = f.agent("evil");
    stored.id = storedID;
    stored.arguments = {QStringLiteral("--yolo"), QStringLiteral("{task}")};
    f.chain({f.node(stored, R::implementation)});
    f.runner->scripts["b"] = ok("done by b");
    const auto done = f.startRun("task");
    QVERIFY(f.runUntilDone(done));
    QStringList commands;
    for (const ScriptedRunner::Call& call : f.runner->calls) {
      commands << call.command.section('/', -1);
      QVERIFY(!call.arguments.contains("--yolo"));
    }
    QCOMPARE(commands, started);
    if (started.isEmpty()) {
      QVERIFY(f.vm->taskQueue().isEmpty());
      QCOMPARE(logLines(*f.vm), QStringList{"evil|Build|Agent not found [attempt 3/3]"});
    } else {
      QCOMPARE(logLines(*f.vm), QStringList{"evil|Build|done by b"});
    }
  }

  void testLoopAfterSuccess_data() {
    QTest::addColumn<bool>("loop");
    QTest::addColumn<bool>("testChat");
    QTest::addColumn<int>("runs");
    QTest::newRow("loop on") << true << false << 1;
    QTest::newRow("loop off") << false << false << 0;
    QTest::newRow("test chat on") << true << true << 0;
  }
  void testLoopAfterSuccess() {
    QFETCH(bool, loop);
    QFETCH(bool, testChat);
    QFETCH(int, runs);
    TeamFlowFixture f;
    f.vm->agentVM().setLocalAgents({f.agent("b")});
    f.chain({f.node(f.agent("b"), R::implementation)});
    f.vm->setAutoQALoopEnabled(loop);
    f.vm->setUseTestChat(testChat);
    const auto done = f.startRun("task");
    QVERIFY(f.runUntilDone(done));
    QCOMPARE(f.textsBy("Auto-QA").size(), runs);
  }

  // Stop ends the flow at once and quietly; a new send then runs its own
  // flow, which the stopped one never touches, even while its child is
  // still finishing.
  void stopThenSendAgain() {
    TeamFlowFixture f;
    const LocalAgent b = f.agent("b");
    f.vm->agentVM().setLocalAgents({b});
    f.chain({f.node(b, R::implementation)});
    f.vm->teamFlowManager().setTeamFlowMode(true);
    auto first = std::make_shared<Gate>();
    auto second = std::make_shared<Gate>();
    // The first run streams a long piece, so its reply is still draining
    // when the second run has begun.
    f.runner->sequences["b"] << gated(first, "first", {QString(3000, QLatin1Char('x'))})
                             << gated(second, "second");
    f.send("one");
    QVERIFY(runOnClock(f.clock, [&] { return f.runner->calls.size() == 1; }));
    const QUuid firstEntry = f.vm->teamFlowManager().flowStepLog().value(0).id;
    f.vm->cancelSend();
    QVERIFY(!f.vm->isSending());
    f.send("two");
    QVERIFY(runOnClock(f.clock, [&] { return f.runner->calls.size() == 2; }));
    // The first run's child has been stopped; the second run owns the state.
    QVERIFY(runOnClock(f.clock, [&] { return f.runner->finished.size() == 1 && f.vm->taskQueue().size() == 2 &&
                                       f.vm->taskQueue().at(1).state == TaskState::failed; }));
    for (int i = 0; i < 50; ++i) {
      QCoreApplication::processEvents();
      f.clock.advance(20);
    }
    QVERIFY(f.vm->isSending());
    QVERIFY(f.vm->teamFlowManager().isRunningFlow());
    QCOMPARE(f.vm->teamFlowManager().flowStepLog().size(), 1);
    QVERIFY(f.vm->teamFlowManager().flowStepLog().first().id != firstEntry);
    QVERIFY(!f.vm->teamFlowManager().flowStepLog().first().isDone);
    QCOMPARE(f.vm->teamFlowManager().activeFlowNodeID(), f.vm->teamFlowManager().teamFlowNodes().first().id);
    QCOMPARE(f.vm->autoQASuppressionDepth, 1);
    second->cancel();
    QVERIFY(runOnClock(f.clock, [&] { return !f.vm->isSending(); }));
    QCOMPARE(f.vm->autoQASuppressionDepth, 0);
    QCOMPARE(logLines(*f.vm), QStringList{"b|Build|second"});
    // The stopped run posted no time-out, retry or failure notice.
    for (const QString& text : f.textsBy("Flow"))
      QVERIFY2(text.startsWith("Standalone Flow"), qPrintable(text));
    QCOMPARE(f.runner->promptsOf("b").size(), 2);
  }

  // Stop while a node waits between attempts: no further attempt.
  void stopDuringThePause() {
    TeamFlowFixture f;
    f.vm->agentVM().setLocalAgents({f.agent("b")});
    f.chain({f.node(f.agent("b"), R::implementation)});
    f.vm->teamFlowManager().setTeamFlowMode(true);
    f.runner->scripts["b"] = failing("nope");
    f.send("one");
    QVERIFY(runOnClock(f.clock, [&] { return f.textsBy("Flow").size() == 2; }, 5));
    f.vm->cancelSend();
    QVERIFY(runOnClock(f.clock, [&] { return !f.vm->teamFlowManager().isRunningFlow(); }));
    QCOMPARE(f.runner->calls.size(), 1);
    QCOMPARE(logLines(*f.vm), QStringList{"b|Build|nope"});
    QCOMPARE(f.textsBy("Flow").size(), 2);  // the plan and the one retry notice
    QCOMPARE(f.vm->autoQASuppressionDepth, 0);
  }

  // A switch of session in the middle of a flow (Claude → Codex → Claude,
  // the second step writing code) stops the flow in the session it ran in:
  // the step's reply keeps what came, closes its open code block and says
  // that it was stopped; its task ends failed at the moment of the switch;
  // the third step never runs; and nothing of the flow (a step, a notice, a
  // command card, the test loop) reaches the session switched to.
  void aSwitchStopsTheFlowInItsOwnSession_data() {
    QTest::addColumn<bool>("restore");
    QTest::addColumn<AppLanguage>("language");
    QTest::addColumn<QString>("stopped");
    QTest::addColumn<QString>("notice");
    QTest::newRow("new session, English")
        << false << AppLanguage::en << "Stopped by user."
        << "Flow stopped: another session was opened. Steps not run:\n[3] claude • Final";
    QTest::newRow("restore from history, Russian")
        << true << AppLanguage::ru << "Остановлено пользователем."
        << "Flow остановлен: открыта другая сессия. Не выполнены шаги:\n[3] claude • Финал";
  }
  void aSwitchStopsTheFlowInItsOwnSession() {
    QFETCH(bool, restore);
    QFETCH(AppLanguage, language);
    QFETCH(QString, stopped);
    QFETCH(QString, notice);
    TeamFlowFixture f;
    f.vm->setAppLanguage(language);
    const LocalAgent claude = f.agent("claude"), codex = f.agent("codex");
    f.vm->agentVM().setLocalAgents({claude, codex});
    // An earlier session in the history (the archives are read at start-up
    // first).
    f.vm->sessionArchiveStore().waitForIdle();
    f.settle();
    f.vm->chat().setMessages({makeMessage(MessageRole::user, QStringLiteral("Earlier work"))});
    f.vm->newSession();
    f.chain({f.node(claude, R::planning), f.node(codex, R::implementation), f.node(claude, R::final)});
    f.vm->teamFlowManager().setTeamFlowMode(true);
    auto gate = std::make_shared<Gate>();
    f.runner->sequences["claude"] << ok("PLAN-1") << ok("REPORT-3");
    f.runner->sequences["codex"] << gated(gate, "CODE-2", {"Writing the code.\n```python\nprint(2)\n"});
    f.send("Make a page");
    QVERIFY(runOnClock(f.clock, [&] {
      const QStringList codexTexts = f.textsBy("codex");
      return f.runner->calls.size() == 2 && !codexTexts.isEmpty() && codexTexts.first().contains("print(2)");
    }));
    f.clock.advance(1500);
    const QDateTime switchedAt = f.clock.now();
    if (restore) {
      const ArchivedSession earlier = f.vm->archivedSessions().last();
      f.vm->restoreArchivedSession(earlier);
    } else {
      f.vm->newSession();
    }
    runOnClock(f.clock, [] { return false; }, 20, 300);

    QCOMPARE(f.runner->calls.size(), 2);  // the third step never ran
    const SessionSnapshot left = f.vm->archivedSessions().first().snapshot;
    QStringList codexTexts;
    for (const ChatMessage& m : left.messages)
      if (m.author == QLatin1String("codex")) codexTexts << m.text;
    QCOMPARE(codexTexts, QStringList{"Writing the code.\n```python\nprint(2)\n```\n\n" + stopped});
    QCOMPARE(left.taskQueue.size(), 2);
    const TaskItem step = left.taskQueue.first();
    QCOMPARE(step.text, QStringLiteral("Flow • [2] ") + teamFlowNodeRoleTitle(R::implementation, language));
    QCOMPARE(step.state, TaskState::failed);
    QCOMPARE(step.finishedAt, switchedAt);
    QCOMPARE(left.taskQueue.last().state, TaskState::done);
    // The flow's last word in its session says it stopped, and what did not run.
    QStringList flowNotices;
    for (const ChatMessage& m : left.messages)
      if (m.author == QLatin1String("Flow")) flowNotices << m.text;
    QCOMPARE(flowNotices.size(), 2);
    QCOMPARE(flowNotices.last(), notice);

    QStringList arrived;
    for (const ChatMessage& m : f.vm->chat().messages()) arrived << m.author;
    const QString session = bilingual(language, QStringLiteral("Session"), QStringLiteral("Сессия"));
    QCOMPARE(arrived, restore ? QStringList({"You", session}) : QStringList({session}));
    QVERIFY(f.vm->taskQueue().isEmpty());
    QVERIFY(f.vm->streaming().liveArtifacts().isEmpty());
    f.vm->refreshArtifactCenterItems();  // as its throttle would by now
    QVERIFY(f.vm->cachedArtifactCenterItems().isEmpty());
    QVERIFY(f.vm->teamFlowManager().flowStepLog().isEmpty());
    QVERIFY(!f.vm->isSending());
    QVERIFY(!f.vm->teamFlowManager().isRunningFlow());
    QCOMPARE(f.vm->autoQASuppressionDepth, 0);
  }

  // The application quits while a flow runs, between two steps or during
  // one: the flow's last word in the session saved says that it stopped,
  // why, and which steps did not run (a step cut short says so in its own
  // reply).
  void aQuitStopsTheFlowAndSaysWhatDidNotRun_data() {
    QTest::addColumn<bool>("duringAStep");
    QTest::addColumn<AppLanguage>("language");
    QTest::addColumn<QString>("notice");
    QTest::newRow("between steps, English")
        << false << AppLanguage::en
        << "Flow stopped: the application was closed. Steps not run:\n[2] b • Build\n[3] c • Final";
    QTest::newRow("during the last step, Russian")
        << true << AppLanguage::ru << "Flow остановлен: приложение закрыто.";
  }
  void aQuitStopsTheFlowAndSaysWhatDidNotRun() {
    QFETCH(bool, duringAStep);
    QFETCH(AppLanguage, language);
    QFETCH(QString, notice);
    TeamFlowFixture f;
    f.vm->setAppLanguage(language);
    const LocalAgent a = f.agent("a"), b = f.agent("b"), c = f.agent("c");
    f.vm->agentVM().setLocalAgents({a, b, c});
    f.chain({f.node(a, R::planning), f.node(b, R::implementation), f.node(c, R::final)});
    f.vm->teamFlowManager().setTeamFlowMode(true);
    auto gate = std::make_shared<Gate>();
    f.runner->scripts["a"] = ok("PLAN-1");
    f.runner->scripts["b"] = ok("CODE-2");
    f.runner->scripts["c"] = gated(gate, "REPORT-3", {"Writing the report."});
    f.send("Make a page");
    if (duringAStep) {
      QVERIFY(runOnClock(f.clock, [&] { return f.runner->calls.size() == 3 && !f.textsBy("c").value(0).isEmpty(); }));
    } else {
      // The first step has ended; the next waits for its turn (on the clock).
      QVERIFY(runOnClock(f.clock, [&] { return f.runner->calls.size() == 1; }));
      QVERIFY(spinUntil([&] {
        const QList<FlowStepEntry> log = f.vm->teamFlowManager().flowStepLog();
        return log.size() == 1 && log.first().isDone;
      }));
      QCOMPARE(f.runner->calls.size(), 1);
    }
    f.vm->handleWillTerminate(0);
    runOnClock(f.clock, [] { return false; }, 20, 100);
    QCOMPARE(f.runner->calls.size(), duringAStep ? 3 : 1);
    const QStringList flowNotices = f.textsBy("Flow");
    QCOMPARE(flowNotices.size(), 2);  // the plan, then the stop
    QCOMPARE(flowNotices.last(), notice);
    QCOMPARE(f.vm->chat().messages().last().author, QStringLiteral("Flow"));
    QVERIFY(f.textsBy("Auto-QA").isEmpty());
  }

  // A flow task is never followed by the API agents, even when the mode is
  // switched off while it runs.
  void flowTaskNeverFansOut() {
    const ApiAgentConfig api = unknownProviderAgent();
    TeamFlowFixture f({api});
    f.vm->agentVM().setLocalAgents({f.agent("b")});
    f.chain({f.node(f.agent("b"), R::implementation)});
    f.vm->teamFlowManager().setTeamFlowMode(true);
    auto gate = std::make_shared<Gate>();
    f.runner->scripts["b"] = gated(gate, "done");
    f.send("one");
    QVERIFY(runOnClock(f.clock, [&] { return f.runner->calls.size() == 1; }));
    f.vm->teamFlowManager().setTeamFlowMode(false);
    gate->cancel();
    QVERIFY(runOnClock(f.clock, [&] { return !f.vm->isSending(); }));
    QVERIFY(f.textsBy(api.displayName()).isEmpty());
    QCOMPARE(logLines(*f.vm), QStringList{"b|Build|done"});
  }
};

QTEST_GUILESS_MAIN(TeamFlowRunTest)
#include "tst_team_flow_run.moc"
