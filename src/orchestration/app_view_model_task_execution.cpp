// Task execution of the central view model.
#include "orchestration/app_view_model.h"

namespace korvantis {

QCoro::Task<AgentResponse> AppViewModel::executeTask(QString displayText, QString prompt, LocalAgent agent,
                                                     std::optional<TeamTaskPhase> phase, bool selectTask,
                                                     bool includeContext, bool skipSimulatorBuild) {
  Q_UNUSED(displayText);
  Q_UNUSED(prompt);
  Q_UNUSED(phase);
  Q_UNUSED(selectTask);
  Q_UNUSED(includeContext);
  Q_UNUSED(skipSimulatorBuild);
  AgentResponse response;
  response.agentID = agent.id;
  response.agentName = agent.name;
  response.exitCode = -1;
  co_return response;
}

QCoro::Task<> AppViewModel::executeApiTask(QString prompt, ApiAgentConfig config, QString model) {
  Q_UNUSED(prompt);
  Q_UNUSED(config);
  Q_UNUSED(model);
  co_return;
}

}  // namespace korvantis
