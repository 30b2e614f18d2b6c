#pragma once
// The persistent agents' memory files. Starts with nothing loaded.
namespace korvantis {

class AgentMemoryStore {
 public:
  AgentMemoryStore() = default;
  AgentMemoryStore(const AgentMemoryStore&) = delete;
  AgentMemoryStore& operator=(const AgentMemoryStore&) = delete;
};

}  // namespace korvantis
