/*
 * Keeps the table of live runtimes and orders their start and end around the memory store's
 * asynchronous work. Registration awaits the load before the runtime becomes findable; removal and
 * shutdown silence a runtime before stopping it, while stopAll() leaves it able to save and
 * report.
 */
#include "agent_runtime_manager.h"

#include <QCoroFuture>

namespace korvantis {

AgentRuntimeManager::~AgentRuntimeManager() {
  *alive_ = false;
  shutDown();
}

void AgentRuntimeManager::shutDown() {
  const QList<std::shared_ptr<AgentRuntime>> runtimes = runtimes_.values();
  for (const std::shared_ptr<AgentRuntime>& runtime : runtimes) {
    // Silencing comes first, otherwise stop() would still report stopped and the cancelled runs
    // would write their outcome to memory.
    runtime->markRemoved();
    runtime->stop();
  }
}

QCoro::Task<std::shared_ptr<AgentRuntime>> AgentRuntimeManager::registerAgent(
    PersistentAgentConfig config, std::shared_ptr<const AgenticLoop> loop, AgentCommandService* cliService,
    AgentStateCallback onStateChanged) {
  const QUuid id = config.id;
  auto runtime = std::make_shared<AgentRuntime>(std::move(config), std::move(loop), cliService, memoryStore_,
                                                std::move(onStateChanged));
  // The store and the flag outlive this call even when the manager does not.
  const std::shared_ptr<AgentMemoryStore> store = memoryStore_;
  const std::shared_ptr<const bool> alive = alive_;
  QList<AgentMemoryEntry> memory = co_await store->load(id);
  runtime->setMemory(std::move(memory));
  if (!*alive) {
    // The manager ended while the memory loaded: the runtime never starts.
    runtime->markRemoved();
    runtime->stop();
    co_return runtime;
  }
  runtimes_.insert(id, runtime);
  co_return runtime;
}

QCoro::Task<> AgentRuntimeManager::remove(QUuid agentID) {
  if (const std::shared_ptr<AgentRuntime> runtime = runtimes_.take(agentID)) {
    runtime->markRemoved();
    runtime->stop();
  }
  // The store works in order, so saves already queued finish before this deletion, and the
  // silenced runtime queues no more that could bring the file back.
  const std::shared_ptr<AgentMemoryStore> store = memoryStore_;
  co_await store->deleteMemory(agentID);
}

QHash<QUuid, PersistentAgentState> AgentRuntimeManager::allStates() const {
  QHash<QUuid, PersistentAgentState> states;
  for (auto it = runtimes_.constBegin(); it != runtimes_.constEnd(); ++it) states.insert(it.key(), it.value()->state());
  return states;
}

QCoro::Task<> AgentRuntimeManager::stopAll() {
  const QList<std::shared_ptr<AgentRuntime>> runtimes = runtimes_.values();
  // All are cancelled before the first wait, so the runs wind down side by side rather than one
  // after another.
  for (const std::shared_ptr<AgentRuntime>& runtime : runtimes) runtime->stop();
  for (const std::shared_ptr<AgentRuntime>& runtime : runtimes) co_await runtime->waitForRuns();
}

}  // namespace korvantis
