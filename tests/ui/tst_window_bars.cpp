// The bars and sidebar sections of the main window, offscreen, fed plain
// state: badges and the overflow menu, the status and top bars, the agent
// sections and the task queue.
#include "base/clock.h"
#include "base/ids.h"
#include "support/temp_home.h"
#include "window_test_tasks.h"
#include "ui/window/agent_row.h"
#include "ui/window/api_agent_rows.h"
#include "ui/window/content_view_tab_bar.h"
#include "ui/window/mini_task_row.h"
#include "ui/window/sidebar_agent_sections.h"
#include "ui/window/sidebar_queue_section.h"
#include "ui/window/status_bar_view.h"
#include "ui/window/theme.h"
#include "ui/window/top_bar_view.h"
#include "ui/window/window_widgets.h"

#include <QAbstractButton>
#include <QAction>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

using namespace korvantis;

namespace {

// The creation moment is a constant in UTC, so nothing a test reads from these tasks depends on
// the wall clock or the local time zone.
TaskItem makeTask(TaskState state, const QString& text) {
  return test::windowTask(state, text, QDateTime(QDate(2025, 3, 1), QTime(9, 0), Qt::UTC));
}

// A separator becomes "-", so a single list comparison checks the labels, their order and the
// dividers together. The menu must not be null.
QStringList actionTexts(QMenu* menu) {
  QStringList out;
  for (QAction* a : menu->actions()) out << (a->isSeparator() ? QStringLiteral("-") : a->text());
  return out;
}

}  // namespace

// Each slot builds its own widget and shares nothing with the others, so the slots can run alone
// or in any order. The pattern within a slot is to push a state in, read back what the widget
// shows, then act on it as a user would and catch the answer with a signal spy.
class WindowBarsTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void tabBarBadgesSelectionAndOverflow() {
    ContentViewTabBar bar;
    bar.show();
    // The other tabs are left out of this loop; Terminal and Git, for instance, are reached
    // through the overflow menu.
    for (ContentViewMainTab tab : allMainTabs())
      if (isPrimaryMainTab(tab)) QCOMPARE(bar.badgeShown(tab).kind, TabBadge::Kind::none);
    QCOMPARE(bar.overflowSymbol(), QStringLiteral("ellipsis"));
    QCOMPARE(bar.overflowLabel(), QString());
    // No language has been set yet, so this also fixes Russian as the bar's starting language.
    QCOMPARE(actionTexts(bar.overflowMenu()), QStringList({"Терминал", "Git"}));

    // Of the four inputs, the first comes out as the chat count, the third as a dot without a
    // number on the preview, and the fourth as the history count.
    bar.setBadgeInputs({4, 0, true, 2});
    QCOMPARE(bar.badgeShown(ContentViewMainTab::chat).count, 4);
    QCOMPARE(bar.badgeShown(ContentViewMainTab::preview).kind, TabBadge::Kind::indicator);
    QCOMPARE(bar.badgeShown(ContentViewMainTab::history).count, 2);
    bar.setBadgeInputs({4, 0, false, 2});  // the preview cleared
    QCOMPARE(bar.badgeShown(ContentViewMainTab::preview).kind, TabBadge::Kind::none);

    QSignalSpy chosen(&bar, &ContentViewTabBar::tabChosen);
    bar.tabButton(ContentViewMainTab::chat)->click();
    QCOMPARE(chosen.size(), 1);
    QCOMPARE(chosen.first().first().value<ContentViewMainTab>(), ContentViewMainTab::chat);
    // Index 1 is Git by the menu order checked above. The spy still holds the chat click, hence
    // last() on the next line.
    bar.overflowMenu()->actions().at(1)->trigger();
    QCOMPARE(chosen.last().first().value<ContentViewMainTab>(), ContentViewMainTab::git);

