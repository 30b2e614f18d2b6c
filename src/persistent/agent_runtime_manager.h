#pragma once
// Runs and stops the persistent agents. No runtime is started here yet, so
// stopping them all returns at once.
#include "persistent/agent_memory_store.h"

#include <QCoroTask>
#include <memory>

namespace korvantis {

class AgentRuntimeManager {
 public:
  AgentRuntimeManager() : memoryStore_(std::make_unique<AgentMemoryStore>()) {}

  AgentMemoryStore& memoryStore() const { return *memoryStore_; }
  int runtimeCount() const { return 0; }

  // Cancels the current task of every runtime and returns.
  QCoro::Task<> stopAll();

 private:
  std::unique_ptr<AgentMemoryStore> memoryStore_;
};

}  // namespace korvantis
