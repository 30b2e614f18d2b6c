#pragma once
// The state of team flows: whether tasks go through the flow, the chosen
// template, the graph (nodes, edges, start node) and the state of a run
// (running flag, step log, active node). It keeps the graph's rules: every
// edge joins two existing nodes, at most one edge leaves a node, no node
// links to itself, no cycle is ever made, and a graph with nodes has a start
// node. Lives on the main thread; every setter signals only a real change.
#include "teamflow/team_flow_records.h"

#include <QList>
#include <QObject>
#include <QUuid>
#include <functional>
#include <optional>

namespace korvantis {

// What a team-flow manager offers: its eight fields and its editing and
// ordering operations. Implementers are QObjects that announce every change
// of a field.
class TeamFlowManagerProtocol {
 public:
  virtual ~TeamFlowManagerProtocol() = default;

  virtual bool teamFlowMode() const = 0;
  virtual void setTeamFlowMode(bool on) = 0;
  virtual TeamFlowTemplate selectedTeamFlowTemplate() const = 0;
  virtual void setSelectedTeamFlowTemplate(TeamFlowTemplate value) = 0;
  virtual const QList<TeamFlowNode>& teamFlowNodes() const = 0;
  virtual void setTeamFlowNodes(QList<TeamFlowNode> nodes) = 0;
  virtual const QList<TeamFlowEdge>& teamFlowEdges() const = 0;
  virtual void setTeamFlowEdges(QList<TeamFlowEdge> edges) = 0;
  virtual const std::optional<QUuid>& teamFlowStartNodeID() const = 0;
  virtual void setTeamFlowStartNodeID(std::optional<QUuid> id) = 0;
  virtual bool isRunningFlow() const = 0;
  virtual void setIsRunningFlow(bool on) = 0;
  virtual const QList<FlowStepEntry>& flowStepLog() const = 0;
  virtual void setFlowStepLog(QList<FlowStepEntry> log) = 0;
  virtual const std::optional<QUuid>& activeFlowNodeID() const = 0;
  virtual void setActiveFlowNodeID(std::optional<QUuid> id) = 0;

  virtual void normalizeGraph() = 0;
  virtual void addNode(const TeamFlowAgent& agent) = 0;
  virtual void updateNode(const TeamFlowNode& node) = 0;
  virtual void removeNode(const QUuid& id) = 0;
  virtual std::optional<QUuid> nextNodeID(const QUuid& id) const = 0;
  virtual void setStartNode(const std::optional<QUuid>& id) = 0;
  virtual void connect(const QUuid& from, const std::optional<QUuid>& to,
                       const std::function<void()>& onCycle = {},
                       const std::function<void()>& onSelfLink = {}) = 0;
  virtual void autoLayout() = 0;
  virtual QList<TeamFlowNode> executionOrder(bool appendUnreached) const = 0;
};

class TeamFlowManager final : public QObject, public TeamFlowManagerProtocol {
  Q_OBJECT
  Q_PROPERTY(bool teamFlowMode READ teamFlowMode WRITE setTeamFlowMode NOTIFY teamFlowModeChanged)
  Q_PROPERTY(bool isRunningFlow READ isRunningFlow WRITE setIsRunningFlow NOTIFY isRunningFlowChanged)
 public:
  explicit TeamFlowManager(QObject* parent = nullptr) : QObject(parent) {}

  bool teamFlowMode() const override { return teamFlowMode_; }
  void setTeamFlowMode(bool on) override {
    assign(teamFlowMode_, on, &TeamFlowManager::teamFlowModeChanged);
  }

  TeamFlowTemplate selectedTeamFlowTemplate() const override { return selectedTeamFlowTemplate_; }
  void setSelectedTeamFlowTemplate(TeamFlowTemplate value) override {
    assign(selectedTeamFlowTemplate_, value, &TeamFlowManager::selectedTeamFlowTemplateChanged);
  }

  // In the order the nodes were added (or the template's order).
  const QList<TeamFlowNode>& teamFlowNodes() const override { return teamFlowNodes_; }
  void setTeamFlowNodes(QList<TeamFlowNode> nodes) override {
    assign(teamFlowNodes_, std::move(nodes), &TeamFlowManager::teamFlowNodesChanged);
  }

  // When two edges leave one node, the earlier one counts.
  const QList<TeamFlowEdge>& teamFlowEdges() const override { return teamFlowEdges_; }
  void setTeamFlowEdges(QList<TeamFlowEdge> edges) override {
    assign(teamFlowEdges_, std::move(edges), &TeamFlowManager::teamFlowEdgesChanged);
  }

