// A team flow with real parts: the project's fake agent installed under the
// built-in agents' program names first on the search path, each copy
// answering by the name it runs under, and the delivery template sent
// through the composer.
#include "base/ids.h"
#include "orchestration/road_fixture.h"
#include "process/fake_agent.h"
#include "support/fake_tools.h"

#include <QFile>
#include <QTest>

using namespace korvantis;
using namespace korvantis::test;

namespace {

// The delivery template's flow, sent through the composer and run until the
// sending is over.
bool sendDeliveryFlow(AppViewModel& vm, ManualClock& clock) {
  vm.toggleTeamFlowMode();
  vm.applyTeamFlowTemplate(TeamFlowTemplate::delivery, true);
  vm.chat().setDraftTask(QStringLiteral("Write a haiku page"));
  vm.sendTask();
  return runUntil(clock, [&] { return !vm.isSending(); });
}

}  // namespace

class TeamFlowEndToEndTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void deliveryTemplateHandsEachOutputOn() {
    ViewModelFixture e;
    FakeTools tools;
    for (const char* name : {"gemini", "codex", "claude", "qwen"}) installFakeAgent(tools, name);
    const QString log = e.home.path() + "/args";
    qputenv("FAKE_AGENT_MODE", "named");
    qputenv("FAKE_AGENT_LOG", log.toUtf8());

    AppViewModel* vm = &e.make(false);
    vm->setAppLanguage(AppLanguage::en);
    vm->agentVM().setLocalAgents(LocalAgent::builtInAgents());
    QVERIFY(sendDeliveryFlow(*vm, e.clock));

    // Four tasks, in the template's order, all done.
    QStringList titles;
    for (const TaskItem& task : vm->taskQueue()) {
      titles.prepend(task.text + QLatin1Char(' ') + task.agent.binary);
      QCOMPARE(task.state, TaskState::done);
    }
    QCOMPARE(titles, (QStringList{"Flow • [1] Plan gemini", "Flow • [2] Build codex",
                                  "Flow • [3] Review claude", "Flow • [4] Final qwen"}));
    // Each agent's command line carried the task and the output before it.
    auto argumentsOf = [&](const QString& name) {
      QFile file(log + QLatin1Char('.') + name);
      return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    };
    QVERIFY(argumentsOf("gemini").contains("You are ONLY a planner"));
    QVERIFY(argumentsOf("gemini").contains("Write a haiku page"));
    QVERIFY(argumentsOf("codex").contains("Previous agent result (USE AS BASE, don't redo):\nOutput of gemini."));
    QVERIFY(argumentsOf("claude").contains("Result to review:\nOutput of codex."));
    QVERIFY(argumentsOf("qwen").contains("Previous steps result:\nOutput of claude."));
    // The run's log and its end.
    QStringList log2;
    for (const FlowStepEntry& entry : vm->teamFlowManager().flowStepLog())
      log2 << entry.agentName + QLatin1Char('|') + entry.text + (entry.isDone ? "" : "|open");
    QCOMPARE(log2, (QStringList{"Gemini|Output of gemini.", "Codex|Output of codex.",
                                "Claude|Output of claude.", "Qwen|Output of qwen."}));
    QVERIFY(!vm->teamFlowManager().isRunningFlow());
    QCOMPARE(vm->chat().messages().last().author, QStringLiteral("Auto-QA"));
    qunsetenv("FAKE_AGENT_MODE");
    qunsetenv("FAKE_AGENT_LOG");
  }

  // A template's agent that is not installed: the run stops at its step and
  // says which agent is missing, in the interface language.
  void aStepWhoseAgentIsNotInstalledSaysWhich_data() {
    QTest::addColumn<AppLanguage>("language");
    QTest::addColumn<QString>("notice");
    QTest::newRow("en") << AppLanguage::en
                        << QStringLiteral("Flow stopped due to a step failure.\n[2] Codex • Build: the agent Codex is "
                                          "not installed: the command \u201ckorvantis-absent-codex\u201d was not found.");
    QTest::newRow("ru") << AppLanguage::ru
                        << QStringLiteral("Flow остановлен из-за ошибки на одном из шагов.\n[2] Codex • Реализация: "
                                          "агент Codex не установлен: команда «korvantis-absent-codex» не найдена.");
  }
  void aStepWhoseAgentIsNotInstalledSaysWhich() {
    QFETCH(AppLanguage, language);
    QFETCH(QString, notice);
    ViewModelFixture e;
    FakeTools tools;
    for (const char* name : {"gemini", "claude", "qwen"}) installFakeAgent(tools, name);
    qputenv("FAKE_AGENT_MODE", "named");
    qputenv("FAKE_AGENT_LOG", (e.home.path() + "/args").toUtf8());
    AppViewModel* vm = &e.make(false);
    vm->setAppLanguage(language);
    QList<LocalAgent> agents = LocalAgent::builtInAgents();
    for (LocalAgent& agent : agents)
      if (agent.binary == QLatin1String("codex")) agent.binary = QStringLiteral("korvantis-absent-codex");
    vm->agentVM().setLocalAgents(agents);
    QVERIFY(sendDeliveryFlow(*vm, e.clock));
    QStringList flow;
    for (const ChatMessage& m : vm->chat().messages())
      if (m.author == QLatin1String("Flow")) flow << m.text;
    QCOMPARE(flow.last(), notice);
    qunsetenv("FAKE_AGENT_MODE");
    qunsetenv("FAKE_AGENT_LOG");
  }
};

QTEST_GUILESS_MAIN(TeamFlowEndToEndTest)
#include "tst_team_flow_end_to_end.moc"
