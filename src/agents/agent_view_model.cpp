/*
 * Holds what the window shows about agents and announces changes. The setters pass through assign,
 * which returns on an equal value and otherwise stores the new one before it signals, so a slot
 * reads the new state. setStatuses first filters out results that differ only in time.
 */
#include "agent_view_model.h"

namespace korvantis {

AgentViewModel::AgentViewModel(QObject* parent) : QObject(parent) {}

void AgentViewModel::setLocalAgents(QList<LocalAgent> v) {
  assign(localAgents_, std::move(v), &AgentViewModel::localAgentsChanged);
}
void AgentViewModel::setSelectedAgent(std::optional<LocalAgent> v) {
  assign(selectedAgent_, std::move(v), &AgentViewModel::selectedAgentChanged);
}
void AgentViewModel::setAutoRoute(bool v) {
  assign(autoRoute_, v, &AgentViewModel::autoRouteChanged);
}
void AgentViewModel::setOrchestratedMode(bool v) {
  assign(orchestratedMode_, v, &AgentViewModel::orchestratedModeChanged);
}
void AgentViewModel::setStatuses(QHash<QString, AgentRuntimeStatus> v) {
  // A check that found what the last one found changes only the time of the
  // check, which nothing shows: kept without a word, so that the regular
  // poll of an idle window redraws nothing.
  const auto sameButTime = [this](const QHash<QString, AgentRuntimeStatus>& next) {
    // Equal sizes plus every new key found in the old map mean equal key sets. Going from {a, b}
    // to {a, c} passes this test but fails at c below.
    if (next.size() != statuses_.size()) return false;
    for (auto it = next.cbegin(); it != next.cend(); ++it) {
      const auto old = statuses_.constFind(it.key());
      // Compares field by field because the == of the struct includes lastCheckedAt. A field added
      // to AgentRuntimeStatus goes unnoticed here until it is compared too.
      if (old == statuses_.cend() || old->agentID != it->agentID || old->agentName != it->agentName ||
          old->isInstalled != it->isInstalled)
        return false;
    }
    return true;
  };
  if (sameButTime(v)) {
    // Stored all the same, so statuses() gives the time of the latest check.
    statuses_ = std::move(v);
    return;
  }
  assign(statuses_, std::move(v), &AgentViewModel::statusesChanged);
}
void AgentViewModel::setApiAgents(QList<ApiAgentConfig> v) {
  assign(apiAgents_, std::move(v), &AgentViewModel::apiAgentsChanged);
}
void AgentViewModel::setApiAgentStatuses(QHash<QUuid, ApiAgentStatus> v) {
  assign(apiAgentStatuses_, std::move(v), &AgentViewModel::apiAgentStatusesChanged);
}
void AgentViewModel::setApiAgentModels(QHash<QUuid, QStringList> v) {
  assign(apiAgentModels_, std::move(v), &AgentViewModel::apiAgentModelsChanged);
}
// Replaces the whole map, as the other map setters do: a caller with news for one id passes the
// entries of the others along, or they are gone.
void AgentViewModel::setApiAgentModelLoadError(QHash<QUuid, QString> v) {
  assign(apiAgentModelLoadError_, std::move(v), &AgentViewModel::apiAgentModelLoadErrorChanged);
}
void AgentViewModel::setAgentPrompts(QMap<QString, QString> v) {
  assign(agentPrompts_, std::move(v), &AgentViewModel::agentPromptsChanged);
}
void AgentViewModel::setDebateAgentPanels(QList<DebateAgentPanel> v) {
  assign(debateAgentPanels_, std::move(v), &AgentViewModel::debateAgentPanelsChanged);
}
// No name and an empty name are different values, so going from one to the other signals.
void AgentViewModel::setDebateWinnerName(std::optional<QString> v) {
  assign(debateWinnerName_, std::move(v), &AgentViewModel::debateWinnerNameChanged);
}
void AgentViewModel::setDebateArenaActive(bool v) {
  assign(debateArenaActive_, v, &AgentViewModel::debateArenaActiveChanged);
}

}  // namespace korvantis
