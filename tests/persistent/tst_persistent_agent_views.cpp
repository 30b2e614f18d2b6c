// The persistent agents' panel, configuration sheet and detail view over a
// real view model, offscreen: the rows' looks by state, the badge, the
// buttons reaching the engine with a fake command-line agent first on PATH,
// the sheet's form and what it saves, and the detail view following the
// manager while it is open.
#include "../orchestration/view_model_fixture.h"
#include "base/log.h"
#include "persistent/agent_config_sheet.h"
#include "persistent/agent_detail_view.h"
#include "persistent/persistent_agent_manager.h"
#include "persistent/persistent_agents_panel.h"
#include "persistent/persistent_sheet_widgets.h"
#include "process/fake_agent.h"
#include "process/process_runner.h"
#include "ui/window/theme.h"
#include "ui/window/window_widgets.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>

using namespace korvantis;
using namespace korvantis::test;

namespace {

using TriggerType = AgentConfigSheetModel::TriggerType;

// The id is new on every call, so two agents of the same name stay apart. The CLI id is set only
// for the cli backend, and "fake" matches the id that fakeLocalAgent() gives, which is how the two
// are joined. The creation time is fixed, so a saved copy can be compared with it exactly.
PersistentAgentConfig agentNamed(const QString& name, QList<AgentTrigger> triggers = {},
                                 AgentBackendType backend = AgentBackendType::cli) {
  PersistentAgentConfig c;
  c.id = QUuid::createUuid();
  c.name = name;
  c.role = QStringLiteral("check-the-notes");
  c.backendType = backend;
  if (backend == AgentBackendType::cli) c.cliAgentID = QStringLiteral("fake");
  c.triggers = std::move(triggers);
  c.createdAt = QDateTime(QDate(2025, 1, 2), QTime(3, 4), Qt::UTC);
  return c;
}

// The ampersand in the name is deliberate: a button's text reads a single & as a mnemonic mark, so
// the cards must double it. The only argument is the task placeholder, so the prompt reaches the
// program as one argument.
LocalAgent fakeLocalAgent() {
  LocalAgent a;
  a.id = QStringLiteral("fake");
  a.name = QStringLiteral("Fake & Co");
  a.binary = QStringLiteral("fake-agent");
  a.arguments = {QStringLiteral("{task}")};
  return a;
}

// Call start() first: manager() reads through the view model that make() sets up. The wait on
// persistentAgentsStarted lets the agents' own start finish before a test fills the manager by
// hand, so the two do not mix.
struct ViewsFixture : ViewModelFixture {
  AppViewModel& start() {
    make();
    spinUntil([this] { return vm->persistentAgentsStarted; });
    settle();
    return *vm;
  }
  PersistentAgentManager& manager() { return vm->persistentAgentManager(); }
};

}  // namespace

class PersistentAgentViewsTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void init() { setLogSink([](const QString&) {}); }
  // The environment belongs to the whole process, so a mode left set here would steer the fake
  // agent of the next test. The last line waits for children still ending, and fails the test that
  // left one running.
  void cleanup() {
    setLogSink({});
    for (const char* name : {"FAKE_AGENT_MODE", "FAKE_AGENT_REPLY"}) qunsetenv(name);
    QTRY_COMPARE(ProcessRunner::runningChildCount(), 0);
  }

  // The state travels as an int so that -1 can stand for an agent missing from the map, which no
  // enum value can say. Such an agent must look just like an idle one: yellow dot, red stop
  // symbol, no tint.
  void rowLooksFollowTheState_data() {
    QTest::addColumn<int>("state");  // -1: no entry in the state map
    QTest::addColumn<QColor>("dot");
    QTest::addColumn<QString>("symbol");
    QTest::addColumn<QColor>("symbolColor");
    QTest::addColumn<bool>("tinted");
    QTest::newRow("no entry") << -1 << theme::systemYellow() << "stop.fill" << theme::red() << false;
    QTest::newRow("idle") << int(PersistentAgentState::idle) << theme::systemYellow() << "stop.fill" << theme::red()
                          << false;
    QTest::newRow("working") << int(PersistentAgentState::working) << theme::green() << "stop.fill" << theme::red()
                             << true;
    QTest::newRow("stopped") << int(PersistentAgentState::stopped) << theme::red() << "play.fill" << theme::green()
                             << false;
    QTest::newRow("error") << int(PersistentAgentState::error) << theme::systemOrange() << "stop.fill"
                           << theme::red() << false;
  }
  // Checks what the row reports and also what its child widgets hold, the Dot's colour and the
  // toggle button's symbol, so a row that computes the right look but does not pass it on still
  // fails.
  void rowLooksFollowTheState() {
    QFETCH(int, state);
    QFETCH(QColor, dot);
    QFETCH(QString, symbol);
    QFETCH(QColor, symbolColor);
    QFETCH(bool, tinted);
    ViewsFixture f;
    AppViewModel& vm = f.start();
    PersistentAgentsPanel panel(vm);
    const PersistentAgentConfig agent = agentNamed(QStringLiteral("Ревьюер 🚀"));
    // The row is made in each state, and also moved into it from another.
    for (bool fresh : {true, false}) {
      // States and agents are both emptied, so the first pass begins without a row and the second
      // does not reuse the look left by the first.
      f.manager().setPersistentAgentStates({});
      f.manager().setPersistentAgents({});
      if (!fresh) {
        f.manager().setPersistentAgents({agent});
        // The starting state must differ from the wanted one, or the move would prove nothing.
        // Working starts from stopped, and the other cases start from working, so the tint has to
        // go away again as well as appear.
        f.manager().setState(agent.id, state == int(PersistentAgentState::working) ? PersistentAgentState::stopped
                                                                                    : PersistentAgentState::working);
      }
      // The "no entry" case removes the entry instead of setting one. In the second pass this
      // takes away a working entry, and the row must fall back to the idle look.
      if (state >= 0) f.manager().setState(agent.id, PersistentAgentState(state));
      else f.manager().removeState(agent.id);
      // On the fresh pass this creates the row, with the state already in the map. On the other
      // pass it hands over the same list again, which must not disturb the row.
      f.manager().setPersistentAgents({agent});
      PersistentAgentRow* row = panel.row(agent.id);
      QVERIFY(row);
      QCOMPARE(row->dotColor(), dot);
      QCOMPARE(row->findChild<Dot*>()->color(), dot);
      QCOMPARE(row->toggleSymbol(), symbol);
      QCOMPARE(row->toggleButton()->symbol(), symbol);
      QCOMPARE(row->toggleColor(), symbolColor);
      // An untinted row is fully transparent, so alpha alone tells the two apart; the exact violet
      // is compared only where a tint is due.
      QCOMPARE(row->backgroundColor().alpha() > 0, tinted);
      if (tinted) QCOMPARE(row->backgroundColor(), theme::withAlpha(theme::violet(), 0.08));
    }
  }

  // Follows one panel from empty to filled, then through a language change and a reorder. Row
  // pointers are kept across the last two steps to prove that rows are updated and moved, not
  // rebuilt.
  void rowTextsAndTheEmptyList() {
    ViewsFixture f;
    AppViewModel& vm = f.start();
    vm.setAppLanguage(AppLanguage::ru);
    PersistentAgentsPanel panel(vm);
    QVERIFY(panel.showsEmptyCreateButton());
    QCOMPARE(panel.emptyCreateButton()->text(), QStringLiteral("+ Создать агента"));
    // The button in the empty list and the one in the header share one signal, so a click on each
    // gives a count of two.
    QSignalSpy create(&panel, &PersistentAgentsPanel::createRequested);
    panel.emptyCreateButton()->click();
    panel.createButton()->click();
    QCOMPARE(create.count(), 2);
    QCOMPARE(panel.createButton()->toolTip(), QStringLiteral("Создать автономного агента"));

    PersistentAgentConfig manual = agentNamed(QStringLiteral("Без триггера"));
    // Two triggers in a known order, and the api backend: the caption must later name the first
    // trigger, and the row must not carry the CLI mark.
    PersistentAgentConfig timed = agentNamed(QStringLiteral("Timed"),
                                             {AgentTrigger::cron(300, QStringLiteral("5 min")),
                                              AgentTrigger::fileChanged(QStringLiteral("/tmp/x"))},
                                             AgentBackendType::api);
    f.manager().setPersistentAgents({manual, timed});
    // The last action is text from an agent and may contain markup. The caption has to return the
    // tags as plain characters, and it takes precedence over the trigger's name.
    f.manager().setLastAction(timed.id, QStringLiteral("Прочитал <b>notes</b>"));
    QVERIFY(!panel.showsEmptyCreateButton());
    QCOMPARE(panel.rows().size(), 2);
    QCOMPARE(panel.rows().first()->agentID(), manual.id);
    QCOMPARE(panel.row(manual.id)->captionText(), QStringLiteral("Ручной"));
    QVERIFY(panel.row(manual.id)->showsCliMark());
    QCOMPARE(panel.row(timed.id)->captionText(), QStringLiteral("Прочитал <b>notes</b>"));
    QVERIFY(!panel.row(timed.id)->showsCliMark());
    // Without a last action the caption goes back to the first trigger, the timer, and the file
    // trigger after it is not mentioned.
    f.manager().removeLastAction(timed.id);
    QCOMPARE(panel.row(timed.id)->captionText(), AgentTrigger::cron(300, QStringLiteral("5 min")).displayName());

    // The language changes the title and "Manual" in place; the rows stay.
    PersistentAgentRow* before = panel.row(manual.id);
    vm.setAppLanguage(AppLanguage::en);
    QCOMPARE(panel.row(manual.id), before);
    QCOMPARE(before->captionText(), QStringLiteral("Manual"));
    QCOMPARE(panel.createButton()->toolTip(), QStringLiteral("Create autonomous agent"));
    // A new order moves the same rows.
    f.manager().setPersistentAgents({timed, manual});
    QCOMPARE(panel.rows().first()->agentID(), timed.id);
    QCOMPARE(panel.row(manual.id), before);
  }

  // The badge is drawn from the state map, not from the rows, and is empty instead of "0" when
  // nothing works. The header is then clicked to show that this panel does not fold.
  void badgeCountsTheWorkingEntriesAndTheHeaderStaysOpen() {
    ViewsFixture f;
    AppViewModel& vm = f.start();
    PersistentAgentsPanel panel(vm);
    panel.resize(300, 200);
    panel.show();
    const PersistentAgentConfig shown = agentNamed(QStringLiteral("Shown"));
    f.manager().setPersistentAgents({shown});
    QVERIFY(!panel.badge());
    f.manager().setState(shown.id, PersistentAgentState::working);
    QCOMPARE(panel.badge(), std::optional<QString>(QStringLiteral("1")));
    // An agent that has no row counts too.
    const QUuid rowless = QUuid::createUuid();
    f.manager().setState(rowless, PersistentAgentState::working);
    QCOMPARE(panel.badge(), std::optional<QString>(QStringLiteral("2")));
    // Neither error nor idle counts as working, so the count falls from two to none and the badge
    // disappears.
    f.manager().setState(shown.id, PersistentAgentState::error);
    f.manager().setState(rowless, PersistentAgentState::idle);
    QVERIFY(!panel.badge());

    // The panel was shown and sized earlier so that the header has a real height to aim at. Its
    // rows must still be visible after the click.
    QTest::mouseClick(panel.header(), Qt::LeftButton, {}, QPoint(20, panel.header()->height() / 2));
    QVERIFY(!panel.isCollapsed());
    QVERIFY(panel.row(shown.id)->isVisibleTo(&panel));
  }

  // Goes through the view model's own calls instead of filling the manager, because the toggle and
  // delete buttons need a runtime behind the agent. Each click only starts a task, hence the waits
  // after them.
  void buttonsReachTheEngine() {
    ViewsFixture f;
    FakeTools tools;
    installFakeAgent(tools);
    AppViewModel& vm = f.start();
    vm.agentVM().setLocalAgents({fakeLocalAgent()});
    const PersistentAgentConfig agent = agentNamed(QStringLiteral("Toggler"));
    await(vm.addPersistentAgent(agent));
    PersistentAgentsPanel panel(vm);
    PersistentAgentRow* row = panel.row(agent.id);
    QVERIFY(row);
    QCOMPARE(f.manager().persistentAgentStates().value(agent.id), PersistentAgentState::idle);

    // The toggle stops an idle agent and resumes a stopped one; the state is
    // read when the task runs, so two presses in a row stop then resume.
    row->toggleButton()->click();
    // The manager's map is what the panel shows, and the runtime holds the engine's own state.
    // Once the first says stopped the second must agree, and the row must already offer play.
    QVERIFY(spinUntil([&] { return f.manager().persistentAgentStates().value(agent.id) == PersistentAgentState::stopped; }));
    QCOMPARE(vm.runtimeManager().runtime(agent.id)->state(), PersistentAgentState::stopped);
    QCOMPARE(row->toggleSymbol(), QStringLiteral("play.fill"));
    row->toggleButton()->click();
    QVERIFY(spinUntil([&] { return f.manager().persistentAgentStates().value(agent.id) == PersistentAgentState::idle; }));
    QCOMPARE(row->toggleSymbol(), QStringLiteral("stop.fill"));

    // A tap elsewhere on the row selects the agent.
    QSignalSpy selected(&panel, &PersistentAgentsPanel::agentSelected);
    panel.resize(300, 200);
    panel.show();
    // The click lands at x = 30, on the row itself and not on its buttons. Showing the panel first
    // gives the row its final geometry.
    QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(30, row->height() / 2));
    QCOMPARE(selected.count(), 1);
    QCOMPARE(selected.first().first().value<QUuid>(), agent.id);

    // Delete asks nothing.
    row->deleteButton()->click();
    // The agent leaves the manager's list, and its runtime and row go too. These are waited for
    // separately, so the test does not depend on their happening in the same turn of the event
    // loop.
    QVERIFY(spinUntil([&] { return f.manager().persistentAgents().isEmpty(); }));
    QVERIFY(spinUntil([&] { return !vm.runtimeManager().runtime(agent.id) && panel.rows().isEmpty(); }));
    QVERIFY(panel.showsEmptyCreateButton());
  }

  // The fake agent runs in its "args" mode here, so that the text of the prompt can be found in
  // the chat. This shows which task was really sent: the agent's role for an empty field, or the
  // typed text.
  void detailViewFollowsTheAgentAndRunsIt() {
    ViewsFixture f;
    FakeTools tools;
    installFakeAgent(tools);
    qputenv("FAKE_AGENT_MODE", "args");
    AppViewModel& vm = f.start();
    vm.setAppLanguage(AppLanguage::ru);
    vm.agentVM().setLocalAgents({fakeLocalAgent()});
    // The file trigger comes first and the timer second, since the view names only the first. The
    // values below differ from what a plain agent shows: two tools, memory off, seven iterations.
    PersistentAgentConfig agent = agentNamed(QStringLiteral("Detail"), {AgentTrigger::fileChanged(QStringLiteral("/tmp/a")),
                                                                        AgentTrigger::cron(60, QStringLiteral("1 min"))});
    agent.allowedTools = {QStringLiteral("read_file"), QStringLiteral("list_dir")};
    agent.memoryEnabled = false;
    agent.maxIterationsPerRun = 7;
    await(vm.addPersistentAgent(agent));
    AgentDetailView view(vm, agent);
    QCOMPARE(view.size(), QSize(450, 480));
    QCOMPARE(view.stateLabelText(), QStringLiteral("Ожидает"));
    QCOMPARE(view.triggerText(), agent.triggers.first().displayName());
    QCOMPARE(view.iterationsText(), QStringLiteral("7"));
    QCOMPARE(view.memoryText(), QStringLiteral("OFF"));
    QCOMPARE(view.toolsText(), QStringLiteral("2"));
    QVERIFY(!view.showsLastAction());

    // Live state and last action.
    f.manager().setState(agent.id, PersistentAgentState::error);
    QCOMPARE(view.stateLabelText(), QStringLiteral("Ошибка"));
    QCOMPARE(view.stateColor(), theme::systemOrange());
    vm.setAppLanguage(AppLanguage::en);
    QCOMPARE(view.stateLabelText(), QStringLiteral("Error"));
    // Puts the state back to idle, so the error set by hand is not carried into the real run
    // below.
    f.manager().setState(agent.id, PersistentAgentState::idle);

    // An empty field runs the instruction; the run's output comes back live.
    view.runManually();
    QVERIFY(view.taskField()->text().isEmpty());
    // The chat message holds the whole prompt; the last action only its start.
    const auto agentSaid = [&](const QString& text) {
      for (const ChatMessage& m : vm.chat().messages())
        if (m.author == agent.name && m.text.contains(QStringLiteral("\n") + text + QStringLiteral("]"))) return true;
      return false;
    };
    QVERIFY(spinUntil([&] { return agentSaid(agent.role) && view.showsLastAction(); }, 5000));
    // The output can arrive before the run has ended. Waiting for idle lets the last action settle
    // before the view's text is compared with the manager's.
    QVERIFY(spinUntil([&] { return f.manager().persistentAgentStates().value(agent.id) == PersistentAgentState::idle; }));
    QCOMPARE(view.lastActionText(), f.manager().persistentAgentLastActions().value(agent.id));
    QCOMPARE(view.shownState(), PersistentAgentState::idle);

    // Typed text runs as typed, and the field empties at once.
    view.taskField()->setText(QStringLiteral("look-at-the-diff"));
    QTest::keyClick(view.taskField(), Qt::Key_Return);
    QCOMPARE(view.taskField()->text(), QStringLiteral("look-at-the-diff"));  // Return does nothing
    // The emptied field is checked straight after the click, with no wait: clearing it does not
    // depend on the run's progress.
    view.runButton()->click();
    QVERIFY(view.taskField()->text().isEmpty());
    QVERIFY(spinUntil([&] { return agentSaid(QStringLiteral("look-at-the-diff")); }, 5000));
  }

  // The agent is never added to the manager, so the view must manage with the config it was given.
  // Although the language is Russian, "Manual", "All" and "ON" are expected in English here,
  // unlike the caption of a panel row.
  void detailViewOfAnAgentWithoutTriggers() {
    ViewsFixture f;
    AppViewModel& vm = f.start();
    vm.setAppLanguage(AppLanguage::ru);
    const PersistentAgentConfig agent = agentNamed(QStringLiteral("Plain"));
    AgentDetailView view(vm, agent);
    QCOMPARE(view.triggerText(), QStringLiteral("Manual"));
    QCOMPARE(view.toolsText(), QStringLiteral("All"));
    QCOMPARE(view.memoryText(), QStringLiteral("ON"));
    QSignalSpy closed(&view, &QDialog::finished);
    view.closeButton()->click();
    QCOMPARE(closed.count(), 1);
  }

  // With neither local nor API agents there is no card to pick. Name and role are both filled in,
  // so the missing backend alone keeps the confirm button disabled.
  void configSheetWithoutOptions() {
    ViewsFixture f;
    AppViewModel& vm = f.start();
    vm.agentVM().setLocalAgents({});
    vm.agentVM().setApiAgents({});
    AgentConfigSheet sheet(vm);
    QCOMPARE(sheet.size(), QSize(500, 620));
    QVERIFY(sheet.optionCards().isEmpty());
    QVERIFY(sheet.showsNoOptionsHint());
    sheet.nameField()->setText(QStringLiteral("x"));
    // QLineEdit sends textEdited only for a user's edits, not for setText(), so the signal is sent
    // by hand to make the sheet take the name as typed.
    Q_EMIT sheet.nameField()->textEdited(QStringLiteral("x"));
    sheet.roleEditor()->setPlainText(QStringLiteral("y"));
    QVERIFY(!sheet.confirmButton()->isEnabled());
  }

  // The option cards take columns of at least 130 and as wide as their
  // names need, as many as the sheet's width holds: a name is cut only when
  // one column of the whole width cannot hold it.
  void configSheetCardsShowWholeNamesWhereTheSheetHasRoom_data() {
    // Three columns of 130 take 390 of the 420 used as the form's width further down, leaving 30
    // for gaps, while a fourth would need 520. Longer names widen the columns, so the expected
    // count falls to two and then to one.
    QTest::addColumn<QStringList>("localNames");
    QTest::addColumn<bool>("withApiAgent");
    QTest::addColumn<int>("columns");
    QTest::addColumn<QStringList>("cutNames");
    QTest::newRow("short names") << QStringList{"Claude", "Gemini", "Codex", "Qwen"} << false << 3 << QStringList();
    QTest::newRow("an API agent named with its key's end")
        << QStringList{"Claude", "Gemini", "Codex", "Qwen", "GLM 5"} << true << 2 << QStringList();
    QTest::newRow("a name no column can hold")
        << QStringList{"Claude", "An agent whose name runs on far longer than any sheet of this size holds"}
        << true << 1 << QStringList{"An agent whose name runs on far longer than any sheet of this size holds"};
  }
  // Measures the finished layout instead of asking the grid for its count. Cards in one column
  // share their left edge, so the number of distinct x positions is the number of columns.
  void configSheetCardsShowWholeNamesWhereTheSheetHasRoom() {
    QFETCH(QStringList, localNames);
    QFETCH(bool, withApiAgent);
    QFETCH(int, columns);
    QFETCH(QStringList, cutNames);
    ViewsFixture f;
    AppViewModel& vm = f.start();
    QList<LocalAgent> locals;
    for (const QString& name : localNames) {
      LocalAgent a = fakeLocalAgent();
      // Each local agent gets its own id, equal to its name, so that the cards do not collide.
      a.id = name;
      a.name = name;
      locals << a;
    }
    vm.agentVM().setLocalAgents(locals);
    ApiAgentConfig api;
    api.id = QUuid::createUuid();
    api.provider = ApiProvider::openai;
    api.token = QStringLiteral("sk-proj-abcdefgh1234");
    vm.agentVM().setApiAgents(withApiAgent ? QList<ApiAgentConfig>{api} : QList<ApiAgentConfig>());
    AgentConfigSheet sheet(vm);
    sheet.show();
    // Card positions and widths mean something only after the window is exposed and pending layout
    // events have run.
    QVERIFY(QTest::qWaitForWindowExposed(&sheet));
    QCoreApplication::processEvents();
    QSet<int> lefts;
    QStringList cut;
    for (QAbstractButton* card : sheet.optionCards()) {
      lefts << card->x();
      const QString name = card->toolTip();  // the name as given
      // The row: padding 8, the tile 28, 8 apart, the name, padding 8.
      if (QFontMetrics(card->font()).horizontalAdvance(name) > card->width() - 52) cut << name;
    }
    QCOMPARE(lefts.size(), columns);
    QCOMPARE(cut, cutNames);
  }

  // Walks the form in a user's order, a CLI card first and then an API card, so the saved agent
  // also proves that nothing of the first choice is left behind.
  void configSheetCreatesAnApiAgentOnATimer() {
    ViewsFixture f;
    AppViewModel& vm = f.start();
    vm.setAppLanguage(AppLanguage::en);
    ApiAgentConfig on;
    on.id = QUuid::createUuid();
    on.provider = ApiProvider::openai;
    on.token = QStringLiteral("tok-1234");
    // A copy of the enabled agent with its own id, differing only in being disabled. The two cards
    // expected below are therefore the fake CLI agent and the enabled API agent.
    ApiAgentConfig off = on;
    off.id = QUuid::createUuid();
    off.isEnabled = false;
    vm.agentVM().setLocalAgents({fakeLocalAgent()});
    vm.agentVM().setApiAgents({on, off});
    AgentConfigSheet sheet(vm);
    sheet.resize(500, 620);
    sheet.show();
    QCOMPARE(sheet.titleText(), QStringLiteral("New autonomous agent"));
    QCOMPARE(sheet.optionCards().size(), 2);
    QVERIFY(!sheet.showsNoOptionsHint());
    QCOMPARE(sheet.optionCard(QStringLiteral("cli:fake"))->text(), QStringLiteral("Fake && Co"));
    QVERIFY(!sheet.showsModelField());
    QVERIFY(!sheet.confirmButton()->isEnabled());
    // Columns of at least 130, and as wide as "OpenAI • …1234" needs, fit
    // the form's width.
    QCOMPARE(sheet.optionGrid()->columnCount(420), 2);
    // A width below the minimum column still gives one column, never zero.
    QCOMPARE(sheet.optionGrid()->columnCount(100), 1);

    sheet.optionCard(QStringLiteral("cli:fake"))->click();
    QCOMPARE(sheet.nameField()->text(), QStringLiteral("Fake & Co (auto)"));
    // The card's key holds the id in capitals and without braces. QUuid prints lower case, so it
    // is converted, or the lookup would miss the card.
    sheet.optionCard(QStringLiteral("api:") + on.id.toString(QUuid::WithoutBraces).toUpper())->click();
    QVERIFY(sheet.showsModelField());
    QCOMPARE(sheet.modelField()->placeholderText(), QStringLiteral("claude-sonnet-4-6"));
    // A name the sheet made is not an option's name: it stays.
    QCOMPARE(sheet.nameField()->text(), QStringLiteral("Fake & Co (auto)"));
    // Name and backend are set by now but the role is still empty, which is enough to keep the
    // button disabled. Filling in the role enables it.
    QVERIFY(!sheet.confirmButton()->isEnabled());
    sheet.roleEditor()->setPlainText(QStringLiteral("Sum up the day"));
    QVERIFY(sheet.confirmButton()->isEnabled());
    // Taking 16 and the document margin at top and bottom off the editor's height leaves the text
    // area. With a single line of text that must be exactly the minimum.
    QCOMPARE(sheet.roleEditor()->height() - 16 - 2 * int(sheet.roleEditor()->document()->documentMargin()),
             AgentConfigSheet::kEditorMinHeight);

    sheet.triggerButton(TriggerType::cron)->click();
    QVERIFY(sheet.showsIntervalRow());
    QVERIFY(!sheet.showsPathField());
    // Selecting first makes the typed text replace the number already there. The model keeps the
    // -3 as it is; the limit is applied only when the agent is saved.
    sheet.intervalField()->selectAll();
    QTest::keyClicks(sheet.intervalField(), QStringLiteral("-3"));
    QCOMPARE(sheet.model().cronInterval, -3);
    sheet.iterationsSlider()->setValue(50);
    QCOMPARE(sheet.iterationsValueText(), QStringLiteral("50"));
    sheet.memorySwitch()->click();
    QVERIFY(!sheet.model().memoryEnabled);

    QSignalSpy finished(&sheet, &QDialog::finished);
    sheet.confirmButton()->click();
    // The sheet closes within the click, while saving runs on its own. The manager's list is still
    // empty at this point and fills only as the event loop turns.
    QCOMPARE(finished.count(), 1);  // at once
    QVERIFY(f.manager().persistentAgents().isEmpty());
    QVERIFY(spinUntil([&] { return f.manager().persistentAgents().size() == 1; }));
    const PersistentAgentConfig saved = f.manager().persistentAgents().first();
    QCOMPARE(saved.backendType, AgentBackendType::api);
    QCOMPARE(saved.apiConfigID, std::optional<QUuid>(on.id));
    // The CLI agent clicked first must not survive the switch to the API card, and a model field
    // left blank is saved as no model, not as an empty name.
    QVERIFY(!saved.cliAgentID);
    QVERIFY(!saved.modelID);
    QCOMPARE(saved.maxIterationsPerRun, 50);
    QVERIFY(!saved.memoryEnabled);
    QCOMPARE(saved.triggers.size(), 1);
    // Minus three minutes would be -180 seconds, so the interval is raised to 60 seconds. The
    // label still reads what was typed, "-3 min".
    QCOMPARE(saved.triggers.first().asCron()->intervalSeconds, 60.0);
    QCOMPARE(saved.triggers.first().asCron()->label, QStringLiteral("-3 min"));
  }

  // A card fills the empty name with its suggestion ("… (auto)"); the user
  // then clicks into the name field and types a name of their own. The
  // suggestion gives way to it: the agent, its row and its detail view's
  // title read the typed name alone, not the two glued together.
  void typedNameReplacesTheSuggestedOne_data() {
    // The suffix of the suggestion depends on the language, so both are run: the replacement must
    // not hang on the English wording.
    QTest::addColumn<AppLanguage>("language");
    QTest::addColumn<QString>("suggested");
    QTest::newRow("en") << AppLanguage::en << "Fake & Co (auto)";
    QTest::newRow("ru") << AppLanguage::ru << "Fake & Co (авто)";
  }
  void typedNameReplacesTheSuggestedOne() {
    QFETCH(AppLanguage, language);
    QFETCH(QString, suggested);
    ViewsFixture f;
    AppViewModel& vm = f.start();
    vm.setAppLanguage(language);
    vm.agentVM().setLocalAgents({fakeLocalAgent()});
    AgentConfigSheet sheet(vm);
    sheet.show();
    // A field takes keyboard focus only in an active window, so exposure alone would not be enough
    // for the clicks and keys below.
    QVERIFY(QTest::qWaitForWindowActive(&sheet));
    sheet.optionCard(QStringLiteral("cli:fake"))->click();
    QCOMPARE(sheet.nameField()->text(), suggested);
    QTest::mouseClick(sheet.nameField(), Qt::LeftButton, {}, sheet.nameField()->rect().center());
    QTRY_VERIFY(sheet.nameField()->hasFocus());
    // Lets whatever the click has queued run before the first key. Typing must meet the suggestion
    // ready to be replaced, or the new name would be joined to it.
    QCoreApplication::processEvents();
    QTest::keyClicks(sheet.nameField(), QStringLiteral("Manual runner"));
    QCOMPARE(sheet.nameField()->text(), QStringLiteral("Manual runner"));
    // Once typed, the name is the user's: a later click only places the caret.
    QTest::mouseClick(sheet.nameField(), Qt::LeftButton, {}, sheet.nameField()->rect().center());
    QCoreApplication::processEvents();
    QVERIFY(!sheet.nameField()->hasSelectedText());
    sheet.roleEditor()->setPlainText(QStringLiteral("Sum up the day"));
    sheet.confirmButton()->click();
    // Saving goes on after the sheet has closed, so the agent is awaited before its name is
    // followed into the panel and the detail view.
    QVERIFY(spinUntil([&] { return f.manager().persistentAgents().size() == 1; }));
    const PersistentAgentConfig saved = f.manager().persistentAgents().first();
    QCOMPARE(saved.name, QStringLiteral("Manual runner"));
    PersistentAgentsPanel panel(vm);
    QCOMPARE(panel.rows().size(), 1);
    QCOMPARE(panel.rows().first()->nameText(), QStringLiteral("Manual runner"));
    AgentDetailView detail(vm, saved);
    QCOMPARE(detail.windowTitle(), QStringLiteral("Manual runner"));
  }

  // The agent is added through the engine first, so that saving has something to replace. Only the
  // name is changed, and the rest must come back as it went in.
  void configSheetEditsAnAgent() {
    ViewsFixture f;
    AppViewModel& vm = f.start();
    vm.setAppLanguage(AppLanguage::ru);
    vm.agentVM().setLocalAgents({fakeLocalAgent()});
    PersistentAgentConfig agent = agentNamed(QStringLiteral("Старый"), {AgentTrigger::fileChanged(QStringLiteral("/tmp/w"))});
    agent.allowedTools = {QStringLiteral("read_file")};
    await(vm.addPersistentAgent(agent));
    AgentConfigSheet sheet(vm, agent);
    QCOMPARE(sheet.titleText(), QStringLiteral("Редактировать агента"));
    QCOMPARE(sheet.confirmButton()->text(), QStringLiteral("Сохранить"));
    QVERIFY(sheet.triggerButton(TriggerType::fileChanged)->isChecked());
    QVERIFY(sheet.showsPathField());
    QCOMPARE(sheet.pathField()->text(), QStringLiteral("/tmp/w"));
    QVERIFY(sheet.confirmButton()->isEnabled());
    sheet.nameField()->setText(QStringLiteral("Новый"));
    // As in the empty sheet, setText() alone does not count as a user's edit, so the signal
    // follows by hand.
    Q_EMIT sheet.nameField()->textEdited(QStringLiteral("Новый"));
    sheet.confirmButton()->click();
    QVERIFY(spinUntil([&] {
      // The emptiness check comes first because first() must not be called on an empty list.
      // Waiting for the new name matters too, since one agent is in the list before the save and
      // after it.
      return !f.manager().persistentAgents().isEmpty() &&
             f.manager().persistentAgents().first().name == QStringLiteral("Новый");
    }));
    const PersistentAgentConfig saved = f.manager().persistentAgents().first();
    // Still one agent with the same id: the edit replaced the entry and did not add a second. The
    // creation time is kept as well, not renewed by the save.
    QCOMPARE(f.manager().persistentAgents().size(), 1);
    QCOMPARE(saved.id, agent.id);
    QCOMPARE(saved.createdAt, agent.createdAt);
    QCOMPARE(saved.allowedTools, agent.allowedTools);
    QCOMPARE(saved.triggers, agent.triggers);
  }
};

// The test class is declared in a source file, not a header, so the moc output has to be included
// after it.
QTEST_MAIN(PersistentAgentViewsTest)
#include "tst_persistent_agent_views.moc"
