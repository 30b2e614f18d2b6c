// Where the parts of a team flow lie and how its agents look: ports, edge
// curves and arrowheads, the wire's target, drag positions, the mini graph's
// positions, edges and zoom, and the agents' colours and symbols.
#include "base/ids.h"
#include "teamflow/team_flow_look.h"

#include <QTest>
#include <numbers>

using namespace korvantis;

// Lets agentLook's table hold the enum in a column and QFETCH read it back. The macro has to stand
// outside any namespace, hence its place ahead of the anonymous one.
Q_DECLARE_METATYPE(ApiProvider)

namespace {

// Takes the position as fractions of the canvas, 0 to 1, not as pixels. The agent and the other
// fields keep their defaults, since the geometry is worked out from the position.
TeamFlowNode at(double x, double y) {
  TeamFlowNode node;
  node.id = newUuid();
  node.x = x;
  node.y = y;
  return node;
}

// Compares each axis with an absolute tolerance of 0.001. That is far below a pixel for canvas
// points, but for the fractions of dragPosition it equals one pixel on a canvas 1000 wide.
bool near(QPointF a, QPointF b) { return std::abs(a.x() - b.x()) < 1e-3 && std::abs(a.y() - b.y()) < 1e-3; }

}  // namespace

class TeamFlowGeometryTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void ports_data() {
    QTest::addColumn<QPointF>("position");
    QTest::addColumn<QSizeF>("canvas");
    QTest::addColumn<QPointF>("center");
    QTest::addColumn<QPointF>("output");
    QTest::addColumn<QPointF>("input");
    // The centre is the fraction times the canvas, 0.5 × 800 = 400 and 0.25 × 400 = 100. The ports
    // lie 75 to its right and left at the same height, giving 475 and 325.
    QTest::newRow("middle") << QPointF(0.5, 0.25) << QSizeF(800, 400) << QPointF(400, 100) << QPointF(475, 100)
                            << QPointF(325, 100);
    // The input port falls at 40 − 75 = −35 and is expected there: ports are not pulled back into
    // the canvas.
    QTest::newRow("left edge, port outside") << QPointF(0.04, 0.5) << QSizeF(1000, 600) << QPointF(40, 300)
                                             << QPointF(115, 300) << QPointF(-35, 300);
  }
  void ports() {
    QFETCH(QPointF, position);
    QFETCH(QSizeF, canvas);
    const TeamFlowNode node = at(position.x(), position.y());
    QFETCH(QPointF, center);
    QVERIFY(near(flowCardCenter(node, canvas), center));
    QFETCH(QPointF, output);
    QFETCH(QPointF, input);
    QVERIFY(near(flowOutputPort(node, canvas), output));
    QVERIFY(near(flowInputPort(node, canvas), input));
  }

  void controlPoints_data() {
    QTest::addColumn<QPointF>("from");
    QTest::addColumn<QPointF>("to");
    QTest::addColumn<QPointF>("c1");
    QTest::addColumn<QPointF>("c2");
    // Each control point is moved horizontally by d, half the distance across: d = (300 − 100) / 2
    // = 100, so c1 = 100 + 100 and c2 = 300 − 100, each at the height of its own end.
    QTest::newRow("rightwards") << QPointF(100, 50) << QPointF(300, 150) << QPointF(200, 50) << QPointF(200, 150);
    // d is negative: the curve still leaves and enters horizontally.
    QTest::newRow("leftwards") << QPointF(400, 0) << QPointF(100, 80) << QPointF(250, 0) << QPointF(250, 80);
    // With no distance across, d is 0 and the control points fall on the ends, so the curve
    // becomes a straight line.
    QTest::newRow("straight down") << QPointF(10, 0) << QPointF(10, 90) << QPointF(10, 0) << QPointF(10, 90);
  }
  void controlPoints() {
    QFETCH(QPointF, from);
    QFETCH(QPointF, to);
    QFETCH(QPointF, c1);
    QFETCH(QPointF, c2);
    const auto [a, b] = flowEdgeControlPoints(from, to);
    QVERIFY(near(a, c1));
    QVERIFY(near(b, c2));
  }

  void arrowhead_data() {
    QTest::addColumn<QPointF>("from");
    QTest::addColumn<QPointF>("to");
    QTest::addColumn<QPointF>("left");
    QTest::addColumn<QPointF>("right");
    // The sides of the arrowhead are 8 long and open 30° to either side of the line. Each corner
    // therefore lies 8 × cos 30° = 6.928 behind the tip and 8 × sin 30° = 4 beside it.
    const double c = 8 * std::cos(std::numbers::pi / 6);  // 6.928
    // The order of the corners counts: y grows downwards, so for an arrow to the right the lower
    // corner, at y = 4, comes first.
    QTest::newRow("level") << QPointF(0, 0) << QPointF(100, 0) << QPointF(100 - c, 4) << QPointF(100 - c, -4);
    // Along the straight line, not the curve's horizontal end.
    QTest::newRow("downwards") << QPointF(0, 0) << QPointF(0, 100) << QPointF(-4, 100 - c) << QPointF(4, 100 - c);
    QTest::newRow("leftwards") << QPointF(100, 0) << QPointF(0, 0) << QPointF(c, -4) << QPointF(c, 4);
  }
  void arrowhead() {
    QFETCH(QPointF, from);
    QFETCH(QPointF, to);
    QFETCH(QPointF, left);
    QFETCH(QPointF, right);
    const auto [a, b] = flowArrowheadCorners(from, to);
    // near gives just a bool, so the message prints the computed corner to make a failing row
    // readable.
    QVERIFY2(near(a, left), qPrintable(QStringLiteral("%1,%2").arg(a.x()).arg(a.y())));
    QVERIFY2(near(b, right), qPrintable(QStringLiteral("%1,%2").arg(b.x()).arg(b.y())));
    // Two offsets of 4 put the corners 8 apart, as long as the sides, so the head is equilateral.
    // This check is much tighter than near.
    QVERIFY(std::abs(QLineF(a, b).length() - 8) < 1e-6);
  }

  void wireTarget_data() {
    QTest::addColumn<QPointF>("release");
    QTest::addColumn<int>("expected");  // index of the node, −1 for none
    // Input ports on a 1000 × 1000 canvas: A (325, 500), B (525, 500),
    // C (525, 500) as well (a tie with B), D (325, 200).
    QTest::newRow("on A's port is the source's own") << QPointF(325, 500) << -1;
    QTest::newRow("tie keeps the earlier node") << QPointF(525, 500) << 1;
    // Together with the next row this brackets the reach of a port: 35 is close enough, 40 is not.
    QTest::newRow("35 away links") << QPointF(525, 535) << 1;
    QTest::newRow("40 away links nothing") << QPointF(525, 540) << -1;
    // The release is 15 across and 30 down from D's port, about 33.5 away and so within reach; the
    // other ports are more than 250 away.
    QTest::newRow("nearer wins") << QPointF(340, 230) << 3;
    QTest::newRow("far from all") << QPointF(900, 900) << -1;
  }
  void wireTarget() {
    QFETCH(QPointF, release);
    QFETCH(int, expected);
    // The first node is the source of the wire and is never its own target, even when the release
    // is exactly on its port.
    const QList<TeamFlowNode> nodes{at(0.4, 0.5), at(0.6, 0.5), at(0.6, 0.5), at(0.4, 0.2)};
    const std::optional<QUuid> target = findWireTarget(nodes, nodes.first().id, release, QSizeF(1000, 1000));
    QCOMPARE(target.has_value(), expected >= 0);
    // A failed QCOMPARE leaves the function, so reaching this line with a target means that
    // expected is not −1 and is a valid index.
    if (target) QCOMPARE(*target, nodes.at(expected).id);
  }

  void dragPosition_data() {
    QTest::addColumn<QPointF>("pointer");
    QTest::addColumn<QSizeF>("canvas");
    QTest::addColumn<QPointF>("expected");
    // The pointer is divided by the canvas, 500 / 1000 and 100 / 400, and each result is then held
    // between 0.04 and 0.96.
    QTest::newRow("inside") << QPointF(500, 100) << QSizeF(1000, 400) << QPointF(0.5, 0.25);
    QTest::newRow("past the edges") << QPointF(-30, 900) << QSizeF(1000, 400) << QPointF(0.04, 0.96);
    QTest::newRow("exactly 0.04 and 0.96") << QPointF(40, 384) << QSizeF(1000, 400) << QPointF(0.04, 0.96);
    QTest::newRow("width 1 keeps the pointer") << QPointF(0.5, 0.3) << QSizeF(1, 1) << QPointF(0.5, 0.3);
    // 5 on a width of 0.5 is far past the right edge and gives 0.96, while 0.01 / 200 = 0.00005 is
    // raised to 0.04.
    QTest::newRow("width 1, clamped") << QPointF(5, 0.01) << QSizeF(0.5, 200) << QPointF(0.96, 0.04);
  }
  void dragPosition() {
    QFETCH(QPointF, pointer);
    QFETCH(QSizeF, canvas);
    QFETCH(QPointF, expected);
    QVERIFY(near(flowDragPosition(pointer, canvas), expected));
  }

  void miniGraph() {
    TeamFlowNode node = at(0.5, 0.5);
    // The fractions apply to a fixed area of 700 × 500, which is scaled before the unscaled offset
    // is added: 0.5 × 700 × 0.45 + 10 = 167.5 and 0.5 × 500 × 0.45 − 5 = 107.5.
    QVERIFY(near(miniNodePosition(node, 0.45, QSizeF(10, -5)), QPointF(167.5, 107.5)));
    QVERIFY(near(miniNodePosition(node, 1, QSizeF(0, 0)), QPointF(350, 250)));
    // Edge ends: the middles of the facing sides, 100 × scale wide cards.
    auto [start, end] = miniEdgeEnds(QPointF(100, 50), QPointF(300, 90), 0.5);
    // At scale 0.5 a card is 50 wide, so the ends lie 25 from the centres: 100 + 25 and 300 − 25.
    QVERIFY(near(start, QPointF(125, 50)));
    QVERIFY(near(end, QPointF(275, 90)));
    // The arrowhead points right for a target on the right…
    auto [a, b] = miniArrowCorners(start, end);
    QVERIFY(a.x() < end.x() && b.x() < end.x());
    // …and left for one on the left or straight below.
    std::tie(start, end) = miniEdgeEnds(QPointF(200, 50), QPointF(200, 150), 1);
    std::tie(a, b) = miniArrowCorners(start, end);
    QVERIFY(a.x() > end.x() && b.x() > end.x());
    // The sides of this arrowhead are 6 long and open 0.4 radians to either side of the
    // horizontal, whatever the slope of the edge.
    QVERIFY(near(a, end + 6 * QPointF(std::cos(0.4), -std::sin(0.4))));
  }

  void zoom_data() {
    QTest::addColumn<double>("scale");
    QTest::addColumn<double>("delta");
    QTest::addColumn<double>("expected");
    QTest::addColumn<QString>("label");
    QTest::newRow("start") << 0.45 << 0.0 << 0.45 << "45%";
    // The label cuts the fraction off: 40.56 shows as 40%, where rounding would show 41%.
    QTest::newRow("truncated") << 0.4056 << 0.0 << 0.4056 << "40%";
    // A negative delta enlarges: 0.45 − (−0.1) = 0.55. The result is held between 0.2 and 1.5, so
    // 0.25 − 0.1 = 0.15 ends at 0.2 and 1.45 + 0.1 = 1.55 at 1.5.
    QTest::newRow("zoom in") << 0.45 << -0.1 << 0.55 << "55%";
    QTest::newRow("floor") << 0.25 << 0.1 << 0.2 << "20%";
    QTest::newRow("ceiling") << 1.45 << -0.1 << 1.5 << "150%";
    QTest::newRow("stays at the ceiling") << 1.5 << -0.1 << 1.5 << "150%";
  }
  void zoom() {
    QFETCH(double, scale);
    QFETCH(double, delta);
    QFETCH(double, expected);
    QFETCH(QString, label);
    const double zoomed = miniZoomed(scale, delta);
    QVERIFY(std::abs(zoomed - expected) < 1e-9);
    QCOMPARE(miniZoomLabel(zoomed), label);
  }

  void agentLook_data() {
    QTest::addColumn<ApiProvider>("provider");
    QTest::addColumn<QColor>("color");
    QTest::addColumn<QString>("icon");
    auto rgb = [](double r, double g, double b) { return QColor::fromRgbF(float(r), float(g), float(b)); };
    QTest::newRow("openai") << ApiProvider::openai << rgb(0.388, 0.4, 0.945) << "sparkle.magnifyingglass";
    QTest::newRow("anthropic") << ApiProvider::anthropic << rgb(0.133, 0.773, 0.369) << "quote.bubble";
    QTest::newRow("gemini") << ApiProvider::googleGemini << rgb(0.024, 0.714, 0.831) << "sparkles";
    QTest::newRow("openrouter") << ApiProvider::openrouter << rgb(0.659, 0.333, 0.969)
                                << "point.3.filled.connected.trianglepath.dotted";
    QTest::newRow("unknown") << ApiProvider::unknown << rgb(0.851, 0.467, 0.024) << "network";
  }
  void agentLook() {
    QFETCH(ApiProvider, provider);
    QFETCH(QColor, color);
    QFETCH(QString, icon);
    // Two configurations and models of one provider look the same.
    const TeamFlowAgent first = TeamFlowAgent::api(newUuid(), QStringLiteral("m1"), QStringLiteral("A"), provider);
    const TeamFlowAgent second = TeamFlowAgent::api(newUuid(), QString(), QStringLiteral("B"), provider);
    for (const TeamFlowAgent& agent : {first, second}) {
      // Converted to RGB first, so the components are comparable whatever form the colour was
      // built in. The tolerance of 0.005 is a little more than one step of an 8-bit channel, 1 /
      // 255 = 0.0039; the alpha has to be exactly 1.
      const QColor shown = teamFlowAgentColor(agent).toRgb();
      QVERIFY2(std::abs(shown.redF() - color.redF()) < 0.005 && std::abs(shown.greenF() - color.greenF()) < 0.005 &&
                   std::abs(shown.blueF() - color.blueF()) < 0.005 && shown.alphaF() == 1,
               qPrintable(shown.name()));
      QCOMPARE(teamFlowAgentIcon(agent), icon);
    }
  }

  // A local agent brings its own look: the colour agentColor gives it and the symbol stored in it.
  // An empty symbol stays empty, with no substitute filled in.
  void localAgentLook() {
    LocalAgent agent = LocalAgent::builtInAgents().first();
    QCOMPARE(teamFlowAgentColor(TeamFlowAgent::local(agent)), agentColor(agent));
    QCOMPARE(teamFlowAgentIcon(TeamFlowAgent::local(agent)), agent.icon);
    agent.icon.clear();
    QCOMPARE(teamFlowAgentIcon(TeamFlowAgent::local(agent)), QString());
  }
};

// Unlike QTEST_GUILESS_MAIN, this main creates a GUI application when Qt Gui is linked, so running
// the test then needs a usable Qt platform plugin.
QTEST_MAIN(TeamFlowGeometryTest)
#include "tst_team_flow_geometry.moc"
