#include "team_flow_manager.h"

#include <QSet>

namespace korvantis {

void TeamFlowManager::normalizeGraph() {
  QSet<QUuid> nodeIDs;
  for (const TeamFlowNode& node : teamFlowNodes_) nodeIDs.insert(node.id);
  QList<TeamFlowEdge> edges;
  QSet<QPair<QUuid, QUuid>> seen;
  for (const TeamFlowEdge& edge : teamFlowEdges_) {
    if (!nodeIDs.contains(edge.fromNodeID) || !nodeIDs.contains(edge.toNodeID)) continue;
    const QPair<QUuid, QUuid> ends{edge.fromNodeID, edge.toNodeID};
    if (seen.contains(ends)) continue;
    seen.insert(ends);
    edges.append(edge);
  }
  setTeamFlowEdges(std::move(edges));
  if (!teamFlowStartNodeID_ || !nodeIDs.contains(*teamFlowStartNodeID_))
    setTeamFlowStartNodeID(defaultStartNodeID());
}

std::optional<QUuid> TeamFlowManager::defaultStartNodeID() const {
  if (teamFlowNodes_.isEmpty()) return std::nullopt;
  QSet<QUuid> targets;
  for (const TeamFlowEdge& edge : teamFlowEdges_) targets.insert(edge.toNodeID);
  for (const TeamFlowNode& node : teamFlowNodes_)
    if (!targets.contains(node.id)) return node.id;
  return teamFlowNodes_.first().id;
}

}  // namespace korvantis
