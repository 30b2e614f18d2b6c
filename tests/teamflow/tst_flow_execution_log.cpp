// The flow execution log: its zoom-and-pan surface under synthesized
// events, the mini graph's node statuses, and the host that shows, places
// and closes it.
#include "team_flow_fixture.h"
#include "teamflow/canvas_interaction.h"
#include "teamflow/flow_execution_log.h"
#include "ui/window/content_view_state.h"

#include <QLabel>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>

using namespace korvantis;
using namespace korvantis::test;

namespace {

// A parent that counts the pointer events reaching it.
class Recorder : public QWidget {
 public:
  int events = 0;

 protected:
  void wheelEvent(QWheelEvent*) override { ++events; }
  void mousePressEvent(QMouseEvent*) override { ++events; }
  void mouseMoveEvent(QMouseEvent*) override { ++events; }
  void mouseReleaseEvent(QMouseEvent*) override { ++events; }
};

void wheel(QWidget* target, QPoint pixelDelta, QPoint angleDelta) {
  QWheelEvent event(QPointF(5, 5), target->mapToGlobal(QPointF(5, 5)), pixelDelta, angleDelta, Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(target, &event);
}

FlowStepEntry step(const TeamFlowNode& node, bool done) {
  return FlowStepEntry{newUuid(), node.id, teamFlowAgentName(node.agent), QStringLiteral("Build"), QString(), done};
}

}  // namespace

class FlowExecutionLogTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void scrollDeltas_data() {
    QTest::addColumn<QPointF>("pixel");
    QTest::addColumn<QPoint>("angle");
    QTest::addColumn<double>("expected");
    QTest::newRow("trackpad 2.5") << QPointF(0, 2.5) << QPoint(0, 20) << 0.03;
    QTest::newRow("trackpad up") << QPointF(0, -10) << QPoint(0, -80) << -0.12;
    QTest::newRow("wheel notch") << QPointF() << QPoint(0, 120) << 0.1;
    QTest::newRow("two notches down") << QPointF() << QPoint(0, -240) << -0.1;
    QTest::newRow("sideways tilt") << QPointF() << QPoint(120, 0) << -0.1;
    QTest::newRow("X11 touchpad step") << QPointF() << QPoint(0, 30) << 0.025;
  }
  void scrollDeltas() {
    QFETCH(QPointF, pixel);
    QFETCH(QPoint, angle);
    QFETCH(double, expected);
    QVERIFY(std::abs(CanvasInteraction::scrollDelta(pixel, angle) - expected) < 1e-9);
  }

