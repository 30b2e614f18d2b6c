/*
 * Tells whether the executables of agents can be found. refresh runs isInstalled for each agent in
 * one background task and stamps each result with the clock; isInstalled also works alone.
 */
#include "agent_status_service.h"

#include "base/background_pool.h"

#include "process/search_path.h"

#include <QtConcurrent/QtConcurrentRun>

namespace korvantis {

bool AgentStatusService::isInstalled(const QString& binary) {
  const QString trimmed = binary.trimmed();
  if (trimmed.isEmpty()) return false;
  if (resolveExecutable(trimmed, currentProcessPATH(), homeFolder())) return true;
  // A path that is not executable once trimmed is still tried as written.
  return trimmed.contains(QLatin1Char('/')) && isExecutableFile(binary);
}

QFuture<QHash<QString, AgentRuntimeStatus>> AgentStatusService::refresh(
    QList<LocalAgent> agents) const {
  // The task takes the clock's address instead of this, so it does not need the service to live
  // on, but the clock must outlast it.
  Clock* clock = &clock_;
  return QtConcurrent::run(&backgroundPool(), [clock, agents = std::move(agents)] {
    QHash<QString, AgentRuntimeStatus> statuses;
    for (const LocalAgent& agent : agents)
      statuses.insert(agent.id, AgentRuntimeStatus{agent.id, agent.name, isInstalled(agent.binary),
                                                   clock->now()});
    return statuses;
  });
}

}  // namespace korvantis
