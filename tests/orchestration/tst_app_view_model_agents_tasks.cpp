// Agent choice and instructions; task progress, completion, learned
// durations, sound and notification.
#include "view_model_fixture.h"

using namespace korvantis;
using namespace korvantis::test;

namespace {

QList<LocalAgent> agentsOf(const QStringList& ids) {
  // "id" enabled, "-id" disabled.
  QList<LocalAgent> agents;
  for (const QString& id : ids)
    agents.append(makeAgent(id.startsWith('-') ? id.mid(1) : id, !id.startsWith('-')));
  return agents;
}

AgentResponse response(bool success, double seconds, const QString& name = QStringLiteral("Coder")) {
  AgentResponse r;
  r.agentName = name;
  r.success = success;
  r.startedAt = QDateTime(QDate(2025, 3, 1), QTime(10, 0), Qt::UTC);
  r.finishedAt = r.startedAt.addMSecs(qint64(seconds * 1000));
  return r;
}

// A run's end: it waits for its turn, then notes that it ended.
QCoro::Task<> endRun(AppViewModel* vm, QList<int>* ended, int run) {
  co_await vm->awaitRunEndTurn();
  ended->append(run);
}

}  // namespace

class AgentsAndTasksTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void defaultAgentFollowsThePreferredOrder_data() {
    QTest::addColumn<QStringList>("agents");
    QTest::addColumn<QString>("expected");
    QTest::newRow("gemini first") << QStringList{"custom", "builtin-claude", "builtin-gemini"} << "builtin-gemini";
    QTest::newRow("disabled gemini, qwen") << QStringList{"-builtin-gemini", "builtin-qwen", "builtin-codex"} << "builtin-qwen";
    QTest::newRow("glm5 last preferred") << QStringList{"custom", "builtin-glm5"} << "builtin-glm5";
    QTest::newRow("no built-in enabled") << QStringList{"-builtin-claude", "mine", "other"} << "mine";
    QTest::newRow("none enabled") << QStringList{"-builtin-claude", "-mine"} << "";
  }
  void defaultAgentFollowsThePreferredOrder() {
    QFETCH(QStringList, agents);
    QFETCH(QString, expected);
    ViewModelFixture f;
    AppViewModel& vm = f.make();
    vm.agentVM().setLocalAgents(agentsOf(agents));
    const std::optional<LocalAgent> chosen = vm.defaultAgent();
    QCOMPARE(chosen ? chosen->id : QString(), expected);
  }

  void manualChoiceLeavesRoutingAndModes() {
    ViewModelFixture f;
    AppViewModel& vm = f.make();
    vm.agentVM().setLocalAgents(agentsOf({"builtin-claude", "-builtin-codex"}));
    vm.setAppLanguage(AppLanguage::en);
    vm.agentVM().setAutoRoute(true);
    vm.agentVM().setOrchestratedMode(true);
    vm.teamFlowManager().setTeamFlowMode(true);
    // A disabled agent chosen by hand selects the default agent, and the
    // notice names it.
    vm.selectAgentManually(makeAgent(QStringLiteral("builtin-codex"), false));
    QCOMPARE(vm.agentVM().selectedAgent()->id, QStringLiteral("builtin-claude"));
    QVERIFY(!vm.agentVM().autoRoute() && !vm.agentVM().orchestratedMode() &&
            !vm.teamFlowManager().teamFlowMode());
    QCOMPARE(vm.chat().messages().size(), 1);
    QCOMPARE(vm.chat().messages().first().author, QStringLiteral("Router"));
    QCOMPARE(vm.chat().messages().first().text,
             QStringLiteral("Auto routing disabled. Selected agent Agent builtin-claude."));
    // With routing already off, no notice.
    vm.setAppLanguage(AppLanguage::ru);
    vm.selectAgentManually(makeAgent(QStringLiteral("builtin-claude")));
    QCOMPARE(vm.chat().messages().size(), 1);
    vm.agentVM().setAutoRoute(true);
    vm.selectAgentManually(makeAgent(QStringLiteral("builtin-claude")));
    QCOMPARE(vm.chat().messages().last().author, QStringLiteral("Роутер"));
    QCOMPARE(vm.chat().messages().last().text,
             QStringLiteral("Авто-роутинг выключен. Выбран агент Agent builtin-claude."));
  }

  void switchingAndRemovingAgentsKeepsTheSelectionValid() {
    ViewModelFixture f;
    AppViewModel& vm = f.make();
    for (const LocalAgent& agent : agentsOf({"builtin-gemini", "builtin-claude"})) vm.agentStore().add(agent);
    vm.agentVM().setLocalAgents(vm.agentStore().agents());
    vm.selectAgent(vm.agentVM().localAgents().first());
    vm.toggleLocalAgentEnabled(vm.agentVM().localAgents().first());
    QVERIFY(!vm.agentVM().localAgents().first().isEnabled);
    QVERIFY(!vm.agentStore().agents().first().isEnabled);
    // The selection is a copy taken when chosen: still enabled, still chosen.
    QCOMPARE(vm.agentVM().selectedAgent()->id, QStringLiteral("builtin-gemini"));
    // Chosen again while switched off, the default takes its place.
    vm.selectAgent(vm.agentVM().localAgents().first());
    vm.toggleLocalAgentEnabled(vm.agentVM().localAgents()[1]);
    QCOMPARE(vm.agentVM().selectedAgent(), std::nullopt);
    vm.toggleLocalAgentEnabled(vm.agentVM().localAgents()[1]);
    vm.selectAgent(vm.agentVM().localAgents().first());
    // The status refresh after the switch covers the list.
    QVERIFY(spinUntil([&] { return vm.agentVM().statuses().size() == 2; }));
    vm.removeLocalAgent(makeAgent(QStringLiteral("builtin-gemini")));
    QCoreApplication::processEvents();  // the list follows the store
    QCOMPARE(vm.agentVM().selectedAgent()->id, QStringLiteral("builtin-claude"));
    // Removing another agent leaves the selection alone.
    vm.agentStore().add(makeAgent(QStringLiteral("mine")));
    vm.removeLocalAgent(makeAgent(QStringLiteral("mine")));
    QCOMPARE(vm.agentVM().selectedAgent()->id, QStringLiteral("builtin-claude"));
  }

  void instructionsAreStoredAndApplied() {
    ViewModelFixture f;
    AppViewModel& vm = f.make();
    const QString key = QStringLiteral("local:builtin-claude");
    QCOMPARE(vm.agentSystemPrompt(QStringLiteral("do it"), key), QStringLiteral("do it"));
    vm.setAgentPrompt(QStringLiteral("  Be brief.\n"), key);
    QCOMPARE(vm.agentPrompt(key), QStringLiteral("  Be brief.\n"));
    QCOMPARE(vm.agentSystemPrompt(QStringLiteral("do it"), key),
             QStringLiteral("System instructions for this agent:\nBe brief.\n\nUser task:\ndo it"));
    vm.promptStore().waitForIdle();
    QCOMPARE(vm.promptStore().load().result().value(key), QStringLiteral("  Be brief.\n"));
    vm.setAgentPrompt(QStringLiteral(" \n\t"), key);
    QVERIFY(!vm.agentVM().agentPrompts().contains(key));
    QCOMPARE(vm.agentPrompt(key), QString());
    vm.promptStore().waitForIdle();
    QVERIFY(vm.promptStore().load().result().isEmpty());
  }

  void durationsAreLearned_data() {
    QTest::addColumn<int>("phase");  // -1: none
    QTest::addColumn<double>("seconds");
    QTest::addColumn<double>("average");
    QTest::newRow("implementation 100 s") << int(TeamTaskPhase::implementation) << 100.0 << 96.4;
    QTest::newRow("no phase 25 s") << -1 << 25.0 << 61.0;
    QTest::newRow("short run counts as 1 s") << -1 << 0.3 << 0.72 * 75 + 0.28 * 1;
    QTest::newRow("long run counts as 900 s") << int(TeamTaskPhase::review) << 2000.0 << 0.72 * 60 + 0.28 * 900;
  }
  void durationsAreLearned() {
    QFETCH(int, phase);
    QFETCH(double, seconds);
    QFETCH(double, average);
    ViewModelFixture f;
    AppViewModel& vm = f.make();
    const std::optional<TeamTaskPhase> p = phase < 0 ? std::nullopt : std::optional(TeamTaskPhase(phase));
    TaskItem task = makeTask(TaskState::running);
    vm.setTaskQueue({task});
    vm.finishTask(task.id, p, response(true, seconds), QStringLiteral("out"), {});
    QVERIFY(qFuzzyCompare(vm.estimatedDuration(p), average));
    // The entry's own expectation keeps the real duration.
    QVERIFY(qFuzzyCompare(*vm.taskQueue().first().expectedDuration, std::max({average, seconds, 1.0})));
  }

  void progressRisesAndStopsBelowTheEnd() {
    ViewModelFixture f;
    AppViewModel& vm = f.make();
    TaskItem task = makeTask(TaskState::queued);
    task.createdAt = f.clock.now();
    vm.setTaskQueue({task});
    vm.updateTaskProgress(task.id, QString(), std::nullopt);
    QCOMPARE(vm.taskQueue().first().state, TaskState::running);
    QVERIFY(qFuzzyCompare(vm.taskQueue().first().progress, 0.05));
    QCOMPARE(vm.taskQueue().first().statusDetail, QStringLiteral("Выполняется"));
    vm.updateTaskProgress(task.id, QString(144, QLatin1Char('x')), TeamTaskPhase::review);
    QVERIFY(qFuzzyCompare(vm.taskQueue().first().progress, 0.11));
    QCOMPARE(vm.taskQueue().first().statusDetail, QStringLiteral("Ревью: выполняется"));
    f.clock.advance(10 * 3600 * 1000);
    vm.updateTaskProgress(task.id, QString(), std::nullopt);
    QVERIFY(qFuzzyCompare(vm.taskQueue().first().progress, 0.95));
    // A late update after the finish changes nothing.
    vm.finishTask(task.id, std::nullopt, response(false, 5), QStringLiteral("broken"), {});
    const TaskItem finished = vm.taskQueue().first();
    vm.updateTaskProgress(task.id, QStringLiteral("late chunk"), std::nullopt);
    QCOMPARE(vm.taskQueue().first(), finished);
    QCOMPARE(finished.state, TaskState::failed);
    QCOMPARE(finished.statusDetail, QStringLiteral("Ошибка выполнения"));
    QCOMPARE(finished.progress, 1.0);
  }

  void runsEndingTogetherEndOnTurnsOfTheirOwnInOrder() {
    ViewModelFixture f;
    AppViewModel& vm = f.make();
    QList<int> ended;
    endRun(&vm, &ended, 1);
    endRun(&vm, &ended, 2);
    endRun(&vm, &ended, 3);
    // The first takes the free turn at once; the others wait for later ones.
    QCOMPARE(ended, QList<int>{1});
    QTRY_COMPARE(ended, (QList<int>{1, 2, 3}));
    // Once the turns have passed, a run that ends goes on at once.
    QTRY_VERIFY(!vm.runEndTurnTaken);
    endRun(&vm, &ended, 4);
    QCOMPARE(ended, (QList<int>{1, 2, 3, 4}));
  }

  void completionPlaysTheSoundAndNotifiesByTheRule_data() {
    QTest::addColumn<bool>("active");
    QTest::addColumn<double>("seconds");
    QTest::addColumn<bool>("success");
    QTest::addColumn<bool>("english");
    QTest::addColumn<QString>("title");  // empty: no notification
    QTest::newRow("front, 30 s") << true << 30.0 << true << true << "";
    QTest::newRow("front, 30.5 s") << true << 30.5 << true << true << "Coder — done (30s)";  // %.0f
    QTest::newRow("front, 42.4 s") << true << 42.4 << true << true << "Coder — done (42s)";
    QTest::newRow("background, 2 s, failed") << false << 2.0 << false << true << "Coder — error (2s)";
    QTest::newRow("background, Russian") << false << 3.0 << true << false << "Coder — готово (3с)";
  }
  void completionPlaysTheSoundAndNotifiesByTheRule() {
    QFETCH(bool, active);
    QFETCH(double, seconds);
    QFETCH(bool, success);
    QFETCH(bool, english);
    QFETCH(QString, title);
    ViewModelFixture f;
    f.applicationActive = active;
    AppViewModel& vm = f.make();
    vm.setAppLanguage(english ? AppLanguage::en : AppLanguage::ru);
    const QString preview = QString(130, QLatin1Char('p'));
    // The task is not in the queue: sound and notice all the same.
    vm.finishTask(QUuid::createUuid(), std::nullopt, response(success, seconds), preview, {});
    QCOMPARE(f.sound->played, QList<bool>{success});
    if (title.isEmpty()) {
      QVERIFY(f.notifier->posted.isEmpty());
      return;
    }
    QCOMPARE(f.notifier->posted.size(), 1);
    QCOMPARE(f.notifier->posted.first().title, title);
    QCOMPARE(f.notifier->posted.first().body, QString(120, QLatin1Char('p')));
    QVERIFY(!QUuid::fromString(f.notifier->posted.first().identifier).isNull());
  }

  void selectedTaskAndBookmarks() {
    ViewModelFixture f;
    AppViewModel& vm = f.make();
    QCOMPARE(vm.selectedTask(), std::nullopt);
    const TaskItem newest = makeTask(TaskState::done), older = makeTask(TaskState::failed);
    vm.setTaskQueue({newest, older});
    QCOMPARE(vm.selectedTask()->id, newest.id);
    vm.setSelectedTaskID(older.id);
    QCOMPARE(vm.selectedTask()->id, older.id);
    vm.setSelectedTaskID(QUuid::createUuid());
    QCOMPARE(vm.selectedTask()->id, newest.id);
    vm.toggleBookmark(older.id);
    QVERIFY(vm.taskQueue()[1].isBookmarked);
    vm.toggleBookmark(older.id);
    QVERIFY(!vm.taskQueue()[1].isBookmarked);
  }
};

QTEST_GUILESS_MAIN(AgentsAndTasksTest)
#include "tst_app_view_model_agents_tasks.moc"
