#pragma once
// Wakes persistent agents on timers, file changes and other agents'
// completion. Made with the message bus; no triggers and no handler at start.
#include "persistent/message_bus.h"

namespace korvantis {

class TriggerEngine {
 public:
  explicit TriggerEngine(MessageBus& bus) : bus_(&bus) {}
  MessageBus& messageBus() const { return *bus_; }

 private:
  MessageBus* bus_;
};

}  // namespace korvantis
