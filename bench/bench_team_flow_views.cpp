// Team-flow views.
//
// team_flow_card_drag: a card dragged across a 1920 × 1080 canvas of 200
// nodes and 199 edges in the open flow builder (the inspector and the
// execution path follow every move): each pointer move handled and what it
// left to do done at once (layouts, the repaint of what changed), as the
// event loop would, against a plain widget painting the same 200 cards as
// rounded rectangles with one line of text whole at every move, one of them
// following the pointer. The press is timed apart.
//
// team_flow_log_zoom: the execution log's mini graph with 200 nodes and a
// log of 2,000 entries, zoomed and panned and painted at once after every
// step, against the same graph with an empty log in the same panel. A zoom
// gesture shows the kept picture scaled; the graph is painted afresh once
// the gesture rests, timed apart.
#include "bench.h"
#include "orchestration/app_view_model.h"
#include "support/temp_home.h"
#include "teamflow/canvas_interaction.h"
#include "teamflow/flow_execution_log.h"
#include "teamflow/team_flow_builder_sheet.h"
#include "teamflow/team_flow_canvas.h"
#include "teamflow/team_flow_manager.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRandomGenerator>
#include <QThread>
#include <QWheelEvent>
#include <cstdio>

using namespace korvantis;

namespace {

constexpr int kNodes = 200;
constexpr int kMoves = 60;

// 200 nodes of the built-in agents at scattered places, chained in order.
void fillGraph(TeamFlowManager& flow) {
  QRandomGenerator random(7);
  const QList<LocalAgent>& agents = LocalAgent::builtInAgents();
  QList<TeamFlowNode> nodes;
  QList<TeamFlowEdge> edges;
  for (int i = 0; i < kNodes; ++i) {
    TeamFlowNode node;
    node.id = QUuid::createUuid();
    node.agent = TeamFlowAgent::local(agents.at(i % agents.size()));
    node.role = allTeamFlowNodeRoles().at(i % 5);
    node.x = 0.05 + random.bounded(0.9);
    node.y = 0.05 + random.bounded(0.9);
    nodes << node;
    if (i > 0) edges << TeamFlowEdge{QUuid::createUuid(), nodes.at(i - 1).id, node.id};
  }
  flow.setTeamFlowNodes(nodes);
  flow.setTeamFlowEdges(edges);
  flow.setTeamFlowStartNodeID(nodes.first().id);
}

double msSince(const QElapsedTimer& timer) { return timer.nsecsElapsed() / 1e6; }

// The 200 cards as plain rounded rectangles with one line of text.
class PlainCards : public QWidget {
 public:
  QList<QPointF> centers;
  QStringList names;
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(21, 22, 30));
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::white);
    for (int i = 0; i < centers.size(); ++i) {
      const QRectF card(centers.at(i) - QPointF(75, 22), QSizeF(150, 44));
      QPainterPath path;
      path.addRoundedRect(card, 12, 12);
      painter.fillPath(path, QColor(10, 11, 15));
      painter.drawText(card, Qt::AlignCenter, names.at(i));
    }
  }
};

struct Drag {
  double press = 0;
  double total = 0;
  double longest = 0;
};

// What the event loop does between two events: posted layouts and the
// repaint of what was marked dirty.
void settle() { QCoreApplication::sendPostedEvents(); }

