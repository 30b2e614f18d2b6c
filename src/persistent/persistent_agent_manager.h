#pragma once
// The persistent agents as the window shows them: the configured agents, the
// state shown for each and the last action shown for each. Lives on the main
// thread; the view model is its only writer. Every setter signals only a real
// change.
#include "persistent/persistent_agent_records.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

namespace korvantis {

class PersistentAgentManager : public QObject {
  Q_OBJECT
 public:
  explicit PersistentAgentManager(QObject* parent = nullptr) : QObject(parent) {}

  const QList<PersistentAgentConfig>& persistentAgents() const { return persistentAgents_; }
  void setPersistentAgents(QList<PersistentAgentConfig> agents);

  const QHash<QUuid, PersistentAgentState>& persistentAgentStates() const { return states_; }
  void setPersistentAgentStates(QHash<QUuid, PersistentAgentState> states);
  // One entry set or removed.
  void setState(const QUuid& agentID, PersistentAgentState state);
  void removeState(const QUuid& agentID);

  const QHash<QUuid, QString>& persistentAgentLastActions() const { return lastActions_; }
  void setPersistentAgentLastActions(QHash<QUuid, QString> actions);
  void setLastAction(const QUuid& agentID, const QString& action);
  void removeLastAction(const QUuid& agentID);

 Q_SIGNALS:
  void persistentAgentsChanged();
  void persistentAgentStatesChanged();
  void persistentAgentLastActionsChanged();

 private:
  QList<PersistentAgentConfig> persistentAgents_;
  QHash<QUuid, PersistentAgentState> states_;
  QHash<QUuid, QString> lastActions_;
};

}  // namespace korvantis
