// The window's agent state signals each real change, and only that.
#include "agents/agent_view_model.h"

#include <QSignalSpy>
#include <QTest>

using namespace korvantis;

// Counts every change signal of the view model.
class SignalCounter : public QObject {
  Q_OBJECT
 public:
  // Connects hit() to each signal through the meta-object, so signals need not be named here.
  // Starting at methodOffset() leaves out those inherited from QObject, such as destroyed().
  explicit SignalCounter(QObject* source) {
    const QMetaObject* meta = source->metaObject();
    // The slot is looked up by its text, so renaming hit() needs the same change here. It takes no
    // arguments, which lets it connect to a signal with any parameters.
    const QMetaMethod hit = metaObject()->method(metaObject()->indexOfSlot("hit()"));
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i)
      if (meta->method(i).methodType() == QMetaMethod::Signal) {
        connect(source, meta->method(i), this, hit);
        // Counted so that a test can notice when the view model gains or loses a signal.
        ++signals_;
      }
  }
  int count = 0;
  int signals_ = 0;
 public Q_SLOTS:
  void hit() { ++count; }
};

class AgentViewModelTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void startsEmpty() {
    AgentViewModel vm;
    // Nothing selected is an empty optional, not an agent with empty fields.
    QVERIFY(vm.localAgents().isEmpty() && !vm.selectedAgent());
    QVERIFY(!vm.autoRoute() && !vm.orchestratedMode());
    QVERIFY(vm.statuses().isEmpty() && vm.apiAgents().isEmpty() && vm.apiAgentStatuses().isEmpty());
    QVERIFY(vm.apiAgentModels().isEmpty() && vm.apiAgentModelLoadError().isEmpty());
    QVERIFY(vm.agentPrompts().isEmpty() && vm.debateAgentPanels().isEmpty());
    QVERIFY(!vm.debateJudgePhase() && !vm.debateWinnerName() && !vm.debateArenaActive());
  }

  void settersSignalRealChangesOnly() {
    AgentViewModel vm;
    int total = 0;
    SignalCounter any(&vm);
    // Matches the 13 setters run through twice() below. A new signal fails here until the number
    // is raised, and should get its own call below.
    QCOMPARE(any.signals_, 13);

    // Calls a setter two times with the same value and expects one signal in all: the first call
    // changes the state, the second does not. Each value must therefore differ from the starting
    // state. A failed QCOMPARE leaves only this lambda, so the test goes on.
    const auto twice = [&](auto&& set) {
      set();
      set();
      ++total;
      QCOMPARE(any.count, total);
    };
    // Made once and shared, since a fresh id in each call would make the second value a real
    // change.
    const QUuid config = QUuid::createUuid();
    twice([&] { vm.setLocalAgents(LocalAgent::builtInAgents()); });
    twice([&] { vm.setSelectedAgent(LocalAgent::builtInAgents().at(1)); });
    twice([&] { vm.setAutoRoute(true); });
    twice([&] { vm.setOrchestratedMode(true); });
    twice([&] {
      // The time is fixed for the same reason: both calls must build equal statuses.
      vm.setStatuses({{QStringLiteral("builtin-claude"),
                       {QStringLiteral("builtin-claude"), QStringLiteral("Claude"), true,
                        QDateTime(QDate(2025, 3, 1), QTime(9, 30), Qt::UTC)}}});
    });
    ApiAgentConfig api;
    api.id = config;
    twice([&] { vm.setApiAgents({api}); });
    ApiAgentStatus status;
    status.isOnline = true;
    status.httpStatus = 200;
    twice([&] { vm.setApiAgentStatuses({{config, status}}); });
    twice([&] { vm.setApiAgentModels({{config, {QStringLiteral("gpt-4o")}}}); });
    twice([&] { vm.setApiAgentModelLoadError({{config, QStringLiteral("HTTP 401")}}); });
    twice([&] {
      vm.setAgentPrompts({{QStringLiteral("local:builtin-claude"), QStringLiteral("p")}});
    });
    twice([&] {
      vm.setDebateAgentPanels({{QStringLiteral("Claude"), QStringLiteral("<p>x</p>")}});
    });
    twice([&] { vm.setDebateWinnerName(QStringLiteral("Claude")); });
    twice([&] { vm.setDebateArenaActive(true); });
    // A changed status value is a change.
    status.httpStatus = 500;
    // Only the HTTP status differs, 200 then 500, with the same key and online flag, so the
    // comparison has to look inside the values.
    vm.setApiAgentStatuses({{config, status}});
    QCOMPARE(any.count, ++total);
    // A local agent's check that found the same, later, is kept unannounced;
    // one that found it gone is announced.
    const QDateTime later = QDateTime(QDate(2025, 3, 1), QTime(9, 31), Qt::UTC);
    vm.setStatuses({{QStringLiteral("builtin-claude"),
                     {QStringLiteral("builtin-claude"), QStringLiteral("Claude"), true, later}}});
    // Moving the check from 9:30 to 9:31 stores the new time without a signal, so whoever shows
    // lastCheckedAt cannot rely on one to refresh it.
    QCOMPARE(any.count, total);
    QCOMPARE(vm.statuses().value(QStringLiteral("builtin-claude")).lastCheckedAt, later);
    vm.setStatuses({{QStringLiteral("builtin-claude"),
                     {QStringLiteral("builtin-claude"), QStringLiteral("Claude"), false, later}}});
    QCOMPARE(any.count, ++total);
    // The judging flag is not observed.
    vm.setDebateJudgePhase(true);
    QVERIFY(vm.debateJudgePhase());
    // Readers of this flag have to ask for it, as setting it sends nothing.
    QCOMPARE(any.count, total);
  }
};

QTEST_GUILESS_MAIN(AgentViewModelTest)
#include "tst_agent_view_model.moc"
