// The flow canvas under synthesized pointer events, and the flow builder
// sheet with its node inspector on the real team-flow manager.
#include "support/secondary_text_checks.h"
#include "team_flow_fixture.h"
#include "teamflow/team_flow_builder_sheet.h"
#include "teamflow/team_flow_canvas.h"
#include "teamflow/team_flow_look.h"
#include "teamflow/team_flow_templates.h"
#include "ui/window/theme.h"

#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QPaintEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

using namespace korvantis;
using namespace korvantis::test;

namespace {

// x and y are fractions of the canvas, not pixels: 0.2 and 0.5 on 1000 × 600 put the card's centre
// at (200, 300).
TeamFlowNode placed(const QString& name, double x, double y) {
  TeamFlowNode node = TeamFlowFixture::node(TeamFlowFixture::agent(name), TeamFlowNodeRole::implementation);
  node.x = x;
  node.y = y;
  return node;
}

// A canvas of 1000 × 600 with three nodes, A linked to B.
struct CanvasFixture {
  // The callbacks set in the constructor capture this, so a fixture has to stay where it was built
  // and must not be copied.
  TeamFlowCanvas canvas;
  QList<TeamFlowNode> nodes{placed("A", 0.2, 0.5), placed("B", 0.6, 0.5), placed("C", 0.6, 0.8)};
  // Moves and links are only recorded here. Neither the nodes nor the canvas's graph change until
  // a test passes a new graph back.
  QList<std::pair<QUuid, QPointF>> moves;
  QList<std::pair<QUuid, QUuid>> links;

  CanvasFixture() {
    canvas.resize(1000, 600);
    // A is the start node, and no node is selected yet.
    canvas.setGraph(nodes, {TeamFlowEdge{newUuid(), nodes.at(0).id, nodes.at(1).id}}, nodes.at(0).id);
    canvas.onMove = [this](const QUuid& id, QPointF p) { moves.append({id, p}); };
    canvas.onConnect = [this](const QUuid& from, const QUuid& to) { links.append({from, to}); };
    canvas.show();
  }
  // This and the two port helpers compute from the fixture's own nodes and the fixed size, not
  // from what the canvas shows. After a drag they still give the old place unless the test has
  // written the move into nodes.
  QPoint center(int i) const { return flowCardCenter(nodes.at(i), QSizeF(1000, 600)).toPoint(); }
  QPoint output(int i) const { return flowOutputPort(nodes.at(i), QSizeF(1000, 600)).toPoint(); }
  QPoint input(int i) const { return flowInputPort(nodes.at(i), QSizeF(1000, 600)).toPoint(); }
  void press(QPoint p) { QTest::mousePress(&canvas, Qt::LeftButton, {}, p); }
  void move(QPoint p) { QTest::mouseMove(&canvas, p); }
  void release(QPoint p) { QTest::mouseRelease(&canvas, Qt::LeftButton, {}, p); }
};

// A view model whose local agents are the built-in ones.
struct BuilderFixture : TeamFlowFixture {
  // Without local agents the palette and the agent picker would have no local entries to choose
  // from.
  explicit BuilderFixture(const QList<ApiAgentConfig>& apiAgents = {}) : TeamFlowFixture(apiAgents) {
    vm->agentVM().setLocalAgents(LocalAgent::builtInAgents());
  }
};

// Section headings are separator actions with a text. The brackets set them apart, so a test can
// tell the heading "[Local]" from an entry named Local.
QStringList actionTexts(QMenu* menu) {
  QStringList texts;
  for (QAction* action : menu->actions())
    texts << (action->isSeparator() ? QStringLiteral("[") + action->text() + QStringLiteral("]") : action->text());
  return texts;
}

}  // namespace

class TeamFlowBuilderTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void canvasClickSelectsWithoutMoving() {
    CanvasFixture f;
    QSignalSpy selected(&f.canvas, &TeamFlowCanvas::selectedNodeIDChanged);
    // Taken before the press, to be compared once the card is selected.
    const QRectF before = f.canvas.cardRect(f.nodes.at(1).id);
    f.press(f.center(1));
    f.move(f.center(1) + QPoint(3, 0));  // under 4 points: no drag
    f.release(f.center(1) + QPoint(3, 0));
    // A press and release within the drag threshold count as one click, so the signal comes
    // exactly once and no move is reported.
    QCOMPARE(selected.size(), 1);
    QCOMPARE(f.canvas.selectedNodeID(), f.nodes.at(1).id);
    QVERIFY(f.moves.isEmpty());
    // Selection changes colours only: the card keeps its size.
    QCOMPARE(f.canvas.cardRect(f.nodes.at(1).id), before);
    // A click on the empty canvas keeps the selection.
    f.press(QPoint(950, 30));
    f.release(QPoint(950, 30));
    QCOMPARE(f.canvas.selectedNodeID(), f.nodes.at(1).id);
    // The start flag widens the start node's card only.
    QVERIFY(f.canvas.cardRect(f.nodes.at(0).id).width() > f.canvas.cardRect(f.nodes.at(1).id).width() - 1);
  }

  void canvasDragMovesAndClamps() {
    CanvasFixture f;
    f.press(f.center(2));
    f.move(f.center(2) + QPoint(5, 0));
    // The card follows the pointer: (500, 300) on 1000 × 600 is (0.5, 0.5).
    f.move(QPoint(500, 300));
    f.move(QPoint(-200, 900));  // past the edges
    f.release(QPoint(-200, 900));
    // One report for each mouse move. The release happens where the last move ended and adds none.
    QCOMPARE(f.moves.size(), 3);
    QCOMPARE(f.moves.at(0).first, f.nodes.at(2).id);
    // C starts at x 600, so the 5 pixel move, just over the threshold, reports 605 / 1000.
    QCOMPARE(f.moves.at(0).second, QPointF(605.0 / 1000, 0.8));
    QCOMPARE(f.moves.at(1).second, QPointF(0.5, 0.5));
    // The pointer stands at -200 / 1000 = -0.2 and 900 / 600 = 1.5; both are clamped to the range
    // 0.04 to 0.96, which keeps a card within reach.
    QCOMPARE(f.moves.at(2).second, QPointF(0.04, 0.96));
    // A drag selects nothing.
    QVERIFY(!f.canvas.selectedNodeID());
  }

  void canvasWire() {
    CanvasFixture f;
    // Under 2 points: no wire.
    f.press(f.output(2));
    // The button stays down after this, so the move that follows continues the same gesture and
    // starts the wire.
    f.move(f.output(2) + QPoint(1, 0));
    QVERIFY(!f.canvas.isDraggingWire());
    // Over A's input port: highlighted, linked on release.
    f.move(f.input(0) + QPoint(10, 0));
    QVERIFY(f.canvas.isDraggingWire());
    QCOMPARE(f.canvas.wireFromID(), f.nodes.at(2).id);
    QVERIFY(f.canvas.isInputPortHighlighted(f.nodes.at(0).id));
    // Only the port under the pointer lights up, not every port that could take the wire.
    QVERIFY(!f.canvas.isInputPortHighlighted(f.nodes.at(1).id));
    f.release(f.input(0) + QPoint(10, 0));
    QCOMPARE(f.links, (QList<std::pair<QUuid, QUuid>>{{f.nodes.at(2).id, f.nodes.at(0).id}}));
    QVERIFY(!f.canvas.isDraggingWire());
    // The release clears the wire's source as well, so the next press starts from nothing.
    QVERIFY(!f.canvas.wireFromID());

    // 35 points away: never highlighted, still linked.
    f.press(f.output(0));
    // The radius for a drop is larger than the one for the highlight, and 35 points lies between
    // the two.
    f.move(f.input(2) + QPoint(0, 35));
    QVERIFY(!f.canvas.isInputPortHighlighted(f.nodes.at(2).id));
    f.release(f.input(2) + QPoint(0, 35));
    QCOMPARE(f.links.size(), 2);
    QCOMPARE(f.links.last().second, f.nodes.at(2).id);

    // On its own input port, or far from every port: nothing.
    f.press(f.output(1));
    f.move(f.input(1));
    QVERIFY(!f.canvas.isInputPortHighlighted(f.nodes.at(1).id));
    // A node is never offered itself: its own input port neither lights up nor takes the drop,
    // even at distance 0.
    f.release(f.input(1));
    f.press(f.output(1));
    f.move(QPoint(980, 20));
    f.release(QPoint(980, 20));
    // Still the two links from before, so neither of the last two drops called back.
    QCOMPARE(f.links.size(), 2);
    // Without a connect callback a drop only clears the wire.
    f.canvas.onConnect = nullptr;
    f.press(f.output(2));
    f.move(f.input(0));
    f.release(f.input(0));
    QVERIFY(!f.canvas.isDraggingWire());
  }

  // A drag repaints only what the card and its edges covered and cover now,
  // over a cached picture of the rest; what the window then shows is what a
  // whole repaint draws.
  void canvasRepaintsOnlyWhatMoved() {
    CanvasFixture f;
    // B has an edge on either side, so dragging it must repaint both edges along with the card.
    QList<TeamFlowEdge> edges{TeamFlowEdge{newUuid(), f.nodes.at(0).id, f.nodes.at(1).id},
                              TeamFlowEdge{newUuid(), f.nodes.at(1).id, f.nodes.at(2).id}};
    f.canvas.setGraph(f.nodes, edges, f.nodes.at(0).id);
    f.canvas.setSelectedNodeID(f.nodes.at(1).id);
    // The first paint covers the whole canvas. It has to be over before the filter is installed,
    // or it would be recorded and break the size check below.
    QVERIFY(QTest::qWaitForWindowExposed(&f.canvas));
    QCoreApplication::processEvents();
    // Records the region of each paint event and returns false, so the canvas still receives the
    // event and paints.
    struct PaintWatch : QObject {
      QList<QRegion> regions;
      bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) regions << static_cast<QPaintEvent*>(event)->region();
        return false;
      }
    } watch;
    f.canvas.installEventFilter(&watch);
    // Reads back what the window shows on the screen, the sum of all partial repaints. Converting
    // to RGB32 gives the pictures one format, so they can be compared.
    const auto shown = [&] {
      return f.canvas.screen()->grabWindow(f.canvas.winId()).toImage().convertToFormat(QImage::Format_RGB32);
    };
    // grab() makes the canvas paint itself completely, whatever the window shows at the time.
    const auto whole = [&] { return f.canvas.grab().toImage().convertToFormat(QImage::Format_RGB32); };
    // A canvas that never cached anything.
    const auto fresh = [&] {
      // Same size, graph and selection, but a new canvas without a past; a stale cached picture in
      // the first one would show as a difference.
      TeamFlowCanvas canvas;
      canvas.resize(f.canvas.size());
      canvas.setGraph(f.nodes, edges, f.nodes.at(0).id);
      canvas.setSelectedNodeID(f.canvas.selectedNodeID());
      return canvas.grab().toImage().convertToFormat(QImage::Format_RGB32);
    };
    // Plays the part of the canvas's owner: writes the reported moves into the nodes, hands the
    // graph back and lets the repaint happen. Clearing the moves keeps the next call to new ones.
    const auto apply = [&] {
      for (const auto& [id, point] : f.moves)
        for (TeamFlowNode& node : f.nodes)
          if (node.id == id) {
            node.x = point.x();
            node.y = point.y();
          }
      f.moves.clear();
      f.canvas.setGraph(f.nodes, edges, f.nodes.at(0).id);
      QCoreApplication::processEvents();
    };

    // B, linked both ways, dragged in steps.
    f.press(f.center(1));
    // Each step counts from where the card is by then, since apply() has updated the nodes
    // center() reads. B goes from (600, 300) to (610, 300), (670, 260) and (520, 350).
    for (const QPoint step : {QPoint(10, 0), QPoint(60, -40), QPoint(-150, 90)}) {
      f.move(f.center(1) + step);
      apply();
    }
    // The nodes are up to date, so this is the point where the pointer already is, and the release
    // moves nothing.
    f.release(f.center(1));
    QVERIFY(!watch.regions.isEmpty());
    // This check has to come before whole() is called: grab() sends the canvas a paint event for
    // its full area, which the filter would record too.
    for (const QRegion& region : watch.regions) {
      const QRect bounds = region.boundingRect();
      // Each repaint must stay under half the canvas, 300,000 of 600,000 pixels.
      QVERIFY2(bounds.width() * bounds.height() < 1000 * 600 / 2, qPrintable(QString::number(bounds.width())));
    }
    // Two comparisons, two kinds of fault: the first finds leftovers on the screen, the second a
    // cached picture that no longer fits the graph.
    QCOMPARE(shown(), whole());
    QCOMPARE(whole(), fresh());

    // A click on A (A's edge leaves the cached picture, B's come back), then C
    // moved by the graph alone (its edge is in the picture) and selected.
    watch.regions.clear();
    f.press(f.center(0));
    f.release(f.center(0));
    QCOMPARE(f.canvas.selectedNodeID(), f.nodes.at(0).id);
    // Entered by hand, without any pointer event, so apply() moves C while nothing is being
    // dragged.
    f.moves.append({f.nodes.at(2).id, QPointF(0.3, 0.2)});
    apply();
    f.canvas.setSelectedNodeID(f.nodes.at(2).id);
    QCoreApplication::processEvents();
    // Only that something was painted is asked here; the size limit holds for the drag alone.
    QVERIFY(!watch.regions.isEmpty());
    QCOMPARE(shown(), whole());
    QCOMPARE(whole(), fresh());
  }

  void canvasPaintsEveryState() {
    CanvasFixture f;
    // Empty, a dangling edge, a tiny canvas: painting copes with all.
    f.canvas.setGraph({}, {TeamFlowEdge{newUuid(), newUuid(), newUuid()}}, std::nullopt);
    // Rendering into an image calls the paint code directly, so the test does not depend on the
    // window being exposed.
    QImage image(f.canvas.size(), QImage::Format_ARGB32);
    f.canvas.render(&image);
    // Here one end of the edge exists and the other does not; the graph before had no node at
    // either end.
    f.canvas.setGraph(f.nodes, {TeamFlowEdge{newUuid(), f.nodes.at(0).id, newUuid()}}, std::nullopt);
    f.canvas.render(&image);
    QCOMPARE(TeamFlowCanvas::emptyHint(AppLanguage::en),
             QStringLiteral("Click \"+ Add\" to create a node\nor choose a template from the menu above"));
    QCOMPARE(TeamFlowCanvas::emptyTitle(AppLanguage::ru), QStringLiteral("Пока пусто"));
  }

  // Every character of the empty canvas's texts has a glyph in the font it is
  // drawn with; one that has none shows as an empty box.
  void emptyCanvasTextsAreDrawable_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QFont>("font");
    // The check is only worth something while these two fonts are the ones the canvas draws its
    // title and hint with, so a change there has to be repeated here.
    const QFont title = theme::font(theme::TextStyle::title3, QFont::DemiBold);
    const QFont hint = theme::font(theme::TextStyle::callout);
    QTest::newRow("title, English") << TeamFlowCanvas::emptyTitle(AppLanguage::en) << title;
    QTest::newRow("title, Russian") << TeamFlowCanvas::emptyTitle(AppLanguage::ru) << title;
    QTest::newRow("hint, English") << TeamFlowCanvas::emptyHint(AppLanguage::en) << hint;
    QTest::newRow("hint, Russian") << TeamFlowCanvas::emptyHint(AppLanguage::ru) << hint;
  }
  void emptyCanvasTextsAreDrawable() {
    QFETCH(QString, text);
    QFETCH(QFont, font);
    const QFontMetrics metrics(font);
    // Goes by whole code points, so a character outside the basic plane is looked up as one and
    // not as two surrogates. White space is skipped because the hint contains a line break, which
    // needs no glyph.
    for (const char32_t c : text.toUcs4())
      if (!QChar::isSpace(c))
        QVERIFY2(metrics.inFontUcs4(c), qPrintable(QStringLiteral("no glyph for U+%1 in %2")
                                                      .arg(uint(c), 4, 16, QLatin1Char('0'))
                                                      .arg(font.family())));
  }

  void emptyGraphAndPalette() {
    BuilderFixture f;
    TeamFlowManager& flow = f.vm->teamFlowManager();
    // Nodes, edges and start node are separate settings, so all three are cleared to get an empty
    // graph before the sheet is built.
    flow.setTeamFlowNodes({});
    flow.setTeamFlowEdges({});
    flow.setTeamFlowStartNodeID(std::nullopt);
    TeamFlowBuilderSheet sheet(*f.vm);
    QVERIFY(sheet.minimumWidth() >= 1100 && sheet.minimumHeight() >= 680);
    QCOMPARE(sheet.countLabel()->text(), QStringLiteral("0 nodes"));
    QCOMPARE(sheet.pathLabel()->text(), QStringLiteral("—"));
    QVERIFY(sheet.inspector()->isEmptyState());
    // With no nodes to place, the layout has to leave the graph as it is.
    sheet.layoutNodes();
    QVERIFY(flow.teamFlowNodes().isEmpty());

    QStringList palette = actionTexts(sheet.addMenu());
    QVERIFY(palette.startsWith(QStringLiteral("[Local]")));
    // With no API agent configured, the section still appears, holding one disabled entry that
    // says so.
    QCOMPARE(palette.mid(palette.size() - 2),
             (QStringList{QStringLiteral("[API agents]"), QStringLiteral("No active API models")}));
    QVERIFY(!sheet.addMenu()->actions().last()->isEnabled());
    // The sheet is already built, so its texts must follow the language without being made again.
    f.vm->setAppLanguage(AppLanguage::ru);
    QCOMPARE(sheet.countLabel()->text(), QStringLiteral("0 нод"));
    palette = actionTexts(sheet.addMenu());
    QCOMPARE(palette.last(), QStringLiteral("Нет активных API моделей"));
    // Back to English, as the texts compared below are English.
    f.vm->setAppLanguage(AppLanguage::en);

    // Three agents from the palette: a chain, the first the start, the
    // newest selected.
    const QList<TeamFlowAgent> options = f.vm->teamFlowAgentOptions();
    QVERIFY(options.size() >= 3);
    for (int i = 0; i < 3; ++i) {
      // Each new node is linked behind the one before it and becomes the selection; the first also
      // becomes the start node.
      sheet.addFromPalette(options.at(i));
      QCOMPARE(sheet.selectedNodeID(), flow.teamFlowNodes().last().id);
    }
    const QList<TeamFlowNode> nodes = flow.teamFlowNodes();
    QCOMPARE(flow.teamFlowStartNodeID(), nodes.first().id);
    QCOMPARE(flow.nextNodeID(nodes.at(0).id), nodes.at(1).id);
    QCOMPARE(flow.nextNodeID(nodes.at(1).id), nodes.at(2).id);
    QCOMPARE(sheet.countLabel()->text(), QStringLiteral("3 nodes"));
    // Two line breaks make three lines, one for each node on the path.
    QCOMPARE(sheet.pathLabel()->text().count(QLatin1Char('\n')), 2);
    QVERIFY(sheet.pathLabel()->text().startsWith(QStringLiteral("1. ") + teamFlowAgentName(options.at(0)) +
                                                 QStringLiteral(" → Build")));
  }

  void apiPalette() {
    ApiAgentConfig config;
    config.id = newUuid();
    config.provider = ApiProvider::anthropic;
    // The "&" is there for the palette entry checked below: Qt menus take a single one as a
    // mnemonic mark and do not draw it.
    config.token = QStringLiteral("key-R&D1");
    config.isEnabled = true;
    BuilderFixture f({config});
    TeamFlowBuilderSheet sheet(*f.vm);
    const QStringList palette = actionTexts(sheet.addMenu());
    const qsizetype api = palette.indexOf(QStringLiteral("[API agents]"));
    // The heading and one entry, and nothing after them: with the heading at index n the palette
    // has n + 2 actions.
    QCOMPARE(palette.size(), api + 2);
    QVERIFY(palette.last().contains(QStringLiteral("&&")));  // "&" shown, not a mnemonic
    QAction* last = sheet.addMenu()->actions().last();
    QVERIFY(last->isEnabled());
    // Goes through the menu action itself, so its connection to the sheet is tested along with the
    // adding.
    last->trigger();
    const TeamFlowNode node = f.vm->teamFlowManager().teamFlowNodes().last();
    QCOMPARE(node.agent.kind(), TeamFlowAgent::Kind::api);
    QCOMPARE(sheet.selectedNodeID(), node.id);
    QCOMPARE(sheet.inspector()->agentPicker()->currentText(), teamFlowAgentName(node.agent));
  }

  // A template's "— subtitle" is drawn in the secondary style, its title not.
  void templateSubtitlesAreSecondary_data() {
    QTest::addColumn<int>("language");
    QTest::newRow("English") << int(AppLanguage::en);
    QTest::newRow("Russian") << int(AppLanguage::ru);
  }
  void templateSubtitlesAreSecondary() {
    QFETCH(int, language);
    BuilderFixture f;
    f.vm->setAppLanguage(AppLanguage(language));
    TeamFlowBuilderSheet sheet(*f.vm);
    sheet.show();
    QMenu* menu = sheet.templateMenu();
    menu->popup(QPoint(0, 0));
    // The menu must be on screen before it is grabbed, so that its actions have their final
    // geometry.
    QTRY_VERIFY(menu->isVisible());
    QAction* first = menu->actions().first();
    const QString title = teamFlowTemplateTitle(TeamFlowTemplate::delivery, AppLanguage(language));
    const QString subtitle = QStringLiteral("— ") + teamFlowTemplateSubtitle(TeamFlowTemplate::delivery, AppLanguage(language));
    QCOMPARE(first->text(), title + QStringLiteral("  ") + subtitle);
    const QImage image = menu->grab().toImage();
    // The row is narrowed by one pixel at the sides and two above and below, so its rim is not
    // measured. The texts and the font tell the helper where the title ends and the subtitle
    // begins.
    const auto parts = test::twoParts(image, menu->actionGeometry(first).adjusted(1, 2, -1, -2), menu->font(), title, subtitle);
    // Must come before the result is dereferenced, as the helper may find no two parts.
    QVERIFY(parts);
    QVERIFY2(parts->endIsSecondary(), qPrintable(parts->describe()));
    menu->hide();
  }

  void templatesAndLayout() {
    BuilderFixture f;
    TeamFlowManager& flow = f.vm->teamFlowManager();
    TeamFlowBuilderSheet sheet(*f.vm);
    sheet.applyTemplate(TeamFlowTemplate::fullStack);
    QCOMPARE(flow.selectedTeamFlowTemplate(), TeamFlowTemplate::fullStack);
    QCOMPARE(sheet.selectedNodeID(), flow.teamFlowStartNodeID());
    QVERIFY(f.textsBy("Flow").isEmpty());  // no announcement
    const QList<QAction*> items = sheet.templateMenu()->actions();
    QCOMPARE(items.size(), 5);
    // Only the applied template carries an icon, and fullStack is the last of the five.
    for (QAction* item : items) QCOMPARE(!item->icon().isNull(), item == items.last());
    QVERIFY(items.first()->text().contains(QStringLiteral("  — ")));

    // Applying the marked template again discards the edits.
    const QList<TeamFlowNode> original = flow.teamFlowNodes();
    // A changed note is the trace to look for: if the template were not applied again, it would
    // still be there.
    TeamFlowNode edited = original.first();
    edited.note = QStringLiteral("edited");
    flow.updateNode(edited);
    items.last()->trigger();
    QCOMPARE(flow.teamFlowNodes().size(), original.size());
    for (const TeamFlowNode& node : flow.teamFlowNodes()) QVERIFY(node.note.isEmpty());
    QCOMPARE(sheet.selectedNodeID(), flow.teamFlowStartNodeID());

    // Seven nodes laid out along the execution order.
    QList<TeamFlowNode> seven;
    for (int i = 0; i < 7; ++i) seven << placed(QStringLiteral("n%1").arg(i), 0.5, 0.5);
    // Six nodes are chained, then all seven are set, so the seventh belongs to the graph but has
    // no edge.
    f.chain(seven.mid(0, 6));
    flow.setTeamFlowNodes(seven);
    const std::optional<QUuid> selected = sheet.selectedNodeID();
    sheet.layoutNodes();
    QCOMPARE(sheet.selectedNodeID(), selected);
    // Steps of 0.16 from 0.1: the sixth node lands on 0.1 + 5 * 0.16 = 0.9. The seventh would land
    // on 1.06 and is held at 0.9.
    const QList<double> xs{0.1, 0.26, 0.42, 0.58, 0.74, 0.9, 0.9};
    for (int i = 0; i < 7; ++i) {
      // Compared with a tolerance because sums of such fractions are not exact in binary.
      QVERIFY(std::abs(flow.teamFlowNodes().at(i).x - xs.at(i)) < 1e-9);
      // Rows alternate, so neighbours do not cover each other: even places at 0.34, odd ones at
      // 0.66.
      QCOMPARE(flow.teamFlowNodes().at(i).y, i % 2 ? 0.66 : 0.34);
    }
  }

  void pathAndSelectionUpkeep() {
    BuilderFixture f;
    TeamFlowManager& flow = f.vm->teamFlowManager();
    const QList<TeamFlowNode> abc{placed("A", 0.2, 0.3), placed("B", 0.5, 0.3), placed("C", 0.8, 0.3)};
    // Only A and B are linked. C is added to the nodes without an edge, so it can be selected but
    // is missing from the path.
    f.chain(abc.mid(0, 2));
    flow.setTeamFlowNodes(abc);
    TeamFlowBuilderSheet sheet(*f.vm);
    QCOMPARE(sheet.selectedNodeID(), abc.at(0).id);  // the start node when shown
    QCOMPARE(sheet.pathLabel()->text(), QStringLiteral("1. A → Build\n2. B → Build"));
    f.vm->setAppLanguage(AppLanguage::ru);
    QCOMPARE(sheet.pathLabel()->text(), QStringLiteral("1. A → Реализация\n2. B → Реализация"));
    f.vm->setAppLanguage(AppLanguage::en);

    // The selection stays while its node stays…
    sheet.canvas()->setSelectedNodeID(abc.at(2).id);
    // Emitted by hand to stand for a user's click, which is how the sheet learns of a selection
    // made on the canvas.
    Q_EMIT sheet.canvas()->selectedNodeIDChanged(abc.at(2).id);
    QCOMPARE(sheet.selectedNodeID(), abc.at(2).id);
    // Removes A, the start node, which must not disturb the selection of C.
    flow.setTeamFlowNodes(abc.mid(1));
    QCOMPARE(sheet.selectedNodeID(), abc.at(2).id);
    // …then moves to the start node, else the first node, else none.
    const QList<TeamFlowNode> other{placed("X", 0.2, 0.2), placed("Y", 0.4, 0.2)};
    // Set before the nodes: the sheet picks a new selection when the nodes change, so the new
    // start node has to be known by then.
    flow.setTeamFlowStartNodeID(other.at(1).id);
    flow.setTeamFlowNodes(other);
    QCOMPARE(sheet.selectedNodeID(), other.at(1).id);
    // With no start node, the next change of nodes has to fall back to the first one, A.
    flow.setTeamFlowStartNodeID(std::nullopt);
    flow.setTeamFlowNodes(abc);
    QCOMPARE(sheet.selectedNodeID(), abc.at(0).id);
    flow.setTeamFlowNodes({});
    QVERIFY(!sheet.selectedNodeID());
    QVERIFY(sheet.inspector()->isEmptyState());

    // Canvas callbacks go to the manager; a self link is reported.
    f.chain(abc);
    // Passes through the manager, which holds x to at least 0.04, the same margin as the canvas.
    sheet.moveNode(abc.at(1).id, QPointF(0.01, 0.5));
    QCOMPARE(flow.teamFlowNodes().at(1).x, 0.04);
    // An id that no node has must be ignored.
    sheet.moveNode(newUuid(), QPointF(0.5, 0.5));
    sheet.connectNodes(abc.at(1).id, abc.at(1).id);
    QCOMPARE(f.textsBy("Flow"), QStringList{QStringLiteral("Node cannot link to itself.")});
  }

  void inspectorEdits() {
    BuilderFixture f;
    TeamFlowManager& flow = f.vm->teamFlowManager();
    const QList<TeamFlowAgent> options = f.vm->teamFlowAgentOptions();
    QList<TeamFlowNode> nodes;
    // The modulo repeats agents if there are fewer than four options; nodes are told apart by id,
    // so that does no harm.
    for (int i = 0; i < 4; ++i) nodes << TeamFlowFixture::node(options.at(i % options.size()), TeamFlowNodeRole::review);
    f.chain(nodes.mid(0, 3));  // A → B → C, D alone
    flow.setTeamFlowNodes(nodes);
    TeamFlowBuilderSheet sheet(*f.vm);
    TeamFlowNodeInspector* inspector = sheet.inspector();

    // Syncing to another node writes nothing into the graph.
    QSignalSpy nodeWrites(&flow, &TeamFlowManager::teamFlowNodesChanged);
    QSignalSpy edgeWrites(&flow, &TeamFlowManager::teamFlowEdgesChanged);
    // Visits each node and returns to the first, so the pickers and the note are refilled many
    // times. Taking such a refill for a user's edit would write one node's values into another.
    for (const TeamFlowNode& node : nodes) sheet.setSelectedNodeID(node.id);
    sheet.setSelectedNodeID(nodes.at(0).id);
    QCOMPARE(nodeWrites.size() + edgeWrites.size(), 0);
    QCOMPARE(inspector->startButton()->text(), QStringLiteral("Start"));
    QCOMPARE(inspector->nameLabel()->text(), teamFlowAgentName(nodes.at(0).agent));

    // The output row never offers the node itself.
    sheet.setSelectedNodeID(nodes.at(2).id);
    QComboBox* output = inspector->outputPicker();
    // "None" and the three other nodes. For C the entries are 0 None, 1 A, 2 B, 3 D, which the
    // indexes below rely on.
    QCOMPARE(output->count(), 4);
    QCOMPARE(output->itemText(0), QStringLiteral("None"));
    QCOMPARE(output->currentIndex(), 0);
    QCOMPARE(inspector->startButton()->text(), QStringLiteral("Set start"));
    // C → D, then C → A is refused and C keeps D.
    output->activated(3);
    QCOMPARE(flow.nextNodeID(nodes.at(2).id), nodes.at(3).id);
    // C → A would close the ring A → B → C → A. activated() is the signal of a user's choice;
    // emitting it does not change the picker's index by itself.
    output->activated(1);
    QCOMPARE(flow.nextNodeID(nodes.at(2).id), nodes.at(3).id);
    // The picker must show the link that exists, D, not the one that was refused.
    QCOMPARE(output->currentIndex(), 3);
    QCOMPARE(f.textsBy("Flow"), QStringList{QStringLiteral("Connection creates a cycle. Operation cancelled.")});
    // None for B removes B → C; the path ends at B.
    sheet.setSelectedNodeID(nodes.at(1).id);
    output->activated(0);
    QVERIFY(!flow.nextNodeID(nodes.at(1).id));
    // One line break, so two lines: A and B. C and D are still linked to each other but can no
    // longer be reached from A.
    QCOMPARE(sheet.pathLabel()->text().count(QLatin1Char('\n')), 1);

    // Role and agent pickers, the start button, the untrimmed note.
    inspector->rolePicker()->activated(0);
    QCOMPARE(flow.teamFlowNodes().at(1).role, TeamFlowNodeRole::planning);
    // The picker lists the agents in the order of the options, so index 2 is options.at(2).
    inspector->agentPicker()->activated(2);
    QCOMPARE(flow.teamFlowNodes().at(1).agent, options.at(2));
    QCOMPARE(inspector->nameLabel()->text(), teamFlowAgentName(options.at(2)));
    inspector->startButton()->click();
    QCOMPARE(flow.teamFlowStartNodeID(), nodes.at(1).id);
    QCOMPARE(inspector->startButton()->text(), QStringLiteral("Start"));
    // B is now the start, so the path begins with it and with its new agent.
    QVERIFY(sheet.pathLabel()->text().startsWith(QStringLiteral("1. ") + teamFlowAgentName(options.at(2))));
    inspector->noteEditor()->setFocus();
    QTest::keyClicks(inspector->noteEditor(), QStringLiteral("  do it "));
    // The spaces at both ends stay. Trimming while the user types would swallow the space before
    // the next word.
    QCOMPARE(flow.teamFlowNodes().at(1).note, QStringLiteral("  do it "));

    // An agent missing from the options shows as the current entry and stays.
    TeamFlowNode gone = flow.teamFlowNodes().at(3);
    gone.agent = TeamFlowAgent::local(TeamFlowFixture::agent(QStringLiteral("Удалённый агент")));
    flow.updateNode(gone);
    sheet.setSelectedNodeID(gone.id);
    QComboBox* agent = inspector->agentPicker();
    // The missing agent is added as one extra entry, for this node.
    QCOMPARE(agent->count(), options.size() + 1);
    QCOMPARE(agent->currentText(), QStringLiteral("Удалённый агент"));
    // Showing the node must not replace its agent with one from the list.
    QCOMPARE(flow.teamFlowNodes().at(3).agent, gone.agent);

    // Delete selects the first remaining node, not the start node.
    sheet.setSelectedNodeID(nodes.at(2).id);
    // C is deleted while B is the start node and A the first in the list, so the two possible
    // selections differ and the check can tell them apart.
    inspector->deleteButton()->click();
    QCOMPARE(flow.teamFlowNodes().size(), 3);
    QCOMPARE(sheet.selectedNodeID(), nodes.at(0).id);
    QCOMPARE(flow.teamFlowStartNodeID(), nodes.at(1).id);
  }
};

// Widgets need a full application object, which this macro creates before the tests run.
QTEST_MAIN(TeamFlowBuilderTest)
#include "tst_team_flow_builder.moc"