  const std::optional<QUuid>& teamFlowStartNodeID() const override { return teamFlowStartNodeID_; }
  void setTeamFlowStartNodeID(std::optional<QUuid> id) override {
    assign(teamFlowStartNodeID_, id, &TeamFlowManager::teamFlowStartNodeIDChanged);
  }

  // The run's state, written by the flow run only.
  bool isRunningFlow() const override { return isRunningFlow_; }
  void setIsRunningFlow(bool on) override {
    assign(isRunningFlow_, on, &TeamFlowManager::isRunningFlowChanged);
  }
  const QList<FlowStepEntry>& flowStepLog() const override { return flowStepLog_; }
  void setFlowStepLog(QList<FlowStepEntry> log) override {
    assign(flowStepLog_, std::move(log), &TeamFlowManager::flowStepLogChanged);
  }
  const std::optional<QUuid>& activeFlowNodeID() const override { return activeFlowNodeID_; }
  void setActiveFlowNodeID(std::optional<QUuid> id) override {
    assign(activeFlowNodeID_, id, &TeamFlowManager::activeFlowNodeIDChanged);
  }

  // Drops the edges whose ends are not both nodes, keeps only the first edge
  // leaving each node, and points the start at the default start node when
  // it names no node. Cycles in restored data are left as they are.
  void normalizeGraph() override;
  // Appends a node for the agent (role implementation, placed after the
  // others), makes it the start when there was none, and links the node that
  // was last before to it (replacing that node's outgoing edge).
  void addNode(const TeamFlowAgent& agent) override;
  // Replaces the stored node with the same id (position kept within
  // 0.04…0.96); nothing when no node has that id.
  void updateNode(const TeamFlowNode& node) override;
  // Removes the node and every edge touching it, then normalizes.
  void removeNode(const QUuid& id) override;
  // The target of the first edge leaving the node that names an existing
  // node.
  std::optional<QUuid> nextNodeID(const QUuid& id) const override;
  // A node's id makes it the start; none picks the default start; an unknown
  // id changes nothing.
  void setStartNode(const std::optional<QUuid>& id) override;
  // Links `from` to `to`, replacing the edge that left `from`; with no `to`
  // it unlinks `from`. A link to itself calls onSelfLink, one that would close
  // a cycle calls onCycle; both change nothing, as do unknown ids.
  void connect(const QUuid& from, const std::optional<QUuid>& to,
               const std::function<void()>& onCycle = {},
               const std::function<void()>& onSelfLink = {}) override;
  // Lays the nodes out along the execution order (unreached ones last), in
  // two alternating rows; publishes the node list once.
  void autoLayout() override;
  // From the start node (or the default start) along the first edge leaving
  // each node, until a node has none, names no node or would repeat; then,
  // when asked, the nodes not reached in list order. The first node alone
  // when that gives nothing; empty for an empty graph.
  QList<TeamFlowNode> executionOrder(bool appendUnreached) const override;

  // The first node that no edge leads to, else the first node; none for an
  // empty graph.
  std::optional<QUuid> defaultStartNodeID() const;
  // Whether the edges (those joining two existing nodes) close a cycle.
  // Iterative, so a long chain cannot exhaust the stack.
  bool hasCycle(const QList<TeamFlowEdge>& edges) const;

 Q_SIGNALS:
  void teamFlowModeChanged();
  void selectedTeamFlowTemplateChanged();
  void teamFlowNodesChanged();
  void teamFlowEdgesChanged();
  void teamFlowStartNodeIDChanged();
  void isRunningFlowChanged();
  void flowStepLogChanged();
  void activeFlowNodeIDChanged();

 private:
  template <typename T>
  void assign(T& field, T value, void (TeamFlowManager::*signal)()) {
    if (field == value) return;
    field = std::move(value);
    Q_EMIT(this->*signal)();
  }
  bool hasNode(const QUuid& id) const;

  bool teamFlowMode_ = false;
  TeamFlowTemplate selectedTeamFlowTemplate_ = TeamFlowTemplate::delivery;
  QList<TeamFlowNode> teamFlowNodes_;
  QList<TeamFlowEdge> teamFlowEdges_;
  std::optional<QUuid> teamFlowStartNodeID_;
  bool isRunningFlow_ = false;
  QList<FlowStepEntry> flowStepLog_;
  std::optional<QUuid> activeFlowNodeID_;
};

}  // namespace korvantis