  void surfaceEvents() {
    Recorder parent;
    parent.resize(400, 300);
    auto* surface = new CanvasInteraction(&parent);
    surface->setGeometry(50, 40, 300, 200);
    parent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&parent));
    // Without callbacks the events do nothing, the cursors still change.
    QCOMPARE(surface->cursor().shape(), Qt::OpenHandCursor);
    QTest::mousePress(surface, Qt::LeftButton, {}, QPoint(10, 10));
    QCOMPARE(surface->cursor().shape(), Qt::ClosedHandCursor);
    QTest::mouseMove(surface, QPoint(20, 20));
    QTest::mouseRelease(surface, Qt::LeftButton, {}, QPoint(20, 20));
    QCOMPARE(surface->cursor().shape(), Qt::OpenHandCursor);
    wheel(surface, QPoint(), QPoint(0, 120));

    QList<double> scrolls;
    QList<QSizeF> pans;
    int ends = 0;
    surface->onScroll = [&](double d) { scrolls << d; };
    surface->onPan = [&](QSizeF t) { pans << t; };
    surface->onPanEnd = [&] { ++ends; };
    wheel(surface, QPoint(0, 3), QPoint(0, 24));
    wheel(surface, QPoint(), QPoint(0, 120));
    wheel(surface, QPoint(), QPoint(0, 0));
    QCOMPARE(scrolls.size(), 3);
    QVERIFY(std::abs(scrolls.at(0) - 0.036) < 1e-9);
    QCOMPARE(scrolls.at(1), 0.1);
    QCOMPARE(scrolls.at(2), -0.1);
    // Totals since the press, y growing downwards.
    QTest::mousePress(surface, Qt::LeftButton, {}, QPoint(100, 100));
    QTest::mouseMove(surface, QPoint(130, 120));
    QTest::mouseMove(surface, QPoint(110, 100));
    QTest::mouseMove(surface, QPoint(105, 100));
    QTest::mouseRelease(surface, Qt::LeftButton, {}, QPoint(105, 100));
    QCOMPARE(pans, (QList<QSizeF>{QSizeF(30, 20), QSizeF(10, 0), QSizeF(5, 0)}));
    QCOMPARE(ends, 1);
    // A button-up without a drag still ends one.
    QTest::mouseClick(surface, Qt::LeftButton, {}, QPoint(50, 50));
    QCOMPARE(ends, 2);
    QCOMPARE(parent.events, 0);
  }

  void miniGraphStatuses() {
    TeamFlowFixture f;
    TeamFlowManager& flow = f.vm->teamFlowManager();
    const QList<TeamFlowNode> nodes{f.node(f.agent("Alpha"), TeamFlowNodeRole::planning),
                                    f.node(f.agent("Beta"), TeamFlowNodeRole::implementation),
                                    f.node(f.agent("Gamma"), TeamFlowNodeRole::review)};
    f.chain(nodes);
    FlowExecutionLog log(*f.vm);
    FlowMiniGraph* graph = log.miniGraph();
    QCOMPARE(log.titleLabel()->text(), QStringLiteral("Flow"));
    QCOMPARE(log.closeButton()->toolTip(), QStringLiteral("Close"));
    QCOMPARE(graph->zoomLabel(), QStringLiteral("45%"));

    // The first entry decides; a later one changes nothing.
    flow.setFlowStepLog({step(nodes.at(0), true), step(nodes.at(0), false), step(nodes.at(1), false)});
    flow.setActiveFlowNodeID(nodes.at(1).id);
    QVERIFY(graph->nodeStatus(nodes.at(0).id).isDone);
    QVERIFY(!graph->nodeStatus(nodes.at(0).id).isActive);
    QVERIFY(graph->nodeStatus(nodes.at(1).id).isActive);
    QCOMPARE(log.runningAgentText(), QStringLiteral("Beta"));
    // An active node without an entry is idle, and nothing runs in the header.
    flow.setActiveFlowNodeID(nodes.at(2).id);
    QVERIFY(!graph->nodeStatus(nodes.at(2).id).isActive);
    QCOMPARE(log.runningAgentText(), QString());
    flow.setActiveFlowNodeID(std::nullopt);
    QCOMPARE(log.runningAgentText(), QString());
    f.vm->setAppLanguage(AppLanguage::ru);
    QCOMPARE(log.titleLabel()->text(), QStringLiteral("Поток"));
    QCOMPARE(log.closeButton()->toolTip(), QStringLiteral("Закрыть"));
    // Painting copes with dangling edges and every zoom.
    flow.setTeamFlowEdges({TeamFlowEdge{newUuid(), nodes.at(0).id, newUuid()}});
    QImage image(log.size(), QImage::Format_ARGB32);
    log.render(&image);
  }

  // Panning moves a picture kept for the zoom; the graph then looks as one
  // painted afresh at the same zoom and pan.
  void miniGraphPanAndZoom() {
    TeamFlowFixture f;
    QList<TeamFlowNode> nodes;
    for (int i = 0; i < 12; ++i) {
      TeamFlowNode node = f.node(f.agent(QStringLiteral("Agent %1").arg(i)), TeamFlowNodeRole::implementation);
      node.x = 0.05 + 0.08 * i;
      node.y = 0.1 + 0.07 * (i % 5);
      nodes << node;
    }
    QList<TeamFlowEdge> edges;
    for (int i = 1; i < nodes.size(); ++i) edges << TeamFlowEdge{newUuid(), nodes.at(i - 1).id, nodes.at(i).id};
    const QList<FlowStepEntry> steps{step(nodes.at(0), true), step(nodes.at(1), true), step(nodes.at(2), false)};
    const auto make = [&] {
      auto* graph = new FlowMiniGraph;
      graph->setGraph(nodes, edges);
      graph->setSteps(steps, nodes.at(5).id);
      return graph;
    };
    // The pan the surface reports, as a drag would.
    const auto drag = [](FlowMiniGraph* graph, QSizeF by) {
      graph->surface()->onPan(by / 2);
      graph->surface()->onPan(by);
      graph->surface()->onPanEnd();
    };
    const auto picture = [](FlowMiniGraph* graph) {
      return graph->grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    };
    std::unique_ptr<FlowMiniGraph> stepped(make()), direct(make());
    picture(stepped.get());
    // Small pans reuse the picture; a long one paints it again.
    drag(stepped.get(), QSizeF(-30, 20));
    picture(stepped.get());
    drag(stepped.get(), QSizeF(-40, -10));
    drag(direct.get(), QSizeF(-70, 10));
    QCOMPARE(stepped->panOffset(), QSizeF(-70, 10));
    QCOMPARE(picture(stepped.get()), picture(direct.get()));
    drag(stepped.get(), QSizeF(-150, 0));
    drag(direct.get(), QSizeF(-150, 0));
    QCOMPARE(picture(stepped.get()), picture(direct.get()));
    // A zoom step shows the kept picture scaled, the same for both.
    wheel(stepped->surface(), QPoint(), QPoint(0, -120));
    wheel(direct->surface(), QPoint(), QPoint(0, -120));
    QCOMPARE(stepped->zoomLabel(), QStringLiteral("55%"));
    QVERIFY(stepped->isZooming());
    QCOMPARE(picture(stepped.get()), picture(direct.get()));
    // Once the gesture rests, the graph looks as one painted anew at that
    // zoom and pan.
    std::unique_ptr<FlowMiniGraph> fresh(make());
    drag(fresh.get(), QSizeF(-220, 10));
    wheel(fresh->surface(), QPoint(), QPoint(0, -120));
    const QImage freshPicture = picture(fresh.get());
    QVERIFY(picture(stepped.get()) != freshPicture);
    QTRY_VERIFY(!stepped->isZooming());
    QCOMPARE(picture(stepped.get()), freshPicture);
    // A pan after the rest moves the new picture.
    drag(stepped.get(), QSizeF(20, -10));
    drag(fresh.get(), QSizeF(20, -10));
    QCOMPARE(picture(stepped.get()), picture(fresh.get()));
  }

  void hostShowsPlacesAndCloses() {
    TeamFlowFixture f;
    TeamFlowManager& flow = f.vm->teamFlowManager();
    const QList<TeamFlowNode> nodes{f.node(f.agent("Alpha"), TeamFlowNodeRole::planning),
                                    f.node(f.agent("Beta"), TeamFlowNodeRole::implementation)};
    f.chain(nodes);
    QWidget window;
    window.resize(1200, 800);
    ContentViewState state;
    auto* log = new FlowExecutionLog(*f.vm, &window);
    auto* host = new FlowExecutionLogHost(&window, log, *f.vm, state);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(!host->isShown());

    // Running with an empty log: still hidden.
    flow.setIsRunningFlow(true);
    QVERIFY(!host->isShown());
    flow.setFlowStepLog({step(nodes.at(0), false)});
    QVERIFY(host->isShown());
    QVERIFY(log->isVisible());
    QCOMPARE(log->pos(), QPoint(1200 - 20 - 300, 800 - 20 - log->height()));

    // Zoom, pan and a header drag that moves the panel without bounds.
    FlowMiniGraph* graph = log->miniGraph();
    wheel(graph->surface(), QPoint(), QPoint(0, 120));
    QCOMPARE(graph->zoomLabel(), QStringLiteral("35%"));
    QTest::mousePress(graph->surface(), Qt::LeftButton, {}, QPoint(100, 100));
    QTest::mouseMove(graph->surface(), QPoint(90, 130));
    QTest::mouseRelease(graph->surface(), Qt::LeftButton, {}, QPoint(90, 130));
    QCOMPARE(graph->panOffset(), QSizeF(-10, 30));
    const QPoint rest = log->pos();
    QTest::mousePress(log->header(), Qt::LeftButton, {}, QPoint(60, 10));
    QTest::mouseMove(log->header(), QPoint(60 + 900, 10 - 600));
    QTest::mouseRelease(log->header(), Qt::LeftButton, {}, QPoint(60 + 900, 10 - 600));
    QCOMPARE(state.flowLogOffset(), QPointF(900, -600));
    QCOMPARE(state.flowLogDragBase(), QPointF(900, -600));
    QCOMPARE(log->pos(), rest + QPoint(900, -600));

    // Close: gone for the rest of the run.
    log->closeButton()->click();
    QVERIFY(!state.isFlowLogVisible());
    QVERIFY(!host->isShown());
    QTRY_VERIFY(!log->isVisible());
    flow.setFlowStepLog({step(nodes.at(0), true), step(nodes.at(1), false)});
    QVERIFY(!host->isShown());
    // The next run shows it again: zoom and pan reset, the offset kept.
    flow.setIsRunningFlow(false);
    flow.setIsRunningFlow(true);
    QVERIFY(state.isFlowLogVisible());
    QVERIFY(host->isShown());
    QCOMPARE(graph->zoomLabel(), QStringLiteral("45%"));
    QCOMPARE(graph->panOffset(), QSizeF(0, 0));
    QCOMPARE(log->pos(), rest + QPoint(900, -600));
    // A window resize keeps it at its corner.
    window.resize(1000, 700);
    QCOMPARE(log->pos(), QPoint(1000 - 20 - 300 + 900, 700 - 20 - log->height() - 600));
    // The run's end hides it.
    flow.setIsRunningFlow(false);
    QVERIFY(!host->isShown());
  }
};

QTEST_MAIN(FlowExecutionLogTest)
#include "tst_flow_execution_log.moc"
