/*
 * Each change is stored before its signal goes out, so a slot that reads the getter finds the new
 * value. The list, the states and the last actions are independent: dropping an agent from the
 * list leaves its two entries until they are removed or replaced by their own calls.
 */
#include "persistent_agent_manager.h"

namespace korvantis {

void PersistentAgentManager::setPersistentAgents(QList<PersistentAgentConfig> agents) {
  // Order counts, so the same agents in another order are a change.
  if (persistentAgents_ == agents) return;
  persistentAgents_ = std::move(agents);
  Q_EMIT persistentAgentsChanged();
}

void PersistentAgentManager::setPersistentAgentStates(QHash<QUuid, PersistentAgentState> states) {
  if (states_ == states) return;
  states_ = std::move(states);
  Q_EMIT persistentAgentStatesChanged();
}

void PersistentAgentManager::setState(const QUuid& agentID, PersistentAgentState state) {
  const auto it = states_.constFind(agentID);
  // A missing entry is a change whatever the state is: setting idle for an unknown agent inserts
  // it and signals.
  if (it != states_.constEnd() && *it == state) return;
  states_.insert(agentID, state);
  Q_EMIT persistentAgentStatesChanged();
}

void PersistentAgentManager::removeState(const QUuid& agentID) {
  if (states_.remove(agentID)) Q_EMIT persistentAgentStatesChanged();
}

void PersistentAgentManager::setPersistentAgentLastActions(QHash<QUuid, QString> actions) {
  if (lastActions_ == actions) return;
  lastActions_ = std::move(actions);
  Q_EMIT persistentAgentLastActionsChanged();
}

void PersistentAgentManager::setLastAction(const QUuid& agentID, const QString& action) {
  const auto it = lastActions_.constFind(agentID);
  if (it != lastActions_.constEnd() && *it == action) return;
  lastActions_.insert(agentID, action);
  Q_EMIT persistentAgentLastActionsChanged();
}

void PersistentAgentManager::removeLastAction(const QUuid& agentID) {
  if (lastActions_.remove(agentID)) Q_EMIT persistentAgentLastActionsChanged();
}

}  // namespace korvantis
