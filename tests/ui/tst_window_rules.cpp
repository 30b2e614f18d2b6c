// The rules the window's views follow: tab names, times, badges, the mode
// label, the identity colours with their cache, the queue menu and observers,
// and the agent added for an installed CLI agent.
#include "agents/api_agent_identity_colors.h"
#include "base/ids.h"
#include "ui/window/api_agent_keys.h"
#include "ui/window/cli_agent_adder.h"
#include "ui/window/main_tab.h"
#include "ui/window/task_queue_rules.h"
#include "ui/window/window_texts.h"

#include <QRegularExpression>
#include <QTest>

using namespace korvantis;

namespace {

// Each call gives a new id and the same fixed UTC creation time, so elapsed times in the tests do
// not depend on the clock. No start or finish time is set here; a test that needs them sets them
// itself.
TaskItem task(TaskState state, const QString& text = QString()) {
  TaskItem t;
  t.id = newUuid();
  t.text = text;
  t.state = state;
  t.createdAt = QDateTime(QDate(2025, 3, 1), QTime(9, 0), Qt::UTC);
  return t;
}

// The colour keys are built from the id, so two configurations of the same provider still count as
// different ones.
ApiAgentConfig config(ApiProvider provider, QStringList models = {}) {
  ApiAgentConfig c;
  c.id = newUuid();
  c.provider = provider;
  c.selectedModels = models;
  return c;
}

}  // namespace

