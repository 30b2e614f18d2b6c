#pragma once
// The sheet in which the user draws a team flow: a header (title, node
// count, template menu, layout button, the Add menu of agents, close), the
// flow canvas, and a side column with the node inspector and the execution
// path. The graph lives in the team-flow manager; every change goes through
// it or through the view model's team-flow commands. The sheet keeps only
// which node is selected.
#include "model/app_language.h"
#include "teamflow/team_flow_records.h"

#include <QDialog>
#include <QList>
#include <optional>

class QComboBox;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QToolButton;

namespace korvantis {

class AppViewModel;
class Dot;
class TeamFlowCanvas;
class TeamFlowManager;

// The inspector of the selected node: agent colour and name, the start
// button, the Agent, Role and Output pickers, the prompt note and Delete
// node; a hint when no node is selected. Syncing it to the node never
// writes into the node.
class TeamFlowNodeInspector : public QWidget {
  Q_OBJECT
 public:
  TeamFlowNodeInspector(AppViewModel& viewModel, QWidget* parent = nullptr);
  // Shows the node (or the empty state) with the manager's current values.
  void showNode(const std::optional<TeamFlowNode>& node);
  bool isEmptyState() const;

  QLabel* nameLabel() const { return name_; }
  QPushButton* startButton() const { return start_; }
  QComboBox* agentPicker() const { return agent_; }
  QComboBox* rolePicker() const { return role_; }
  QComboBox* outputPicker() const { return output_; }
  QPlainTextEdit* noteEditor() const { return note_; }
  QPushButton* deleteButton() const { return delete_; }

 Q_SIGNALS:
  // A node was deleted; the sheet picks the next selection.
  void nodeDeleted();

 private:
  void fillAgents(const TeamFlowNode& node);
  void fillOutputs(const TeamFlowNode& node);
  void edit(const std::function<void(TeamFlowNode&)>& change);

  AppViewModel& vm_;
  TeamFlowManager& flow_;
  std::optional<TeamFlowNode> node_;
  QStackedWidget* stack_;
  Dot* dot_;
  QLabel* name_;
  QPushButton* start_;
  QComboBox* agent_;
  QComboBox* role_;
  QComboBox* output_;
  QPlainTextEdit* note_;
  QPushButton* delete_;
  QList<TeamFlowAgent> agentOptions_;
  QStringList agentKeys_;
  QStringList outputKeys_;
  QList<QLabel*> texts_;
  std::optional<bool> shownAsStart_;
};

class TeamFlowBuilderSheet : public QDialog {
  Q_OBJECT
 public:
  TeamFlowBuilderSheet(AppViewModel& viewModel, QWidget* parent = nullptr);

  const std::optional<QUuid>& selectedNodeID() const { return selectedNodeID_; }
  void setSelectedNodeID(const std::optional<QUuid>& id);

  // The sheet's actions.
  void applyTemplate(TeamFlowTemplate flowTemplate);
  void addFromPalette(const TeamFlowAgent& agent);
  void moveNode(const QUuid& id, QPointF point);
  void connectNodes(const QUuid& from, const QUuid& to);
  void layoutNodes();

  // The execution path box's text: "1. agent → role" per reached node, "—"
  // when there is none.
  static QString executionPathText(const TeamFlowManager& flow, AppLanguage lang);

  TeamFlowCanvas* canvas() const { return canvas_; }
  TeamFlowNodeInspector* inspector() const { return inspector_; }
  QLabel* countLabel() const { return count_; }
  QLabel* pathLabel() const { return path_; }
  QMenu* templateMenu() const { return templateMenu_; }
  QMenu* addMenu() const { return addMenu_; }

 private:
  void refreshGraph();
  void refreshTemplateMenu();
  void refreshAddMenu();
  void refreshTexts();
  void keepSelection();
  void refreshInspector();
  AppLanguage lang() const;

  AppViewModel& vm_;
  TeamFlowManager& flow_;
  std::optional<QUuid> selectedNodeID_;
  QList<QUuid> nodeIDs_;
  TeamFlowCanvas* canvas_;
  TeamFlowNodeInspector* inspector_;
  QLabel* title_;
  QLabel* count_;
  QLabel* inspectorTitle_;
  QLabel* pathTitle_;
  QLabel* path_;
  QToolButton* templateButton_;
  QToolButton* layoutButton_;
  QToolButton* addButton_;
  QMenu* templateMenu_;
  QMenu* addMenu_;
};

}  // namespace korvantis
