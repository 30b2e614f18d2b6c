#include "agent_runtime_manager.h"

namespace korvantis {

QCoro::Task<> AgentRuntimeManager::stopAll() { co_return; }

}  // namespace korvantis