// The slots share no members, so they can run alone or in another order. A slot whose name ends in
// _data fills the table for the slot of the same name, which then runs once per row.
class WindowRulesTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void tabsHaveTheirRawValuesTitlesAndPlaces() {
    // The loop below checks only the tabs the list returns, so the fixed size is what notices a
    // tab added to or dropped from it.
    QCOMPARE(allMainTabs().size(), 7);
    for (ContentViewMainTab tab : allMainTabs()) QCOMPARE(mainTabFromRawValue(mainTabRawValue(tab)), tab);
    QCOMPARE(mainTabRawValue(ContentViewMainTab::files), QStringLiteral("files"));
    QCOMPARE(mainTabTitle(ContentViewMainTab::files, AppLanguage::ru), QStringLiteral("Артефакты"));
    QCOMPARE(mainTabTitle(ContentViewMainTab::files, AppLanguage::en), QStringLiteral("Artifacts"));
    QCOMPARE(mainTabTitle(ContentViewMainTab::git, AppLanguage::ru), QStringLiteral("Git"));
    QCOMPARE(mainTabTitle(ContentViewMainTab::terminal, AppLanguage::ru), QStringLiteral("Терминал"));
    // Text that is no tab's raw value gives an empty result instead of a default tab, so the
    // caller has to handle it.
    QVERIFY(!mainTabFromRawValue(QStringLiteral("Output")));
    QVERIFY(!mainTabFromRawValue(QString()));
    QVERIFY(isPrimaryMainTab(ContentViewMainTab::history));
    QVERIFY(!isPrimaryMainTab(ContentViewMainTab::terminal));
    QVERIFY(!isPrimaryMainTab(ContentViewMainTab::git));
  }

  void finishedTaskTimes_data() {
    QTest::addColumn<qint64>("startOffsetMs");  // startedAt after createdAt; -1: no startedAt
    QTest::addColumn<qint64>("runMs");
    QTest::addColumn<QString>("text");
    // Part seconds are cut off, not rounded: 59900 ms stays 59s and does not become 1m 0s.
    QTest::newRow("59.9 s") << qint64(0) << qint64(59900) << "59s";
    QTest::newRow("60 s") << qint64(0) << qint64(60000) << "1m 0s";
    // Minutes do not roll over into hours: 3725 s is 62 * 60 + 5, so the text is 62m 5s.
    QTest::newRow("3725 s") << qint64(0) << qint64(3725000) << "62m 5s";
    QTest::newRow("7500 s") << qint64(0) << qint64(7500000) << "125m 0s";
    // A finish 5 s before the start is clamped to zero, so no negative time is shown.
    QTest::newRow("finish before start") << qint64(0) << qint64(-5000) << "0s";
    QTest::newRow("no start: from creation") << qint64(-1) << qint64(42000) << "42s";
  }
  void finishedTaskTimes() {
    QFETCH(qint64, startOffsetMs);
    QFETCH(qint64, runMs);
    QFETCH(QString, text);
    TaskItem t = task(TaskState::done);
    // The start lies 30 s after creation, so counting from the wrong moment shows: the 60 s row
    // would read 1m 30s if measured from createdAt. With -1 startedAt stays unset and the run is
    // counted from createdAt.
    const QDateTime start = startOffsetMs < 0 ? t.createdAt : t.createdAt.addMSecs(startOffsetMs + 30000);
    if (startOffsetMs >= 0) t.startedAt = start;
    t.finishedAt = start.addMSecs(runMs);
    QCOMPARE(miniTaskElapsedText(t), std::optional<QString>(text));
  }

  void finishedTaskWithoutFinishTimeShowsNoTime() {
    QVERIFY(!miniTaskElapsedText(task(TaskState::failed)));
  }

  void runningTimes_data() {
    QTest::addColumn<qint64>("seconds");
    QTest::addColumn<QString>("capsule");
    QTest::addColumn<QString>("timerEn");
    QTest::addColumn<QString>("timerRu");
    QTest::newRow("0") << qint64(0) << "0s" << "0s" << "0с";
    QTest::newRow("45") << qint64(45) << "45s" << "45s" << "45с";
    // The last second with a unit. From 60 on both functions switch to minutes and two-digit
    // seconds, which need no translation: 187 is 3 * 60 + 7, so 3:07.
    QTest::newRow("59") << qint64(59) << "59s" << "59s" << "59с";
    QTest::newRow("60") << qint64(60) << "1:00" << "1:00" << "1:00";
    QTest::newRow("187") << qint64(187) << "3:07" << "3:07" << "3:07";
    // An hour is still written in minutes, 60:00.
    QTest::newRow("3600") << qint64(3600) << "60:00" << "60:00" << "60:00";
  }
  void runningTimes() {
    QFETCH(qint64, seconds);
    QFETCH(QString, capsule);
    QFETCH(QString, timerEn);
    QFETCH(QString, timerRu);
    QCOMPARE(runningTimeShort(seconds), capsule);
    QCOMPARE(runningTimeTimer(seconds, AppLanguage::en), timerEn);
    QCOMPARE(runningTimeTimer(seconds, AppLanguage::ru), timerRu);
  }

  void modeLabelFollowsTheSendsOrder_data() {
    QTest::addColumn<bool>("flow");
    QTest::addColumn<bool>("team");
    QTest::addColumn<bool>("autoRoute");
    QTest::addColumn<bool>("selected");
    QTest::addColumn<QString>("english");
    QTest::addColumn<QString>("russian");
    QTest::newRow("flow wins over auto") << true << false << true << true << "Flow" << "Flow";
    QTest::newRow("team wins over auto") << false << true << true << true << "Team" << "Команда";
    QTest::newRow("auto wins over agent") << false << false << true << true << "Auto" << "Auto";
    // The name must come back with its single ampersand. Qt menus and buttons read that character
    // as a shortcut mark, so escaping it belongs where the text is shown, not in this label.
    QTest::newRow("agent by hand") << false << false << false << true << "Claude & Co" << "Claude & Co";
    QTest::newRow("nothing") << false << false << false << false << "—" << "—";
  }
  void modeLabelFollowsTheSendsOrder() {
    QFETCH(bool, flow);
    QFETCH(bool, team);
    QFETCH(bool, autoRoute);
    QFETCH(bool, selected);
    QFETCH(QString, english);
    QFETCH(QString, russian);
    std::optional<LocalAgent> agent;
    // Without a selection the optional stays empty, and with the three flags off that gives the
    // dash.
    if (selected) {
      agent = LocalAgent{};
      agent->name = QStringLiteral("Claude & Co");
    }
    QCOMPARE(statusBarModeLabel(flow, team, autoRoute, agent, AppLanguage::en), english);
    QCOMPARE(statusBarModeLabel(flow, team, autoRoute, agent, AppLanguage::ru), russian);
  }

  void badgesFollowTheirRules() {
    TabBadgeInputs none;
    for (ContentViewMainTab tab : allMainTabs()) QCOMPARE(tabBadge(tab, none).kind, TabBadge::Kind::none);

    const QList<TaskItem> unfinished = {task(TaskState::queued), task(TaskState::running)};
    QCOMPARE(finishedTaskCount(unfinished), 0);
    const QList<TaskItem> mixed = {task(TaskState::done), task(TaskState::running), task(TaskState::failed)};
    // Done and failed tasks both count as finished and the running one does not, so the last value
    // is 2. The values are given by position; reordering the fields of TabBadgeInputs would change
    // what they mean here.
    TabBadgeInputs in{3, 2, true, finishedTaskCount(mixed)};
    const TabBadge history = tabBadge(ContentViewMainTab::history, in);
    QCOMPARE(history.kind, TabBadge::Kind::number);
    QCOMPARE(history.count, 2);
    QCOMPARE(tabBadge(ContentViewMainTab::chat, in).count, 3);
    QCOMPARE(tabBadge(ContentViewMainTab::files, in).count, 2);
    QCOMPARE(tabBadge(ContentViewMainTab::preview, in).kind, TabBadge::Kind::indicator);
    // Every input is filled by now, yet these two tabs stay bare.
    QCOMPARE(tabBadge(ContentViewMainTab::output, in).kind, TabBadge::Kind::none);
    QCOMPARE(tabBadge(ContentViewMainTab::terminal, in).kind, TabBadge::Kind::none);
  }

  void colourMapFollowsKeysHashesAndCollisions() {
    QVERIFY(apiAgentKeys({}).isEmpty());
    const ApiAgentConfig a = config(ApiProvider::openai);
    const ApiAgentConfig r = config(ApiProvider::openrouter, {QStringLiteral("x/m1"), QStringLiteral("m2")});
    const auto map = apiAgentKeys({a, r});
    // One key for the first configuration, one for the second and one for each of its two models:
    // 1 + 1 + 2 = 4.
    QCOMPARE(map.size(), 4);
    QVERIFY(map.contains(QStringLiteral("api:") + uuidText(a.id)));
    QVERIFY(map.contains(QStringLiteral("model:") + uuidText(r.id) + QStringLiteral("|x/m1")));
    // Up to ten keys get ten distinct colours; the eleventh shares one.
    QList<ApiAgentConfig> many;
    for (int i = 0; i < 10; ++i) many.append(config(ApiProvider::anthropic));
    const auto ten = apiAgentKeys(many);
    QSet<QRgb> distinct;
    for (const QColor& c : ten) distinct.insert(c.rgba());
    QCOMPARE(distinct.size(), 10);
    many.append(config(ApiProvider::anthropic));
    const auto eleven = apiAgentKeys(many);
    for (int i = 0; i < 10; ++i)  // appending keeps earlier configurations' colours
      QCOMPARE(eleven.value(apiAgentKey(many[i].id)), ten.value(apiAgentKey(many[i].id)));
    // The eleventh key takes the colour at its hashed index.
    quint64 h = 5381;
    // The hash is worked out again here, so a change to the one in the code is noticed. From 5381
    // a first byte of 97 gives 177573 ^ 97 = 177604. The cast to quint8 keeps bytes above 127 from
    // being sign-extended where char is signed, and the unsigned product simply wraps on overflow.
    for (const char byte : apiAgentKey(many.last().id).toUtf8()) h = (h * 33) ^ quint64(quint8(byte));
    // All ten colours are taken by now, so the key stays at its own index instead of moving to a
    // free one. The 10 has to match the size of the palette.
    QCOMPARE(eleven.value(apiAgentKey(many.last().id)), apiAgentIdentityPalette().at(int(h % 10)));
  }

  void colourCacheRebuildsOnlyWhenIdsOrProvidersChange() {
    ApiColorMapCache cache;
    QVERIFY(cache.colorMap({}).isEmpty());
    // Asking a new cache for no configurations returns an empty map and does not count as a
    // rebuild.
    QCOMPARE(cache.rebuildCount(), 0);
    QCOMPARE(cache.lastKey(), QString());
    ApiAgentConfig r = config(ApiProvider::openrouter, {QStringLiteral("m1")});
    cache.colorMap({r});
    QCOMPARE(cache.rebuildCount(), 1);
    // The key holds the id and the provider only. This is why the changes to the models and the
    // enabled flag below leave it the same.
    QCOMPARE(cache.lastKey(), uuidText(r.id) + QStringLiteral("openrouter"));
    // A further model, or switching the configuration off, keeps the map:
    // the new model falls back to its configuration's colour.
    r.selectedModels.append(QStringLiteral("m2"));
    r.isEnabled = false;
    const auto map = cache.colorMap({r});
    QCOMPARE(cache.rebuildCount(), 1);
    const QString modelKey = apiModelAgentKey(r.id, QStringLiteral("m2"));
    QVERIFY(!map.contains(modelKey));
    // The kept map has no entry for m2, so identityColor returns its third argument, the colour of
    // the configuration.
    QCOMPARE(identityColor(map, modelKey, map.value(apiAgentKey(r.id))), map.value(apiAgentKey(r.id)));
    r.provider = ApiProvider::openai;
    // The id is the same as before; the new provider alone changes the key and forces the second
    // rebuild.
    cache.colorMap({r});
    QCOMPARE(cache.rebuildCount(), 2);
  }

  void clearingMenuKeepsOrder() {
    const QList<TaskItem> q = {task(TaskState::queued, "q"), task(TaskState::done, "d"),
                               task(TaskState::running, "r"), task(TaskState::failed, "f")};
    const auto texts = [](const QList<TaskItem>& list) {
      QStringList out;
      for (const TaskItem& t : list) out << t.text;
      return out;
    };
    QCOMPARE(texts(withoutFailedTasks(q)), QStringList({"q", "d", "r"}));
    // Finished covers both done and failed, so this drops two tasks where the call above drops
    // one.
    QCOMPARE(texts(withoutFinishedTasks(q)), QStringList({"q", "r"}));
  }

  void queueWatchActsOncePerFoundTask() {
    TaskItem first = task(TaskState::done), second = task(TaskState::done), running = task(TaskState::running);
    // The search returns the match nearest the end of the list: first and second are both done,
    // and second comes later.
    QCOMPARE(lastTaskIdWithState({first, running, second, task(TaskState::queued)}, TaskState::done), second.id);
    QVERIFY(!lastTaskIdWithState({running}, TaskState::done));

    TaskQueueWatch watch(TaskState::done);
    // A task already done at the very first update is reported; the watch needs no earlier call to
    // compare with.
    QCOMPARE(watch.update({running, first}), std::optional<QUuid>(first.id));
    // Progress of the running task leaves the done task in place: no second act.
    running.progress = 0.5;
    QVERIFY(!watch.update({running, first}));
    QVERIFY(!watch.update({running, first}));
    // The queue is newest first: a task finishing at the front acts, although
    // an older done task lies nearer the end.
    running.state = TaskState::done;
    second.state = TaskState::running;
    // The last done task here is still first, which was reported before. The watch therefore has
    // to tell which task newly reached the state, not just look at the last match.
    QCOMPARE(watch.update({second, running, first}), std::optional<QUuid>(running.id));
    QVERIFY(!watch.update({second, running, first}));
    second.state = TaskState::done;
    QCOMPARE(watch.update({second, running, first}), std::optional<QUuid>(second.id));
    QVERIFY(!watch.update({second, running, first}));
    // A task that leaves the state and comes back acts again.
    second.state = TaskState::running;
    // This update is needed: the watch learns that the task left the state only from the list it
    // is given. Without the call, the next list would look the same as the one before.
    QVERIFY(!watch.update({second, running, first}));
    second.state = TaskState::done;
    QCOMPARE(watch.update({second, running, first}), std::optional<QUuid>(second.id));
  }

  void agentForInstalledTemplate() {
    CLIAgentTemplate builtIn;
    // The binary alone decides the match. The built-in agent comes back unchanged, and the other
    // name set on the template is ignored.
    builtIn.binary = LocalAgent::builtInAgents().first().binary;
    builtIn.name = QStringLiteral("Other name");
    QCOMPARE(agentForTemplate(builtIn), LocalAgent::builtInAgents().first());

    CLIAgentTemplate custom{QStringLiteral("t"), QStringLiteral("Tool"), QStringLiteral("mytool"),
                            QStringLiteral("terminal"), Qt::red, QStringLiteral("Does things"),
                            QStringLiteral("npm i -g mytool")};
    const LocalAgent a = agentForTemplate(custom);
    // The id ends in eight generated hex digits, as in custom-mytool-1A2B3C4D, so it is checked by
    // pattern and not by equality.
    QVERIFY(QRegularExpression(QStringLiteral("^custom-mytool-[0-9A-F]{8}$")).match(a.id).hasMatch());
    QCOMPARE(a.name, QStringLiteral("Tool"));
    QCOMPARE(a.binary, QStringLiteral("mytool"));
    // The template has no arguments or keywords of its own for these fields: the agent gets the
    // task placeholder as its one argument and the binary as its one keyword.
    QCOMPARE(a.arguments, QStringList({QStringLiteral("{task}")}));
    QCOMPARE(a.keywords, QStringList({QStringLiteral("mytool")}));
    QCOMPARE(a.icon, QStringLiteral("terminal"));
    QCOMPARE(a.description, QStringLiteral("Does things"));
    QVERIFY(a.isEnabled);
    QVERIFY(hasAgentWithBinary({a}, QStringLiteral("mytool")));
    // The binary has to match in full; a mere prefix of it does not count.
    QVERIFY(!hasAgentWithBinary({a}, QStringLiteral("mytoo")));
  }
};

// These rules need no widgets, so the test runs on a QCoreApplication without a display.
QTEST_GUILESS_MAIN(WindowRulesTest)
#include "tst_window_rules.moc"
