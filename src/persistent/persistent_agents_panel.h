#pragma once
// The sidebar section of the persistent agents: a header with the number of
// working agents and a button asking for a new agent, then one row per agent
// with its state, name, last action or trigger, a start/stop and a delete
// button. It follows the agent manager's three collections and the
// interface language, and touches only the rows a change concerns.
#include "model/app_language.h"
#include "persistent/persistent_agent_records.h"
#include "ui/window/sidebar_section.h"

#include <QHash>
#include <QPointer>
#include <QUuid>
#include <optional>

class QAbstractButton;
class QVBoxLayout;

namespace korvantis {

class AppViewModel;
class Dot;
class ElidedLabel;
class SymbolButton;

// The row of one agent. Each setter repaints only what really changed.
class PersistentAgentRow : public QWidget {
  Q_OBJECT
 public:
  explicit PersistentAgentRow(QWidget* parent = nullptr);

  void setAgent(const PersistentAgentConfig& agent, AppLanguage language);
  void setLanguage(AppLanguage language);
  void setState(PersistentAgentState state);
  void setLastAction(const std::optional<QString>& lastAction);

  const QUuid& agentID() const { return agentID_; }
  PersistentAgentState state() const { return state_; }
  QColor dotColor() const;
  QString toggleSymbol() const;
  QColor toggleColor() const;
  QColor backgroundColor() const;
  QString nameText() const;
  QString captionText() const;
  bool showsCliMark() const;
  SymbolButton* toggleButton() const { return toggle_; }
  SymbolButton* deleteButton() const { return delete_; }

 Q_SIGNALS:
  void tapped();
  void toggleRequested();
  void deleteRequested();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void refreshCaption();

  QUuid agentID_;
  PersistentAgentState state_ = PersistentAgentState::idle;
  std::optional<QString> lastAction_;
  QString triggerSummary_;
  bool hasTriggers_ = false;
  Dot* dot_;
  ElidedLabel* name_;
  QWidget* cliMark_;
  ElidedLabel* caption_;
  SymbolButton* toggle_;
  SymbolButton* delete_;
};

class PersistentAgentsPanel : public SidebarSection {
  Q_OBJECT
 public:
  explicit PersistentAgentsPanel(AppViewModel& viewModel, QWidget* parent = nullptr);

  // The entries of the state map that are working, agents without a row included.
  static int workingCount(const QHash<QUuid, PersistentAgentState>& states);

  // The rows in list order.
  QList<PersistentAgentRow*> rows() const;
  PersistentAgentRow* row(const QUuid& agentID) const { return rows_.value(agentID); }
  SymbolButton* createButton() const { return create_; }
  QAbstractButton* emptyCreateButton() const { return empty_; }
  bool showsEmptyCreateButton() const;

 Q_SIGNALS:
  // The user asks for a new agent.
  void createRequested();
  // A row was tapped: show that agent.
  void agentSelected(const QUuid& agentID);

 private:
  void refreshAgents();
  void refreshStates();
  void refreshLastActions();
  void refreshLanguage();
  PersistentAgentRow* makeRow(const QUuid& agentID);

  QPointer<AppViewModel> viewModel_;
  AppLanguage language_;
  SymbolButton* create_;
  QAbstractButton* empty_;
  QVBoxLayout* rowsLayout_;
  QHash<QUuid, PersistentAgentRow*> rows_;
  QList<QUuid> order_;
  int workingCount_ = -1;
};

}  // namespace korvantis
