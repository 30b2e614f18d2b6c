/*
 * Edits the flow graph by changing copies of the node and edge lists and handing them to the
 * setters, which signal when the value differs. Linking goes through connect, which tests the
 * proposed edges for a cycle before storing them and then normalizes; adding a node links it the
 * same way, and removing one normalizes too. executionOrder follows the stored edges from the
 * start node, and autoLayout turns that order into positions. Lists given straight to the setters
 * are not checked until normalizeGraph runs.
 */
#include "team_flow_manager.h"

#include <QHash>
#include <QSet>
#include <algorithm>
#include <utility>
#include <vector>

namespace korvantis {

namespace {

QUuid freshID() { return QUuid::createUuid(); }

}  // namespace

bool TeamFlowManager::hasNode(const QUuid& id) const {
  return std::any_of(teamFlowNodes_.cbegin(), teamFlowNodes_.cend(),
                     [&](const TeamFlowNode& node) { return node.id == id; });
}

void TeamFlowManager::normalizeGraph() {
  QSet<QUuid> nodeIDs;
  nodeIDs.reserve(teamFlowNodes_.size());
  for (const TeamFlowNode& node : teamFlowNodes_) nodeIDs.insert(node.id);
  QList<TeamFlowEdge> edges;
  QSet<QUuid> linked;  // nodes with an edge kept so far
  for (const TeamFlowEdge& edge : std::as_const(teamFlowEdges_)) {
    // This test comes before the one-edge rule, so a dangling edge does not use up its node's
    // place: of A→X (no such node), A→B and A→C, A→B is kept.
    if (!nodeIDs.contains(edge.fromNodeID) || !nodeIDs.contains(edge.toNodeID)) continue;
    if (linked.contains(edge.fromNodeID)) continue;
    linked.insert(edge.fromNodeID);
    edges.append(edge);
  }
  // The edges must be stored before the start is chosen, because defaultStartNodeID reads the
  // stored list.
  setTeamFlowEdges(std::move(edges));
  if (!teamFlowStartNodeID_ || !nodeIDs.contains(*teamFlowStartNodeID_))
    setTeamFlowStartNodeID(defaultStartNodeID());
}

std::optional<QUuid> TeamFlowManager::defaultStartNodeID() const {
  if (teamFlowNodes_.isEmpty()) return std::nullopt;
  QSet<QUuid> targets;
  targets.reserve(teamFlowEdges_.size());
  for (const TeamFlowEdge& edge : teamFlowEdges_) targets.insert(edge.toNodeID);
  for (const TeamFlowNode& node : teamFlowNodes_)
    if (!targets.contains(node.id)) return node.id;
  // Reached when every node is a target, as in the loop A→B→A.
  return teamFlowNodes_.first().id;
}

void TeamFlowManager::addNode(const TeamFlowAgent& agent) {
  const qsizetype n = teamFlowNodes_.size();
  TeamFlowNode node;
  node.id = freshID();
  node.agent = agent;
  node.role = TeamFlowNodeRole::implementation;
  // The count alone sets the place: x runs 0.12, 0.29, 0.46, 0.63, 0.80 and wraps, while y
  // alternates. The sixth node is back at x 0.12 but in the other row, so places repeat after ten
  // nodes.
  node.x = std::clamp(double(n % 5) * 0.17 + 0.12, 0.12, 0.88);
  node.y = n % 2 == 1 ? 0.66 : 0.34;
  node.timeoutSeconds = 120;
  // Taken before the append; afterwards last() would be the new node itself.
  const std::optional<QUuid> previous =
      teamFlowNodes_.isEmpty() ? std::nullopt : std::optional<QUuid>(teamFlowNodes_.last().id);
  QList<TeamFlowNode> nodes = teamFlowNodes_;
  nodes.append(node);
  setTeamFlowNodes(std::move(nodes));
  // The first node is not linked to anything, so connect and its normalizing do not run, and the
  // start has to be set here.
  if (!teamFlowStartNodeID_) setTeamFlowStartNodeID(node.id);
  if (previous) connect(*previous, node.id);
}

void TeamFlowManager::updateNode(const TeamFlowNode& node) {
  auto it = std::find_if(teamFlowNodes_.cbegin(), teamFlowNodes_.cend(),
                         [&](const TeamFlowNode& stored) { return stored.id == node.id; });
  if (it == teamFlowNodes_.cend()) return;
  TeamFlowNode copy = node;
  auto clampPosition = [](double v) { return v <= 0.04 ? 0.04 : (v > 0.96 ? 0.96 : v); };
  copy.x = clampPosition(copy.x);
  copy.y = clampPosition(copy.y);
  QList<TeamFlowNode> nodes = teamFlowNodes_;
  // Writing through the copy detaches it, so the stored list and the iterator into it stay valid
  // while the index is computed.
  nodes[it - teamFlowNodes_.cbegin()] = std::move(copy);
  setTeamFlowNodes(std::move(nodes));
}

void TeamFlowManager::removeNode(const QUuid& id) {
  QList<TeamFlowNode> nodes = teamFlowNodes_;
  nodes.removeIf([&](const TeamFlowNode& node) { return node.id == id; });
  setTeamFlowNodes(std::move(nodes));
  QList<TeamFlowEdge> edges = teamFlowEdges_;
  edges.removeIf([&](const TeamFlowEdge& e) { return e.fromNodeID == id || e.toNodeID == id; });
  setTeamFlowEdges(std::move(edges));
  if (teamFlowStartNodeID_ == id) setTeamFlowStartNodeID(std::nullopt);
  // Neighbours are not joined: removing B from A→B→C leaves A and C unlinked. If the start was
  // removed, a new default is chosen from the edges that remain.
  normalizeGraph();
}

std::optional<QUuid> TeamFlowManager::nextNodeID(const QUuid& id) const {
  // Passes over an edge to a missing node and tries the next, whereas executionOrder looks at the
  // first edge only. The two agree once the graph is normalized.
  for (const TeamFlowEdge& edge : teamFlowEdges_)
    if (edge.fromNodeID == id && hasNode(edge.toNodeID)) return edge.toNodeID;
  return std::nullopt;
}

void TeamFlowManager::setStartNode(const std::optional<QUuid>& id) {
  if (!id) {
    setTeamFlowStartNodeID(defaultStartNodeID());
    return;
  }
  if (hasNode(*id)) setTeamFlowStartNodeID(*id);
}

void TeamFlowManager::connect(const QUuid& from, const std::optional<QUuid>& to,
                              const std::function<void()>& onCycle,
                              const std::function<void()>& onSelfLink) {
  if (!hasNode(from)) return;
  QList<TeamFlowEdge> remaining = teamFlowEdges_;
  // The old edge goes before the cycle test, so a restored loop A→B→A can be broken by linking B
  // to C.
  remaining.removeIf([&](const TeamFlowEdge& edge) { return edge.fromNodeID == from; });
  if (!to) {
    setTeamFlowEdges(std::move(remaining));
    normalizeGraph();
    return;
  }
  if (*to == from) {
    if (onSelfLink) onSelfLink();
    return;
  }
  if (!hasNode(*to)) return;
  remaining.append(TeamFlowEdge{freshID(), from, *to});
  // Tested on the local list, so a refused link leaves the stored edges, including the one it
  // would have replaced, untouched.
  if (hasCycle(remaining)) {
    if (onCycle) onCycle();
    return;
  }
  setTeamFlowEdges(std::move(remaining));
  normalizeGraph();
}

void TeamFlowManager::autoLayout() {
  if (teamFlowNodes_.isEmpty()) return;
  const QList<TeamFlowNode> order = executionOrder(true);
  QHash<QUuid, qsizetype> place;
  place.reserve(order.size());
  for (qsizetype i = 0; i < order.size(); ++i) place.insert(order.at(i).id, i);
  // Only positions change; the list order is kept because defaultStartNodeID depends on it.
  QList<TeamFlowNode> nodes = teamFlowNodes_;
  for (TeamFlowNode& node : nodes) {
    const auto it = place.constFind(node.id);
    if (it == place.cend()) continue;
    const qsizetype i = *it;
    // Places 0 to 5 get x from 0.10 to 0.90 in steps of 0.16; later ones stay at 0.90.
    node.x = std::clamp(double(i) * 0.16 + 0.10, 0.10, 0.90);
    node.y = i % 2 == 0 ? 0.34 : 0.66;
  }
  setTeamFlowNodes(std::move(nodes));
}

bool TeamFlowManager::hasCycle(const QList<TeamFlowEdge>& edges) const {
  // Node ids by index, and each node's successors in edge order.
  QHash<QUuid, int> index;
  index.reserve(teamFlowNodes_.size());
  for (const TeamFlowNode& node : teamFlowNodes_) index.insert(node.id, int(index.size()));
  const int count = int(index.size());
  std::vector<std::vector<int>> successors(static_cast<size_t>(count));
  for (const TeamFlowEdge& edge : edges) {
    const auto from = index.constFind(edge.fromNodeID);
    const auto to = index.constFind(edge.toNodeID);
    if (from == index.cend() || to == index.cend()) continue;
    successors[size_t(*from)].push_back(*to);
  }
  // Depth-first search with an explicit stack of (node, next successor).
  enum : unsigned char { unseen, onPath, finished };
  // onPath marks nodes still on the stack and finished those fully explored. Meeting an onPath
  // node closes a cycle; meeting a finished one only means two paths join, as in A→C and B→C.
  std::vector<unsigned char> mark(static_cast<size_t>(count), unseen);
  std::vector<std::pair<int, size_t>> stack;
  for (int root = 0; root < count; ++root) {
    if (mark[size_t(root)] != unseen) continue;
    mark[size_t(root)] = onPath;
    stack.emplace_back(root, 0);
    while (!stack.empty()) {
      // These references point into the stack, and emplace_back may move its storage. So `next` is
      // advanced before the push, and the loop then starts over to fetch them again.
      auto& [node, next] = stack.back();
      const std::vector<int>& out = successors[size_t(node)];
      if (next < out.size()) {
        const int successor = out[next++];
        // For A→B→C→A, all three are onPath when C's successor A is looked at, so the answer is
        // true. A self link is caught the same way.
        if (mark[size_t(successor)] == onPath) return true;
        if (mark[size_t(successor)] == unseen) {
          mark[size_t(successor)] = onPath;
          stack.emplace_back(successor, 0);
        }
        continue;
      }
      mark[size_t(node)] = finished;
      stack.pop_back();
    }
  }
  return false;
}

QList<TeamFlowNode> TeamFlowManager::executionOrder(bool appendUnreached) const {
  if (teamFlowNodes_.isEmpty()) return {};
  QHash<QUuid, qsizetype> byID;
  byID.reserve(teamFlowNodes_.size());
  for (qsizetype i = 0; i < teamFlowNodes_.size(); ++i)
    byID.insert(teamFlowNodes_.at(i).id, i);  // a repeated id keeps its last node
  QHash<QUuid, QUuid> firstTarget;
  firstTarget.reserve(teamFlowEdges_.size());
  for (const TeamFlowEdge& edge : teamFlowEdges_)
    if (!firstTarget.contains(edge.fromNodeID)) firstTarget.insert(edge.fromNodeID, edge.toNodeID);

  QList<TeamFlowNode> order;
  QSet<QUuid> visited;
  // The default replaces only an unset start. A start that names no node ends the walk at once.
  std::optional<QUuid> current = teamFlowStartNodeID_ ? teamFlowStartNodeID_ : defaultStartNodeID();
  while (current) {
    const auto node = byID.constFind(*current);
    // The visited test ends the walk on restored loops: A→B→A yields A, B.
    if (node == byID.cend() || visited.contains(*current)) break;
    visited.insert(*current);
    order.append(teamFlowNodes_.at(*node));
    const auto next = firstTarget.constFind(*current);
    current = next == firstTarget.cend() ? std::nullopt : std::optional<QUuid>(*next);
  }
  if (appendUnreached)
    for (const TeamFlowNode& node : teamFlowNodes_)
      if (!visited.contains(node.id)) order.append(node);
  // Happens only when the start names no node and unreached nodes were not asked for.
  if (order.isEmpty()) return {teamFlowNodes_.first()};
  return order;
}

}  // namespace korvantis
