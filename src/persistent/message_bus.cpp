#include "message_bus.h"

namespace korvantis {

QString agentMessageTypeRawValue(AgentMessageType type) {
  switch (type) {
    case AgentMessageType::taskCompleted:
      return QStringLiteral("taskCompleted");
    case AgentMessageType::taskFailed:
      return QStringLiteral("taskFailed");
    case AgentMessageType::dataReady:
      return QStringLiteral("dataReady");
    case AgentMessageType::requestHelp:
      return QStringLiteral("requestHelp");
    case AgentMessageType::custom:
      break;
  }
  return QStringLiteral("custom");
}

QUuid MessageBus::subscribe(const QUuid& agentID, Handler handler) {
  const QUuid id = QUuid::createUuid();
  subscriptions_.append(Subscription{id, agentID, std::move(handler)});
  return id;
}

void MessageBus::unsubscribe(const QUuid& subscriptionID) {
  subscriptions_.removeIf([&](const Subscription& s) { return s.id == subscriptionID; });
}

QCoro::Task<> MessageBus::publish(AgentMessage message) {
  // The copy is this delivery's own: later changes of the list do not touch
  // it, and it does not touch the bus again.
  const QList<Subscription> recipients = subscriptions_;
  for (const Subscription& subscription : recipients) {
    if (message.to && *message.to != subscription.agentID) continue;
    if (subscription.handler) co_await subscription.handler(message);
  }
}

}  // namespace korvantis
