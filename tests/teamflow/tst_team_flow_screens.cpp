// test-labels: xvfb screen
// The team-flow views on an X server, in both languages: the builder with a
// full-stack flow, an API node and a long Cyrillic name, the empty canvas,
// the execution log mid-run at 45% and 150%, and the debate arena with real
// web views before and after a winner, where an agent's page cannot read
// local files. No label is cut short and every symbol is drawn. With
// KORVANTIS_SCREENSHOT_DIR set, the screens are saved there as PNG.
#include "team_flow_fixture.h"
#include "model/app_support.h"
#include "preview/web_preview_panel.h"
#include "support/temp_home.h"
#include "support/web_screen_checks.h"
#include "teamflow/canvas_interaction.h"
#include "teamflow/debate_arena_view.h"
#include "teamflow/flow_execution_log.h"
#include "teamflow/team_flow_builder_sheet.h"
#include "teamflow/team_flow_canvas.h"
#include "teamflow/team_flow_look.h"
#include "ui/window/appearance.h"
#include "ui/window/content_view_state.h"
#include "ui/window/symbol_icon.h"
#include "ui/window/window_widgets.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QScreen>
#include <QTest>
#include <QVariantAnimation>
#include <QWebEngineView>
#include <QWheelEvent>

using namespace korvantis;
using namespace korvantis::test;

namespace {

// Pending events run first, so labels are measured after the latest change has been laid out. A
// failing QVERIFY2 returns from this helper only: the shot is skipped and the failure recorded,
// but the calling test goes on with its next step.
void check(QWidget* root, const QString& name) {
  QCoreApplication::processEvents();
  const QStringList clipped = clippedLabels(root);
  QVERIFY2(clipped.isEmpty(), qPrintable(name + QStringLiteral(": ") + clipped.join(QStringLiteral(", "))));
  saveShot(root, name);
}

// Delivers one wheel event through sendEvent, so it has been handled by the time this returns. An
// angle of 120 is one notch of an ordinary wheel; the pixel delta stays null, which leaves the
// angle as the only measure of the turn.
void wheel(QWidget* target, int angle) {
  QWheelEvent event(QPointF(5, 5), target->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, angle), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(target, &event);
}

const QString kLongName = QStringLiteral("Локальный агент с очень длинным названием");

// All styling is inline and nothing is fetched, so the page renders the same without a network.
const QString kPage = QStringLiteral(
    "<!doctype html><html><head><style>body{background:#f4f1ea;font:15px sans-serif} h1{color:#3b3bd1}"
    "</style></head><body><h1>Кофейня «Утро»</h1><p>Свежая выпечка и авторский кофе — каждый день.</p>"
    "</body></html>");

}  // namespace

class TeamFlowScreensTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void initTestCase() { applyDarkAppearance(*qApp); }

  // Asks the icon theme for the mapped name instead of drawing anything; the symbol's own name is
  // the failure message. The list is kept by hand, so a symbol newly used in these views has to be
  // added here to be covered.
  void everySymbolIsInTheTheme() {
    for (const char* name : {"flame.fill", "crown.fill", "flag.fill", "flag", "network", "sparkle.magnifyingglass",
                             "quote.bubble", "sparkles", "point.3.filled.connected.trianglepath.dotted",
                             "point.3.connected.trianglepath.dotted", "squares.below.rectangle", "square.stack.3d.up",
                             "plus.circle.fill", "xmark", "checkmark", "cursorarrow.click.2", "trash", "bolt.fill",
                             "checkmark.circle.fill"})
      QVERIFY2(QIcon::hasThemeIcon(symbolIconName(QString::fromLatin1(name))), name);
  }

  void screens_data() {
    QTest::addColumn<bool>("english");
    QTest::newRow("ru") << false;
    QTest::newRow("en") << true;
  }
  void screens() {
    QFETCH(bool, english);
    // The prefix keeps the shots of the two language rows under separate names.
    const QString lang = english ? QStringLiteral("en-") : QStringLiteral("ru-");
    // An enabled provider with a token and one chosen model, so that the palette has an API agent
    // to offer beside the local ones.
    ApiAgentConfig api;
    api.id = newUuid();
    api.provider = ApiProvider::openrouter;
    api.token = QStringLiteral("or-key-4242");
    api.selectedModels = {QStringLiteral("meta/llama-3.1-70b")};
    api.isEnabled = true;
    TeamFlowFixture f({api});
    f.vm->setAppLanguage(english ? AppLanguage::en : AppLanguage::ru);
    LocalAgent longNamed = TeamFlowFixture::agent(kLongName);
    longNamed.icon = QStringLiteral("terminal.fill");
    QList<LocalAgent> agents = LocalAgent::builtInAgents();
    agents << longNamed;
    f.vm->agentVM().setLocalAgents(agents);
    TeamFlowManager& flow = f.vm->teamFlowManager();

    // The empty canvas.
    {
      // Nodes, edges and the start are set separately, so emptying the flow takes all three calls;
      // an edge or a start left behind would name a node that is gone.
      flow.setTeamFlowNodes({});
      flow.setTeamFlowEdges({});
      flow.setTeamFlowStartNodeID(std::nullopt);
      // Lives in its own block, so this sheet is destroyed before the next one is built on the
      // same view model.
      TeamFlowBuilderSheet sheet(*f.vm);
      sheet.resize(1100, 680);
      sheet.show();
      QVERIFY(QTest::qWaitForWindowExposed(&sheet));
      check(&sheet, lang + QStringLiteral("builder-empty"));
    }

    // Full stack, an API node, a long Cyrillic name.
    TeamFlowBuilderSheet sheet(*f.vm);
    sheet.resize(1100, 680);
    sheet.show();
    QVERIFY(QTest::qWaitForWindowExposed(&sheet));
    // The full-stack chain has five nodes: planning, two implementations, review and final. Index
    // 2 below is therefore the second implementation.
    sheet.applyTemplate(TeamFlowTemplate::fullStack);
    const QList<TeamFlowAgent> options = f.vm->teamFlowAgentOptions();
    sheet.addFromPalette(options.last());
    // The API agent is expected at the end of the options; the node just added and the API shot
    // further down rest on that.
    QCOMPARE(options.last().kind(), TeamFlowAgent::Kind::api);
    // A copy is edited and handed back through updateNode. Its id stays the same, so the edges,
    // the selection and the cardRect lookup still find the node.
    TeamFlowNode renamed = flow.teamFlowNodes().at(2);
    renamed.agent = TeamFlowAgent::local(longNamed);
    renamed.note = QStringLiteral("Сверстай адаптивно, без сторонних библиотек");
    flow.updateNode(renamed);
    sheet.setSelectedNodeID(renamed.id);
    flow.autoLayout();
    // The long name widens its card; nothing cuts it.
    const QRectF card = sheet.canvas()->cardRect(renamed.id);
    // The name is measured in the application's font, which need not be the card's, so 80% of that
    // width is enough here. Whether the label is really cut is left to check().
    QVERIFY(card.width() > QFontMetricsF(QApplication::font()).horizontalAdvance(kLongName) * 0.8);
    check(&sheet, lang + QStringLiteral("builder"));
    sheet.setSelectedNodeID(flow.teamFlowNodes().last().id);
    check(&sheet, lang + QStringLiteral("builder-api-node"));
    sheet.close();

    // The log mid-run, at 45% and at 150%.
    QWidget window;
    window.resize(1000, 620);
    ContentViewState state;
    auto* log = new FlowExecutionLog(*f.vm, &window);
    new FlowExecutionLogHost(&window, log, *f.vm, state);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The log entries are taken from the running order, not from the order of the node list; at
    // least three nodes are needed for the indexes below.
    const QList<TeamFlowNode> order = flow.executionOrder(true);
    QList<FlowStepEntry> steps;
    // The last field is true for entries 0 and 1 and false for entry 2, the step that is made the
    // active node below.
    for (int i = 0; i < 3; ++i)
      steps << FlowStepEntry{newUuid(), order.at(i).id, teamFlowAgentName(order.at(i).agent), QString(), QString(), i < 2};
    flow.setIsRunningFlow(true);
    flow.setFlowStepLog(steps);
    flow.setActiveFlowNodeID(order.at(2).id);
    // The log is never shown by hand: it has to appear in answer to the run state set above, hence
    // the retrying check.
    QTRY_VERIFY(log->isVisible());
    QTest::qWait(300);
    QCOMPARE(log->miniGraph()->zoomLabel(), QStringLiteral("45%"));
    check(&window, lang + QStringLiteral("log-45"));
    // A negative angle zooms in here: twelve notches take the label from 45% to 150%. The events
    // are handled synchronously, so the label can be compared without a wait.
    for (int i = 0; i < 12; ++i) wheel(log->miniGraph()->surface(), -120);
    QCOMPARE(log->miniGraph()->zoomLabel(), QStringLiteral("150%"));
    check(&window, lang + QStringLiteral("log-150"));
    flow.setIsRunningFlow(false);
  }

  // Five debaters in an arena as narrow as the preview tab of the smallest
  // window: each page takes its panel's width (the panel holds no device
  // frame) and no page shows scroll bars, however tall or wide it is.
  void arenaOfFiveShowsNoScrollBars() {
    TempHome home;
    // At 600 by 3000 the block overflows its narrow panel in both directions, so a page that could
    // show scroll bars would have reason to.
    const QString page = QStringLiteral("<!doctype html><html><body style='margin:0'>"
                                        "<div style='width:600px;height:3000px;background:#ddd'>Кофейня</div></body></html>");
    QList<DebateAgentPanel> panels;
    for (const char* name : {"Claude", "Gemini", "Codex", "Qwen", "GLM 5"}) panels << DebateAgentPanel{QString::fromUtf8(name), page};
    DebateArenaView arena(panels, std::nullopt, WebDeviceFrame::iphone);
    arena.resize(790, 440);
    arena.show();
    QVERIFY(QTest::qWaitForWindowExposed(&arena));
    // The row inside the arena's padding (16) and outline (1), five panels 2
    // apart, each with its outline's margin (2) on both sides.
    const int share = (arena.width() - 2 * 17 - 4 * 2) / 5 - 2 * 2;
    // Each page gets a fresh 15 second limit. The loop ends on loading or on timeout, and the
    // QVERIFY after it tells the two apart.
    for (int i = 0; i < 5; ++i) {
      QElapsedTimer timer;
      timer.start();
      while (!arena.page(i)->coordinator().isLoaded() && timer.elapsed() < 15000) QTest::qWait(20);
      QVERIFY(arena.page(i)->coordinator().isLoaded());
      QWidget* view = arena.page(i)->webView();
      // For a width of 790: 790 - 34 - 8 = 748, divided by 5 is 149 in whole pixels, less 4 gives
      // a share of 145. One pixel of rounding is allowed, so 144 passes.
      QVERIFY2(view->width() >= share - 1, qPrintable(QStringLiteral("%1 < %2").arg(view->width()).arg(share)));
      // The inner size of a window includes its scroll bars and the client size does not, so equal
      // values mean that no bar takes up room. The test on body keeps the script from passing
      // before the document has one.
      QVERIFY2(waitFor(view, QStringLiteral("document.body !== null && window.innerWidth === document.documentElement.clientWidth"
                                            " && window.innerHeight === document.documentElement.clientHeight")),
               qPrintable(panels.at(i).name));
    }
    check(&arena, QStringLiteral("arena-of-five"));
  }

  void arenaWithRealPages_data() { screens_data(); }
  void arenaWithRealPages() {
    QFETCH(bool, english);
    TempHome home;
    // No view model is passed to the arena, so the language goes in through the settings: after
    // TempHome is in place and before the view is built.
    openSettings()->setValue(QStringLiteral("appLanguage"), english ? QStringLiteral("en") : QStringLiteral("ru"));
    const QString lang = english ? QStringLiteral("en-") : QStringLiteral("ru-");
    const QList<DebateAgentPanel> panels{{QStringLiteral("Claude Code"), kPage},
                                         {QStringLiteral("Gemini CLI — длинное имя агента"), kPage},
                                         {QStringLiteral("Codex"), kPage}};
    DebateArenaView arena(panels, std::nullopt, WebDeviceFrame::desktop);
    arena.resize(900, 550);
    arena.show();
    QVERIFY(QTest::qWaitForWindowExposed(&arena));
    // A page's read of a local file gets nothing.
    for (int i = 0; i < 3; ++i) {
      QElapsedTimer timer;
      timer.start();
      while (!arena.page(i)->coordinator().isLoaded() && timer.elapsed() < 15000) QTest::qWait(20);
      QVERIFY(arena.page(i)->coordinator().isLoaded());
    }
    QWidget* view = arena.page(0)->webView();
    // fetch answers later, so its outcome is parked in window.__read and the script itself just
    // returns true. A successful read would leave "read" and a length, a rejected one "blocked";
    // "wait" means that neither has happened yet.
    evaluate(view, QStringLiteral("window.__read = 'wait'; fetch('file:///etc/hostname').then(r => r.text())"
                                  ".then(t => { window.__read = 'read ' + t.length; })"
                                  ".catch(() => { window.__read = 'blocked'; }); true"));
    QVERIFY(waitFor(view, QStringLiteral("window.__read !== 'wait'"), 15000));
    QCOMPARE(evaluate(view, QStringLiteral("window.__read")).toString(), QStringLiteral("blocked"));
    // The same file by a second route. The request is synchronous, so the function can return the
    // outcome directly; an empty answer without an exception would give "read 0" and still fail
    // the comparison.
    QCOMPARE(evaluate(view, QStringLiteral("(() => { try { const x = new XMLHttpRequest();"
                                           " x.open('GET', 'file:///etc/hostname', false); x.send();"
                                           " return 'read ' + x.responseText.length; } catch (e) { return 'blocked'; } })()"))
                 .toString(),
             QStringLiteral("blocked"));
    // The page must not have a file: address itself, since such pages can be granted access to
    // other local files.
    QVERIFY(evaluate(view, QStringLiteral("location.protocol")).toString() != QStringLiteral("file:"));
    check(&arena, lang + QStringLiteral("arena"));
    // The winner is given by name, so the text has to match a panel's name exactly.
    arena.setInputs(panels, QStringLiteral("Gemini CLI — длинное имя агента"), WebDeviceFrame::desktop);
    // An extra picture part of the way through the collapse, taken only when shots are saved. It
    // uses saveShot directly, so labels are not tested while the panels are still changing size.
    if (savingShots()) {
      QTest::qWait(350);
      saveShot(&arena, lang + QStringLiteral("arena-collapsing"));
    }
    // Only after the animation has stopped do the panels have their final widths, and only the
    // winner's may be left.
    QTRY_COMPARE(arena.collapseAnimation()->state(), QAbstractAnimation::Stopped);
    check(&arena, lang + QStringLiteral("arena-winner"));
    QCOMPARE(arena.shownPanelNames(), QStringList{QStringLiteral("Gemini CLI — длинное имя агента")});
  }
};

QTEST_MAIN(TeamFlowScreensTest)
#include "tst_team_flow_screens.moc"
