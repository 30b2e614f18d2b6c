#pragma once
// The team flow as the window edits it: whether tasks go through the flow,
// the chosen template and the graph (nodes, edges, start node). Lives on the
// main thread; every setter signals only a real change.
#include "teamflow/team_flow_records.h"

#include <QList>
#include <QObject>
#include <QUuid>
#include <optional>

namespace korvantis {

class TeamFlowManager : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool teamFlowMode READ teamFlowMode WRITE setTeamFlowMode NOTIFY teamFlowModeChanged)
 public:
  explicit TeamFlowManager(QObject* parent = nullptr) : QObject(parent) {}

  bool teamFlowMode() const { return teamFlowMode_; }
  void setTeamFlowMode(bool on) { assign(teamFlowMode_, on, &TeamFlowManager::teamFlowModeChanged); }

  TeamFlowTemplate selectedTeamFlowTemplate() const { return selectedTeamFlowTemplate_; }
  void setSelectedTeamFlowTemplate(TeamFlowTemplate value) {
    assign(selectedTeamFlowTemplate_, value, &TeamFlowManager::selectedTeamFlowTemplateChanged);
  }

  const QList<TeamFlowNode>& teamFlowNodes() const { return teamFlowNodes_; }
  void setTeamFlowNodes(QList<TeamFlowNode> nodes) {
    assign(teamFlowNodes_, std::move(nodes), &TeamFlowManager::teamFlowNodesChanged);
  }

  const QList<TeamFlowEdge>& teamFlowEdges() const { return teamFlowEdges_; }
  void setTeamFlowEdges(QList<TeamFlowEdge> edges) {
    assign(teamFlowEdges_, std::move(edges), &TeamFlowManager::teamFlowEdgesChanged);
  }

  const std::optional<QUuid>& teamFlowStartNodeID() const { return teamFlowStartNodeID_; }
  void setTeamFlowStartNodeID(std::optional<QUuid> id) {
    assign(teamFlowStartNodeID_, id, &TeamFlowManager::teamFlowStartNodeIDChanged);
  }

  // Drops edges whose ends are not nodes and repeated edges (same ends), and
  // points the start at the default start node when it names no node.
  void normalizeGraph();
  // The first node that no edge leads to, else the first node; none for an
  // empty graph.
  std::optional<QUuid> defaultStartNodeID() const;

 Q_SIGNALS:
  void teamFlowModeChanged();
  void selectedTeamFlowTemplateChanged();
  void teamFlowNodesChanged();
  void teamFlowEdgesChanged();
  void teamFlowStartNodeIDChanged();

 private:
  template <typename T>
  void assign(T& field, T value, void (TeamFlowManager::*signal)()) {
    if (field == value) return;
    field = std::move(value);
    Q_EMIT(this->*signal)();
  }

  bool teamFlowMode_ = false;
  TeamFlowTemplate selectedTeamFlowTemplate_ = TeamFlowTemplate::delivery;
  QList<TeamFlowNode> teamFlowNodes_;
  QList<TeamFlowEdge> teamFlowEdges_;
  std::optional<QUuid> teamFlowStartNodeID_;
};

}  // namespace korvantis
