// The graph manager: placing and linking nodes, refusing self links and
// cycles, the start node, the running order and the layout, with the
// changes each operation announces.
#include "teamflow/team_flow_manager.h"

#include <QSignalSpy>
#include <QTest>

using namespace korvantis;

namespace {

// Taken by its position in the built-in list. The agent merely fills the field; the tests here
// look at ids, links and positions.
TeamFlowAgent codex() { return TeamFlowAgent::local(LocalAgent::builtInAgents().at(1)); }

// The tag becomes the last twelve digits of the id, padded with zeros, so node(9) has the same id
// each time it is called. Tests use this to name a node that is not in the graph without keeping
// it anywhere.
TeamFlowNode node(int tag) {
  TeamFlowNode n;
  n.id = QUuid(QStringLiteral("00000000-0000-0000-0000-%1").arg(tag, 12, 10, QLatin1Char('0')));
  n.agent = codex();
  return n;
}

// Each call draws a new edge id, so two edges between the same nodes are still separate edges.
TeamFlowEdge edge(const TeamFlowNode& from, const TeamFlowNode& to) {
  return TeamFlowEdge{QUuid::createUuid(), from.id, to.id};
}

// Reduces nodes to their ids, so that an order can be compared regardless of positions and notes.
QList<QUuid> ids(const QList<TeamFlowNode>& nodes) {
  QList<QUuid> list;
  for (const TeamFlowNode& n : nodes) list << n.id;
  return list;
}

// a → b → c, a the start.
struct Chain {
  TeamFlowManager flow;
  TeamFlowNode a = node(1), b = node(2), c = node(3);
  Chain() {
    // Built through the plain setters before a test attaches its spies, so the signals of this
    // setup are not counted.
    flow.setTeamFlowNodes({a, b, c});
    flow.setTeamFlowEdges({edge(a, b), edge(b, c)});
    flow.setTeamFlowStartNodeID(a.id);
  }
  // Keeps the stored order of the edges, which lets a test see that a replaced link moves to the
  // end.
  QList<std::pair<QUuid, QUuid>> links() const {
    QList<std::pair<QUuid, QUuid>> list;
    for (const TeamFlowEdge& e : flow.teamFlowEdges()) list.append({e.fromNodeID, e.toNodeID});
    return list;
  }
};

}  // namespace

class TeamFlowManagerTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  // The first node added to an empty graph also becomes the start, hence one start signal and no
  // edge. Later nodes are linked from the one before and leave the start alone.
  void addedNodesArePlacedLinkedAndStarted() {
    TeamFlowManager flow;
    QSignalSpy nodes(&flow, &TeamFlowManager::teamFlowNodesChanged);
    QSignalSpy start(&flow, &TeamFlowManager::teamFlowStartNodeIDChanged);
    QSignalSpy edges(&flow, &TeamFlowManager::teamFlowEdgesChanged);
    flow.addNode(codex());
    QCOMPARE(nodes.count(), 1);
    QCOMPARE(start.count(), 1);
    QCOMPARE(edges.count(), 0);
    // A copy and not a reference, because the list is about to grow.
    const TeamFlowNode first = flow.teamFlowNodes().first();
    QCOMPARE(first.x, 0.12);
    QCOMPARE(first.y, 0.34);
    QCOMPARE(first.role, TeamFlowNodeRole::implementation);
    QCOMPARE(first.timeoutSeconds, 120);
    QCOMPARE(flow.teamFlowStartNodeID(), first.id);
    for (int i = 1; i < 6; ++i) flow.addNode(codex());
    const QList<TeamFlowNode>& all = flow.teamFlowNodes();
    // Columns are 0.17 apart, 0.12 + 0.17 = 0.29, and the height alternates between 0.34 and 0.66
    // with the node's index. The sixth node has index 5, which is odd, so it returns to the first
    // column at the other height and does not cover the first node.
    QCOMPARE(all.at(1).x, 0.29);
    QCOMPARE(all.at(1).y, 0.66);
    QCOMPARE(all.at(5).x, 0.12);  // the sixth starts the row again
    QCOMPARE(all.at(5).y, 0.66);
    QCOMPARE(flow.teamFlowEdges().size(), 5);
    QCOMPARE(flow.teamFlowEdges().first().fromNodeID, first.id);
    QCOMPARE(flow.teamFlowStartNodeID(), first.id);
    // Without the unlinked nodes the order is just the walk from the start, so a count of six
    // shows that the five links form one unbroken chain.
    QCOMPARE(flow.executionOrder(false).size(), 6);
  }

  void addingReplacesTheLastNodesLink() {
    Chain g;
    g.flow.connect(g.c.id, g.a.id);  // would close a cycle: refused
    // b → c has to go first; with it in place, c → b would close a cycle and be refused.
    g.flow.connect(g.b.id, std::nullopt);
    g.flow.connect(g.c.id, g.b.id);  // c → b now
    g.flow.addNode(codex());
    const QUuid added = g.flow.teamFlowNodes().last().id;
    // c is last in the list, so the new node is linked from it, and c → b gives way because a node
    // has at most one outgoing edge.
    QCOMPARE(g.flow.nextNodeID(g.c.id), added);
  }

  void connectFollowsItsRules_data() {
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");  // 0 = none, 9 = unknown
    QTest::addColumn<QString>("expected");  // links after, as "ab bc"
    QTest::addColumn<int>("cycles");
    QTest::addColumn<int>("selfLinks");
    QTest::addColumn<int>("edgeSignals");
    QTest::newRow("self link") << 1 << 1 << "ab bc" << 0 << 1 << 0;
    QTest::newRow("closes a cycle") << 3 << 1 << "ab bc" << 1 << 0 << 0;
    // a → b is dropped and a → c appended, so the stored order becomes "bc ac". Replacing counts
    // as one change and announces itself once.
    QTest::newRow("replaces the outgoing edge") << 1 << 3 << "bc ac" << 0 << 0 << 1;
    QTest::newRow("unlinks") << 1 << 0 << "bc" << 0 << 0 << 1;
    // An unknown target is ignored without a callback and does not unlink the source, unlike the
    // empty target in the row above.
    QTest::newRow("unknown target") << 1 << 9 << "ab bc" << 0 << 0 << 0;
    QTest::newRow("unknown source") << 9 << 2 << "ab bc" << 0 << 0 << 0;
  }
  void connectFollowsItsRules() {
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(QString, expected);
    QFETCH(int, cycles);
    QFETCH(int, selfLinks);
    QFETCH(int, edgeSignals);
    Chain g;
    // Tag 9 maps to a node that was never put into the chain; tag 0 has no entry and is turned
    // into an empty target below.
    const QHash<int, TeamFlowNode> byTag{{1, g.a}, {2, g.b}, {3, g.c}, {9, node(9)}};
    QHash<QUuid, QChar> letter{{g.a.id, 'a'}, {g.b.id, 'b'}, {g.c.id, 'c'}};
    QSignalSpy edges(&g.flow, &TeamFlowManager::teamFlowEdgesChanged);
    QSignalSpy start(&g.flow, &TeamFlowManager::teamFlowStartNodeIDChanged);
    int cycleCalls = 0, selfCalls = 0;
    const std::optional<QUuid> target = to == 0 ? std::nullopt : std::optional(byTag[to].id);
    g.flow.connect(byTag[from].id, target, [&] { ++cycleCalls; }, [&] { ++selfCalls; });
    QStringList links;
    for (const auto& [f, t] : g.links()) links << QString(letter[f]) + letter[t];
    QCOMPARE(links.join(' '), expected);
    QCOMPARE(cycleCalls, cycles);
    QCOMPARE(selfCalls, selfLinks);
    QCOMPARE(edges.count(), edgeSignals);
    // Linking leaves the start where it is, even when another node is linked to or cut off from
    // it.
    QCOMPARE(start.count(), 0);
  }

  void normalizeKeepsTheFirstEdgeOfANode() {
    TeamFlowManager flow;
    const TeamFlowNode a = node(1), b = node(2), c = node(3);
    flow.setTeamFlowNodes({a, b, c});
    const TeamFlowEdge ab = edge(a, b), ac = edge(a, c), ab2 = edge(a, b), dangling = edge(b, node(7));
    // b's edge leads to a node that does not exist and is dropped. Of a's three edges the first in
    // the list stays, so ac and the duplicate ab2 go.
    flow.setTeamFlowEdges({dangling, ab, ac, ab2});
    QSignalSpy edges(&flow, &TeamFlowManager::teamFlowEdgesChanged);
    flow.normalizeGraph();
    QCOMPARE(flow.teamFlowEdges(), QList<TeamFlowEdge>{ab});
    // The whole clean-up is announced once, although it drops three edges.
    QCOMPARE(edges.count(), 1);
    // No start was set, so a is chosen: it is the first node that no remaining edge leads to.
    QCOMPARE(flow.teamFlowStartNodeID(), a.id);
    // Restored a → b → a without a start: every node is a target, so a.
    flow.setTeamFlowNodes({a, b});
    flow.setTeamFlowEdges({edge(a, b), edge(b, a)});
    flow.setTeamFlowStartNodeID(std::nullopt);
    flow.normalizeGraph();
    QCOMPARE(flow.teamFlowStartNodeID(), a.id);
    // Each node comes out once, though the graph was restored as a loop.
    QCOMPARE(ids(flow.executionOrder(false)), (QList<QUuid>{a.id, b.id}));
    flow.setTeamFlowNodes({a, b, c});
    // c has no edge; with true, nodes the walk does not reach are added after it.
    QCOMPARE(ids(flow.executionOrder(true)), (QList<QUuid>{a.id, b.id, c.id}));
  }

  void removingTheStartPicksTheNext() {
    Chain g;
    // The edge a → b disappears with its node, b takes over as start, and b → c is the one edge
    // left.
    g.flow.removeNode(g.a.id);
    QCOMPARE(g.flow.teamFlowStartNodeID(), g.b.id);
    QCOMPARE(g.flow.teamFlowEdges().size(), 1);
    g.flow.removeNode(g.b.id);
    g.flow.removeNode(g.c.id);
    // Removing the last node also clears the start, so an empty graph has none.
    QVERIFY(!g.flow.teamFlowStartNodeID());
    QVERIFY(g.flow.teamFlowEdges().isEmpty());
    QVERIFY(g.flow.executionOrder(true).isEmpty());
  }

  void startAndOrder() {
    Chain g;
    QSignalSpy start(&g.flow, &TeamFlowManager::teamFlowStartNodeIDChanged);
    // An id that is not in the graph is ignored and announces nothing.
    g.flow.setStartNode(node(9).id);
    QCOMPARE(start.count(), 0);
    g.flow.setStartNode(g.c.id);
    // c has no outgoing edge, so the walk from it ends at once. With true, a and b follow in list
    // order and not as a continuation of the walk.
    QCOMPARE(ids(g.flow.executionOrder(false)), QList<QUuid>{g.c.id});
    QCOMPARE(ids(g.flow.executionOrder(true)), (QList<QUuid>{g.c.id, g.a.id, g.b.id}));
    // Clearing the start does not leave the graph without one: the choice falls on a again, which
    // no edge leads to.
    g.flow.setStartNode(std::nullopt);
    QCOMPARE(g.flow.teamFlowStartNodeID(), g.a.id);
    // A start that names no node walks nothing: the first node alone.
    g.flow.setTeamFlowStartNodeID(node(9).id);
    QCOMPARE(ids(g.flow.executionOrder(false)), QList<QUuid>{g.a.id});
    // nextNodeID skips an edge to a node that is gone.
    g.flow.setTeamFlowEdges({edge(g.a, node(8)), edge(g.a, g.c)});
    // The first edge of a leads nowhere, so the search goes on to the second. The plain setter has
    // kept both, which normalizeGraph would not.
    QCOMPARE(g.flow.nextNodeID(g.a.id), g.c.id);
    QCOMPARE(g.flow.nextNodeID(g.c.id), std::nullopt);
  }

  void updateClampsAndTouchesOnlyTheNode() {
    Chain g;
    QSignalSpy nodes(&g.flow, &TeamFlowManager::teamFlowNodesChanged);
    QSignalSpy edges(&g.flow, &TeamFlowManager::teamFlowEdgesChanged);
    TeamFlowNode moved = g.b;
    moved.x = -1;
    moved.y = 2;
    moved.note = QStringLiteral("review hard");
    // The node is found by its id and replaced as a whole, with each coordinate held between 0.04
    // and 0.96: −1 becomes 0.04 and 2 becomes 0.96.
    g.flow.updateNode(moved);
    QCOMPARE(g.flow.teamFlowNodes().at(1).x, 0.04);
    QCOMPARE(g.flow.teamFlowNodes().at(1).y, 0.96);
    QCOMPARE(g.flow.teamFlowNodes().at(1).note, QStringLiteral("review hard"));
    g.flow.updateNode(node(9));
    // The one signal comes from the first update; an unknown node is neither added nor announced.
    QCOMPARE(nodes.count(), 1);
    QCOMPARE(edges.count(), 0);
  }

  void autoLayoutFollowsTheOrder() {
    TeamFlowManager flow;
    QList<TeamFlowNode> nodes;
    for (int i = 1; i <= 7; ++i) nodes << node(i);
    flow.setTeamFlowNodes(nodes);
    // Chain 7 → 6 → … → 1, start 7.
    QList<TeamFlowEdge> edges;
    // nodes[i] carries tag i + 1, so the chain runs against the list order, and a layout that
    // followed the list would fail.
    for (int i = 6; i >= 1; --i) edges << edge(nodes[i], nodes[i - 1]);
    flow.setTeamFlowEdges(edges);
    flow.setTeamFlowStartNodeID(nodes.last().id);
    QSignalSpy changed(&flow, &TeamFlowManager::teamFlowNodesChanged);
    flow.autoLayout();
    QCOMPARE(changed.count(), 1);
    // The columns are 0.16 apart and stop at 0.90: the seventh would be at 0.10 + 6 × 0.16 = 1.06.
    // It shares its column with the sixth, but the alternating height keeps them apart.
    const QList<double> xs{0.10, 0.26, 0.42, 0.58, 0.74, 0.90, 0.90};
    for (int i = 0; i < 7; ++i) {
      // The node at step i of the chain sits at list index 6 − i.
      const TeamFlowNode& laid = flow.teamFlowNodes().at(6 - i);  // list order unchanged
      QCOMPARE(laid.id, nodes.at(6 - i).id);
      QVERIFY2(qAbs(laid.x - xs[i]) < 1e-9, qPrintable(QString::number(laid.x)));
      QCOMPARE(laid.y, i % 2 == 0 ? 0.34 : 0.66);
    }
  }

  // A chain of 100,000 nodes: the cycle test and the order neither recurse
  // nor take quadratic time.
  void longChain() {
    TeamFlowManager flow;
    constexpr int count = 100000;
    QList<TeamFlowNode> nodes;
    nodes.reserve(count);
    for (int i = 0; i < count; ++i) {
      nodes << node(i + 1);
      nodes.last().id = QUuid::createUuid();
    }
    QList<TeamFlowEdge> edges;
    edges.reserve(count);
    for (int i = 0; i + 1 < count; ++i) edges << edge(nodes[i], nodes[i + 1]);
    flow.setTeamFlowNodes(nodes);
    flow.setTeamFlowEdges(edges);
    flow.normalizeGraph();
    QCOMPARE(flow.teamFlowStartNodeID(), nodes.first().id);
    int cycles = 0;
    // Refusing this link means following the chain through all its nodes from the first to the
    // last, the longest walk the cycle test can have here.
    flow.connect(nodes.last().id, nodes.first().id, [&] { ++cycles; });
    QCOMPARE(cycles, 1);
    // The refused link has left the 99,999 edges of the chain untouched.
    QCOMPARE(flow.teamFlowEdges().size(), count - 1);
    QVERIFY(!flow.hasCycle(flow.teamFlowEdges()));
    const QList<TeamFlowNode> order = flow.executionOrder(false);
    QCOMPARE(order.size(), count);
    QCOMPARE(order.last().id, nodes.last().id);
  }
};

QTEST_GUILESS_MAIN(TeamFlowManagerTest)
#include "tst_team_flow_manager.moc"
