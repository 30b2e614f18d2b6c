#pragma once
// The window's agent state: command-line and API agents, their install and
// health status, model lists, custom prompts, and the debate arena. Lives on
// the main thread; every observed setter signals only a real change.
#include "agents/agent_status_service.h"
#include "agents/api_agent_config.h"
#include "agents/api_agent_status.h"
#include "model/local_agent.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <optional>

namespace korvantis {

// One debating agent's panel in the arena.
struct DebateAgentPanel {
  QString name;
  QString html;
  bool operator==(const DebateAgentPanel& other) const = default;
};

class AgentViewModel : public QObject {
  Q_OBJECT
 public:
  explicit AgentViewModel(QObject* parent = nullptr);

  const QList<LocalAgent>& localAgents() const { return localAgents_; }
  void setLocalAgents(QList<LocalAgent> agents);

  const std::optional<LocalAgent>& selectedAgent() const { return selectedAgent_; }
  void setSelectedAgent(std::optional<LocalAgent> agent);

  bool autoRoute() const { return autoRoute_; }
  void setAutoRoute(bool on);

  bool orchestratedMode() const { return orchestratedMode_; }
  void setOrchestratedMode(bool on);

  // Install status by command-line agent id.
  const QHash<QString, AgentRuntimeStatus>& statuses() const { return statuses_; }
  void setStatuses(QHash<QString, AgentRuntimeStatus> statuses);

  const QList<ApiAgentConfig>& apiAgents() const { return apiAgents_; }
  void setApiAgents(QList<ApiAgentConfig> agents);

  // Last health check by configuration id.
  const QHash<QUuid, ApiAgentStatus>& apiAgentStatuses() const { return apiAgentStatuses_; }
  void setApiAgentStatuses(QHash<QUuid, ApiAgentStatus> statuses);

  // Loaded model ids by configuration id.
  const QHash<QUuid, QStringList>& apiAgentModels() const { return apiAgentModels_; }
  void setApiAgentModels(QHash<QUuid, QStringList> models);

  // Last model-list error by configuration id.
  const QHash<QUuid, QString>& apiAgentModelLoadError() const { return apiAgentModelLoadError_; }
  void setApiAgentModelLoadError(QHash<QUuid, QString> errors);

  // Custom system prompts by prompt key (as in "agent_prompts.json").
  const QMap<QString, QString>& agentPrompts() const { return agentPrompts_; }
  void setAgentPrompts(QMap<QString, QString> prompts);

  // Not observed: true while a debate's participants run; meanwhile the
  // streamed output does not feed the live preview.
  bool debateJudgePhase() const { return debateJudgePhase_; }
  void setDebateJudgePhase(bool on) { debateJudgePhase_ = on; }

  const QList<DebateAgentPanel>& debateAgentPanels() const { return debateAgentPanels_; }
  void setDebateAgentPanels(QList<DebateAgentPanel> panels);

  const std::optional<QString>& debateWinnerName() const { return debateWinnerName_; }
  void setDebateWinnerName(std::optional<QString> name);

  bool debateArenaActive() const { return debateArenaActive_; }
  void setDebateArenaActive(bool on);

 Q_SIGNALS:
  void localAgentsChanged();
  void selectedAgentChanged();
  void autoRouteChanged();
  void orchestratedModeChanged();
  void statusesChanged();
  void apiAgentsChanged();
  void apiAgentStatusesChanged();
  void apiAgentModelsChanged();
  void apiAgentModelLoadErrorChanged();
  void agentPromptsChanged();
  void debateAgentPanelsChanged();
  void debateWinnerNameChanged();
  void debateArenaActiveChanged();

 private:
  template <typename T>
  void assign(T& field, T value, void (AgentViewModel::*changed)()) {
    if (field == value) return;
    field = std::move(value);
    Q_EMIT(this->*changed)();
  }

  QList<LocalAgent> localAgents_;
  std::optional<LocalAgent> selectedAgent_;
  bool autoRoute_ = false;
  bool orchestratedMode_ = false;
  QHash<QString, AgentRuntimeStatus> statuses_;
  QList<ApiAgentConfig> apiAgents_;
  QHash<QUuid, ApiAgentStatus> apiAgentStatuses_;
  QHash<QUuid, QStringList> apiAgentModels_;
  QHash<QUuid, QString> apiAgentModelLoadError_;
  QMap<QString, QString> agentPrompts_;
  bool debateJudgePhase_ = false;
  QList<DebateAgentPanel> debateAgentPanels_;
  std::optional<QString> debateWinnerName_;
  bool debateArenaActive_ = false;
};

}  // namespace korvantis