    // Selecting a tab that lives in the overflow menu puts its symbol and name on the overflow
    // button, which had a plain ellipsis and no label until now.
    bar.setSelectedTab(ContentViewMainTab::terminal);
    QCOMPARE(bar.overflowSymbol(), QStringLiteral("terminal"));
    QCOMPARE(bar.overflowLabel(), QStringLiteral("Терминал"));
    // The label changes with the language alone; the tab is not selected again.
    bar.setLanguage(AppLanguage::en);
    QCOMPARE(bar.overflowLabel(), QStringLiteral("Terminal"));
    QCOMPARE(bar.tabButton(ContentViewMainTab::files)->accessibleName(), QStringLiteral("Artifacts"));
    bar.setSelectedTab(ContentViewMainTab::git);
    QCOMPARE(bar.overflowLabel(), QStringLiteral("Git"));
  }

  void statusBarReadsItsState() {
    StatusBarView bar;
    StatusBarState s;
    bar.setState(s);
    QCOMPARE(bar.activityText(), QStringLiteral("Готов"));
    QCOMPARE(bar.modeText(), QStringLiteral("—"));
    QCOMPARE(bar.messagesText(), QStringLiteral("0 сообщ."));
    QCOMPARE(bar.tasksText(), QStringLiteral("0 задач"));
    QCOMPARE(bar.projectText(), QString());
    QCOMPARE(bar.languageText(), QStringLiteral("RU"));
    s.language = AppLanguage::en;
    s.isSending = true;
    // With both orchestrated mode and automatic routing set, the mode reads "Team".
    s.orchestratedMode = true;
    s.autoRoute = true;
    s.messageCount = 3;
    s.taskCount = 1;
    // Only the last component of the path is shown, here "my-app".
    s.projectPath = QStringLiteral("/home/u/Projects/my-app");
    bar.setState(s);
    QCOMPARE(bar.activityText(), QStringLiteral("Running"));
    QCOMPARE(bar.modeText(), QStringLiteral("Team"));
    QCOMPARE(bar.messagesText(), QStringLiteral("3 msg."));
    QCOMPARE(bar.tasksText(), QStringLiteral("1 tasks"));
    QCOMPARE(bar.projectText(), QStringLiteral("my-app"));
    QCOMPARE(bar.languageText(), QStringLiteral("EN"));
  }

  void topBarRunningFormTimerAndStop() {
    // Declared before the bar, so it is destroyed after it: the bar is given a pointer to this
    // clock. Time moves only through advance(), and the test never waits.
    ManualClock clock;
    TopBarView bar(&clock);
    bar.resize(900, 40);
    bar.show();
    QVERIFY(!bar.showsRunningCapsule());
    QVERIFY(!bar.showsTimerPill());
    QVERIFY(!bar.showsTestChatToggle());
    TopBarState s;
    s.isSending = true;  // sending without a task: still "Ready"
    bar.setState(s);
    QVERIFY(!bar.showsRunningCapsule());

    TaskItem t = makeTask(TaskState::running, QStringLiteral("t"));
    t.startedAt = clock.now().addSecs(-45);
    s.runningTask = t;
    bar.setState(s);
    QVERIFY(bar.showsRunningCapsule());
    QVERIFY(bar.showsTimerPill());
    // The capsule writes a Latin "s" even in Russian, while the timer pill below follows the
    // language with a Cyrillic one.
    QCOMPARE(bar.capsuleTime(), QStringLiteral("45s"));
    QCOMPARE(bar.timerText(), QStringLiteral("45с"));
    // 45 + 15 = 60 seconds, where the format turns to minutes. No new state is set: the advance
    // alone must refresh both texts.
    clock.advance(15000);
    QCOMPARE(bar.capsuleTime(), QStringLiteral("1:00"));
    QCOMPARE(bar.timerText(), QStringLiteral("1:00"));
    s.language = AppLanguage::en;
    // The clock has moved on by 15 seconds, so the start is taken anew from now() to give exactly
    // 5.
    t.startedAt = clock.now().addSecs(-5);
    s.runningTask = t;
    bar.setState(s);
    QCOMPARE(bar.timerText(), QStringLiteral("5s"));
    QCOMPARE(bar.stopButton()->text(), QStringLiteral("Stop"));
    QSignalSpy stop(&bar, &TopBarView::stopRequested);
    bar.stopButton()->click();
    QCOMPARE(stop.size(), 1);

    // A finished task no longer grows.
    t.state = TaskState::done;
    // The end is the start plus 30 seconds, so the duration is exact. At the check below only 10
    // seconds have passed since the start, so a bar still counting from the clock would read
    // "10s", not "30s".
    t.finishedAt = *t.startedAt;
    t.finishedAt = t.finishedAt->addSecs(30);
    s.runningTask = t;
    bar.setState(s);
    clock.advance(5000);
    QCOMPARE(bar.capsuleTime(), QStringLiteral("30s"));
    bar.hide();
    QCOMPARE(clock.pendingCount(), 0);  // nothing ticks while hidden
  }

  // The panel hands the bar a new state with every streamed chunk: while
  // the same task runs, with only its output grown, nothing in the bar is
  // laid out or painted anew; another agent is shown at once.
  void topBarStaysAsItIsWhileTheSameTaskStreams() {
    ManualClock clock;
    TopBarView bar(&clock);
    bar.resize(900, 40);
    bar.show();
    // A window that is not exposed gets no paint events, and the zero expected below would then
    // prove nothing.
    QVERIFY(QTest::qWaitForWindowExposed(&bar));
    TaskItem t = makeTask(TaskState::running, QStringLiteral("t"));
    t.startedAt = clock.now().addSecs(-5);
    TopBarState s;
    s.isSending = true;
    s.runningTask = t;
    bar.setState(s);
    // Takes in the layout and paint events left from showing the bar and setting the first state,
    // before the counter is installed. Handling one event can post another, hence several turns.
    for (int turn = 0; turn < 3; ++turn) QCoreApplication::processEvents();
    // Counts layout requests as well as paints, and returns false so that the widgets still handle
    // their events as usual.
    struct Counter : QObject {
      int paints = 0;
      bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint || e->type() == QEvent::LayoutRequest) ++paints;
        return false;
      }
    } counter;
    // Qt delivers paint events to each widget separately, so a filter on the bar alone would miss
    // its children. Widgets created after this point are not watched.
    const QList<QWidget*> all = bar.findChildren<QWidget*>();
    for (QWidget* w : all) w->installEventFilter(&counter);
    bar.installEventFilter(&counter);
    // Events are processed after every chunk, so an update that a chunk schedules is handled and
    // counted within its own turn.
    for (int chunk = 0; chunk < 5; ++chunk) {
      t.outputPreview += QStringLiteral("chunk %1\n").arg(chunk);
      s.runningTask = t;
      bar.setState(s);
      QCoreApplication::processEvents();
    }
    QCOMPARE(counter.paints, 0);
    // Another agent: its icon is drawn.
    t.agent.icon = QStringLiteral("hammer.fill");
    // The task keeps its id, so a bar that compared ids alone would miss this change.
    t.agent.name = QStringLiteral("other");
    s.runningTask = t;
    bar.setState(s);
    QCoreApplication::processEvents();
    QVERIFY(counter.paints > 0);
  }

  void topBarTogglesAndProjectMenu() {
    // This bar is never shown, so the shows…() checks here must hold for a widget that is not on
    // screen.
    TopBarView bar;
    TopBarState s;
    s.showDeveloperUI = true;
    s.useTestChat = true;
    bar.setState(s);
    QVERIFY(bar.showsTestChatToggle());
    QCOMPARE(bar.testChatButton()->text(), QStringLiteral("Тест ВКЛ"));
    QCOMPARE(bar.testChatButton()->toolTip(), QStringLiteral("Тестовый чат включен"));
    s.autoQAIsRunning = true;
    bar.setState(s);
    QVERIFY(bar.showsAutoQA());

    // With no projects detected the menu holds nothing but the scan entry, so first() below is
    // that entry.
    QCOMPARE(actionTexts(bar.projectMenu()), QStringList({"Сканировать проекты"}));
    QSignalSpy refresh(&bar, &TopBarView::refreshProjectsRequested);
    bar.projectMenu()->actions().first()->trigger();
    QCOMPARE(refresh.size(), 1);
    QCOMPARE(bar.projectLabel(), QStringLiteral("Проект"));

    // Both folders are called "R&D" and differ only in their parent. The menu takes its text from
    // the path, not from the names "a" and "b", and doubles the ampersand because Qt reads a
    // single one in an action's text as a mnemonic.
    DetectedProject a{newUuid(), QStringLiteral("a"), QStringLiteral("/home/u/Projects/R&D"), QStringLiteral("Git")};
    DetectedProject b{newUuid(), QStringLiteral("b"), QStringLiteral("/home/u/Desktop/R&D"), QStringLiteral("Git")};
    s.language = AppLanguage::en;
    s.detectedProjects = {a, b};
    // A new id and another name, with only the path equal to b's: the check mark at index 3 can
    // come from nothing else.
    s.selectedProject = DetectedProject{newUuid(), QStringLiteral("other name"), b.path, QStringLiteral("Git")};
    bar.setState(s);
    QCOMPARE(actionTexts(bar.projectMenu()), QStringList({"No project", "-", "R&&D", "R&&D", "-", "Refresh list"}));
    const auto actions = bar.projectMenu()->actions();
    QVERIFY(!actions.at(0)->isChecked());
    QVERIFY(!actions.at(2)->isChecked());
    QVERIFY(actions.at(3)->isChecked());  // only the same path carries the check
    QCOMPARE(bar.projectLabel(), QStringLiteral("R&&D"));
    QCOMPARE(bar.projectLabelColor(), theme::cyan());
    QSignalSpy chosen(&bar, &TopBarView::projectChosen);
    // "No project" still emits the signal, carrying an empty optional.
    actions.at(0)->trigger();
    QVERIFY(!chosen.last().first().value<std::optional<DetectedProject>>().has_value());
    // A selection no longer found keeps its label; nothing is checked.
    s.detectedProjects = {a};
    bar.setState(s);
    for (QAction* act : bar.projectMenu()->actions()) QVERIFY(!act->isChecked());
    QCOMPARE(bar.projectLabel(), QStringLiteral("R&&D"));
  }

  void localSectionRowsEmptyStateAndKeys() {
    test::TempHome home;
    SidebarLocalSection section;
    section.show();
    QVERIFY(section.showsEmptyState());
    LocalAgent a = LocalAgent::builtInAgents().at(0);
    LocalAgent b = LocalAgent::builtInAgents().at(1);
    a.isEnabled = false;
    b.isEnabled = false;
    // Disabled agents still get their rows, but they do not count against the empty state.
    section.setAgents({a, b}, a, false, AppLanguage::en);
    QVERIFY(section.showsEmptyState());  // only disabled agents
    QCOMPARE(section.rows().size(), 2);
    QVERIFY(section.rows().first()->isActive());
    b.isEnabled = true;
    // Kept only to compare addresses after the next update; a section that rebuilt its rows would
    // fail there.
    AgentRow* firstRow = section.rows().first();
    section.setAgents({a, b}, a, true, AppLanguage::en);
    QVERIFY(!section.showsEmptyState());
    QCOMPARE(section.rows().first(), firstRow);  // rows are kept by id
    QVERIFY(!section.rows().first()->isActive());  // automatic routing: no row active

    QSignalSpy prompt(&section, &SidebarLocalSection::openPrompt);
    // Built without a parent, so the unique_ptr is the menu's sole owner.
    std::unique_ptr<QMenu> menu(section.rows().first()->buildContextMenu(nullptr));
    menu->actions().at(1)->trigger();
    QCOMPARE(prompt.last().at(0).toString(), QStringLiteral("local:") + a.id);
    QCOMPARE(prompt.last().at(1).toString(), QStringLiteral("Instructions: ") + a.name);
    QSignalSpy launcher(&section, &SidebarLocalSection::launcherOpenRequested);
    // Agent a is still disabled, so the empty state is back and can be clicked, and the row of b
    // must go.
    section.setAgents({a}, std::nullopt, false, AppLanguage::ru);
    section.emptyState()->click();
    QCOMPARE(launcher.size(), 1);
    QCOMPARE(section.rows().size(), 1);
  }

  void apiSectionRowsColoursAndCache() {
    SidebarApiSection section;
    section.show();
    QVERIFY(section.showsEmptyState());
    ApiAgentConfig openai;
    openai.id = newUuid();
    openai.provider = ApiProvider::openai;
    ApiAgentConfig router;
    router.id = newUuid();
    router.provider = ApiProvider::openrouter;
    router.selectedModels = {QStringLiteral("x/m1"), QStringLiteral("m2")};
    ApiAgentConfig emptyRouter;
    emptyRouter.id = newUuid();
    emptyRouter.provider = ApiProvider::openrouter;
    // The section asks this predicate whether a model is on; here that means its name is not in
    // the config's disabled list.
    const auto enabled = [](const QString& m, const ApiAgentConfig& c) { return !c.disabledModels.contains(m); };
    section.setAgents({openai, router, emptyRouter}, {}, AppLanguage::en, enabled);
    QVERIFY(!section.showsEmptyState());
    QCOMPARE(section.rows().size(), 3);  // one config row, two model rows, none for no models
    auto* configRow = qobject_cast<ApiAgentStatusRow*>(section.rows().at(0));
    QVERIFY(configRow);
    QCOMPARE(configRow->dotColor(), theme::red());  // no status yet: offline
    auto* modelRow = qobject_cast<ApiAgentModelStatusRow*>(section.rows().at(1));
    // The title drops the part before the slash, while the prompt's key and heading below keep the
    // full "x/m1".
    QCOMPARE(modelRow->titleText(), QStringLiteral("m1"));
    QCOMPARE(section.colorCache().rebuildCount(), 1);

    QSignalSpy prompt(&section, &SidebarApiSection::openPrompt);
    modelRow->promptButton()->click();
    QCOMPARE(prompt.last().at(0).toString(), QStringLiteral("model:") + uuidText(router.id) + QStringLiteral("|x/m1"));
    QCOMPARE(prompt.last().at(1).toString(), QStringLiteral("Instructions: x/m1"));

    // One model is switched off and one added: 1 + 3 + 0 = 4 rows. The disabled m2 keeps its row
    // at index 2 and says "OFF".
    router.disabledModels = {QStringLiteral("m2")};
    router.selectedModels.append(QStringLiteral("m3"));
    section.setAgents({openai, router, emptyRouter}, {}, AppLanguage::en, enabled);
    QCOMPARE(section.colorCache().rebuildCount(), 1);  // models and flags do not rebuild the map
    QCOMPARE(section.rows().size(), 4);
    auto* m2 = qobject_cast<ApiAgentModelStatusRow*>(section.rows().at(2));
    QCOMPARE(m2->pill()->text(), QStringLiteral("OFF"));
    section.setAgents({}, {}, AppLanguage::en, enabled);
    QVERIFY(section.showsEmptyState());
  }

  void queueSectionShowsEightRowsAndAsks() {
    ManualClock clock;
    SidebarQueueSection section(&clock);
    section.show();
    QList<TaskItem> queue;
    // The texts "0" to "11" record each task's first position, which the check after the removal
    // relies on.
    for (int i = 0; i < 12; ++i) queue.append(makeTask(TaskState::done, QString::number(i)));
    queue[1].state = TaskState::failed;
    // The absent selection makes the first row the selected one, and the true flag gives the
    // "Running" badge.
    section.setQueue(queue, std::nullopt, true, AppLanguage::en);
    QCOMPARE(section.rows().size(), 8);
    QVERIFY(section.rows().first()->isSelected());  // no selection: the first row
    QCOMPARE(section.badge(), std::optional<QString>(QStringLiteral("Running")));
    QVERIFY(section.rows().at(1)->showsRetry());
    QVERIFY(!section.rows().at(0)->showsRetry());
    QSignalSpy retry(&section, &SidebarQueueSection::retryRequested);
    section.rows().at(1)->retryButton()->click();
    QCOMPARE(retry.last().first().toUuid(), queue[1].id);

    QSignalSpy chosen(&section, &SidebarQueueSection::taskChosen);
    // Index 3 is a finished task, so no retry button is there to take the click.
    QTest::mouseClick(section.rows().at(3), Qt::LeftButton, {}, QPoint(10, 10));
    QCOMPARE(chosen.last().first().toUuid(), queue[3].id);

    // Eleven tasks remain and each index now holds the text one higher, so the eight rows run from
    // "1" to "8". The selected task at index 5 is the one with text "6".
    queue.removeFirst();
    section.setQueue(queue, queue[5].id, false, AppLanguage::ru);
    QCOMPARE(section.rows().size(), 8);
    QCOMPARE(section.rows().last()->item().text, QStringLiteral("8"));
    QVERIFY(section.rows().at(5)->isSelected());
    QVERIFY(!section.badge());
    QCOMPARE(actionTexts(section.actionsMenu()),
             QStringList({"Очистить провалы", "Очистить завершённые", "-", "Очистить всё"}));
    QSignalSpy clearAll(&section, &SidebarQueueSection::clearAllRequested);
    // The separator counts as an action, which puts "clear all" at index 3.
    section.actionsMenu()->actions().at(3)->trigger();
    QCOMPARE(clearAll.size(), 1);
  }
};

// The class with Q_OBJECT is defined in this source file, so its generated moc code has to be
// included here, after the definition.
QTEST_MAIN(WindowBarsTest)
#include "tst_window_bars.moc"
