#pragma once
// Holds the runtimes of the persistent agents, one per registered agent,
// keyed by the agent's id: registers a runtime with the agent's memory loaded
// from its file, removes a runtime together with its memory file, collects
// their states and stops them all at quit. Lives on the main thread.
#include "agents/agent_command_service.h"
#include "persistent/agent_memory_store.h"
#include "persistent/agent_runtime.h"
#include "persistent/agentic_loop.h"

#include <QCoroTask>
#include <QHash>
#include <QUuid>
#include <memory>

namespace korvantis {

class AgentRuntimeManager {
 public:
  explicit AgentRuntimeManager(std::shared_ptr<AgentMemoryStore> memoryStore = std::make_shared<AgentMemoryStore>())
      : memoryStore_(std::move(memoryStore)) {}
  AgentRuntimeManager(const AgentRuntimeManager&) = delete;
  AgentRuntimeManager& operator=(const AgentRuntimeManager&) = delete;
  ~AgentRuntimeManager();

  AgentMemoryStore& memoryStore() const { return *memoryStore_; }
  int runtimeCount() const { return int(runtimes_.size()); }
  // The registered runtime of the agent, or none.
  std::shared_ptr<AgentRuntime> runtime(const QUuid& agentID) const { return runtimes_.value(agentID); }

  // Makes a runtime, loads the agent's memory into it, and only then puts it
  // in the table; one registered before under that id is replaced without
  // being stopped.
  QCoro::Task<std::shared_ptr<AgentRuntime>> registerAgent(PersistentAgentConfig config,
                                                           std::shared_ptr<const AgenticLoop> loop,
                                                           AgentCommandService* cliService,
                                                           AgentStateCallback onStateChanged);
  // Silences and stops the agent's runtime, drops it and deletes the agent's
  // memory file (also when no runtime was registered).
  QCoro::Task<> remove(QUuid agentID);
  // The state of every registered runtime.
  QHash<QUuid, PersistentAgentState> allStates() const;
  // Stops every runtime (they stay registered) and returns once their runs
  // have ended.
  QCoro::Task<> stopAll();
  // At the owner's end: every run is cancelled, and no runtime writes memory
  // or reports anything more.
  void shutDown();

 private:
  std::shared_ptr<AgentMemoryStore> memoryStore_;
  QHash<QUuid, std::shared_ptr<AgentRuntime>> runtimes_;
  // Turns false when the manager ends; a registration still loading reads it.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace korvantis