// Presses at `from`, then moves the pointer kMoves times, painting at once
// after each move; the timing of each move.
Drag drag(QWidget* target, QPointF from, const std::function<void(QPointF)>& beforeMove = {}) {
  Drag result;
  QElapsedTimer pressTimer;
  pressTimer.start();
  QMouseEvent press(QEvent::MouseButtonPress, from, target->mapToGlobal(from), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QApplication::sendEvent(target, &press);
  settle();
  result.press = msSince(pressTimer);
  for (int i = 1; i <= kMoves; ++i) {
    const QPointF p = from + QPointF(i * 12.0, i * 5.0);
    QElapsedTimer timer;
    timer.start();
    if (beforeMove) beforeMove(p);
    QMouseEvent move(QEvent::MouseMove, p, target->mapToGlobal(p), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &move);
    settle();
    const double ms = msSince(timer);
    result.total += ms;
    result.longest = std::max(result.longest, ms);
  }
  QMouseEvent release(QEvent::MouseButtonRelease, from, target->mapToGlobal(from), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QApplication::sendEvent(target, &release);
  settle();
  return result;
}

}  // namespace

KORVANTIS_BENCH(team_flow_card_drag) {
  test::TempHome home;
  AppViewModel vm{std::make_unique<AgentStore>()};
  TeamFlowManager& flow = vm.teamFlowManager();
  fillGraph(flow);
  TeamFlowBuilderSheet sheet(vm);
  sheet.resize(1920 + 301, 1080 + 60);
  sheet.show();
  QApplication::processEvents();
  TeamFlowCanvas* canvas = sheet.canvas();
  sheet.resize(sheet.width() + 1920 - canvas->width(), sheet.height() + 1080 - canvas->height());
  QApplication::processEvents();
  std::printf("  canvas %dx%d, %d nodes\n", canvas->width(), canvas->height(), kNodes);
  const QUuid dragged = flow.teamFlowNodes().at(100).id;
  sheet.setSelectedNodeID(dragged);

  PlainCards plain;
  plain.resize(1920, 1080);
  for (const TeamFlowNode& node : flow.teamFlowNodes()) {
    plain.centers << QPointF(node.x * 1920, node.y * 1080);
    plain.names << teamFlowAgentName(node.agent);
  }
  plain.show();
  QApplication::processEvents();

  double longest = 0, longestPlain = 0;
  QList<double> presses;
  const bench::Pair pair = bench::measurePairTimed(
      7,
      [&] {
        // Each round starts from the same place.
        TeamFlowNode node = flow.teamFlowNodes().at(100);
        node.x = 0.3;
        node.y = 0.3;
        flow.updateNode(node);
        settle();
        const Drag d = drag(canvas, QPointF(0.3 * 1920, 0.3 * 1080));
        longest = std::max(longest, d.longest);
        presses << d.press;
        return d.total;
      },
      [&] {
        plain.centers[100] = QPointF(0.3 * 1920, 0.3 * 1080);
        plain.update();
        settle();
        const Drag d = drag(&plain, plain.centers.at(100), [&](QPointF p) {
          plain.centers[100] = p;
          plain.update();
        });
        longestPlain = std::max(longestPlain, d.longest);
        return d.total;
      });
  bench::report(QStringLiteral("team_flow_card_drag"), pair, QStringLiteral("ms per 60 moves"), 3.0,
                QStringLiteral("plain rounded rectangles with one text line"));
  bench::report(QStringLiteral("team_flow_card_drag_longest_move"), longest, 16.0, QStringLiteral("ms (vs a 16 ms frame)"),
                1.0);
  // The same for the plain widget shows what the machine itself adds.
  std::printf("  longest move of the plain widget: %.3f ms\n", longestPlain);
  const bench::Figures press = bench::figuresOf(presses);
  std::printf("  press on the card (its edges leave the cached layer): median %.3f ms (%.3f-%.3f)\n", press.median,
              press.min, press.max);
}

KORVANTIS_BENCH(team_flow_log_zoom) {
  test::TempHome home;
  AppViewModel vm{std::make_unique<AgentStore>()};
  TeamFlowManager& flow = vm.teamFlowManager();
  fillGraph(flow);
  QList<FlowStepEntry> steps;
  const QList<TeamFlowNode>& nodes = flow.teamFlowNodes();
  for (int i = 0; i < 2000; ++i) {
    const TeamFlowNode& node = nodes.at(i % kNodes);
    steps << FlowStepEntry{QUuid::createUuid(), node.id, teamFlowAgentName(node.agent), QStringLiteral("Build"),
                           QStringLiteral("output"), i % 3 != 0};
  }
  FlowExecutionLog full(vm);
  full.show();
  QApplication::processEvents();
  // The log's graph with the steps, and a second graph without.
  flow.setFlowStepLog(steps);
  flow.setActiveFlowNodeID(nodes.at(150).id);
  // The same panel (the graph lies on it) over the same graph without a log.
  AppViewModel emptyVm{std::make_unique<AgentStore>()};
  emptyVm.teamFlowManager().setTeamFlowNodes(nodes);
  emptyVm.teamFlowManager().setTeamFlowEdges(flow.teamFlowEdges());
  FlowExecutionLog emptyLog(emptyVm);
  emptyLog.show();
  QApplication::processEvents();
  FlowMiniGraph& empty = *emptyLog.miniGraph();
  FlowMiniGraph* graph = full.miniGraph();

  double longest = 0, longestEmpty = 0;
  QList<double> settles, settlesEmpty, fresh, freshEmpty;
  const auto zoomAndPan = [&](FlowMiniGraph* target) {
    target->resetView();
    // The view is on screen before the gesture starts (timed apart: a fresh
    // paint with the whole graph in view).
    QElapsedTimer first;
    first.start();
    target->repaint();
    (target == graph ? fresh : freshEmpty) << msSince(first);
    double total = 0;
    CanvasInteraction* surface = target->surface();
    for (int i = 0; i < 40; ++i) {
      QElapsedTimer timer;
      timer.start();
      if (i % 2 == 0) {
        QWheelEvent wheel(QPointF(50, 50), surface->mapToGlobal(QPointF(50, 50)), QPoint(),
                          QPoint(0, i < 20 ? -120 : 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(surface, &wheel);
      } else {
        const QPointF p(60 + i, 60 + i / 2);
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(60, 60), surface->mapToGlobal(QPointF(60, 60)),
                          Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(surface, &press);
        QMouseEvent move(QEvent::MouseMove, p, surface->mapToGlobal(p), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(surface, &move);
        QMouseEvent release(QEvent::MouseButtonRelease, p, surface->mapToGlobal(p), Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QApplication::sendEvent(surface, &release);
      }
      target->repaint();
      const double ms = msSince(timer);
      total += ms;
      (target == graph ? longest : longestEmpty) = std::max(target == graph ? longest : longestEmpty, ms);
    }
    // The gesture rests: the graph is painted afresh at its zoom, once.
    QThread::msleep(FlowMiniGraph::kZoomSettleMs + 20);
    QElapsedTimer timer;
    timer.start();
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
    target->repaint();
    (target == graph ? settles : settlesEmpty) << msSince(timer);
    return total;
  };
  const bench::Pair pair = bench::measurePairTimed(7, [&] { return zoomAndPan(graph); }, [&] { return zoomAndPan(&empty); });
  bench::report(QStringLiteral("team_flow_log_zoom"), pair, QStringLiteral("ms per 40 steps"), 1.3,
                QStringLiteral("the same graph with an empty log"));
  bench::report(QStringLiteral("team_flow_log_zoom_longest_repaint"), longest, 16.0,
                QStringLiteral("ms (vs a 16 ms frame)"), 1.0);
  std::printf("  longest repaint of the graph with an empty log: %.3f ms\n", longestEmpty);
  const bench::Figures whole = bench::figuresOf(fresh), wholeEmpty = bench::figuresOf(freshEmpty);
  std::printf("  fresh paint with the whole graph in view (45%%, before a gesture): median %.3f ms (%.3f-%.3f); with an "
              "empty log %.3f ms (%.3f-%.3f)\n",
              whole.median, whole.min, whole.max, wholeEmpty.median, wholeEmpty.min, wholeEmpty.max);
  const bench::Figures settle = bench::figuresOf(settles), settleEmpty = bench::figuresOf(settlesEmpty);
  std::printf("  fresh paint once the gesture rests (%s, not during it): median %.3f ms (%.3f-%.3f); with an empty log "
              "%.3f ms (%.3f-%.3f)\n",
              qPrintable(graph->zoomLabel()), settle.median, settle.min, settle.max, settleEmpty.median, settleEmpty.min,
              settleEmpty.max);
}
