#pragma once
// Short messages between the persistent agents inside the running program.
// A message reaches every subscription made for its addressee, or every
// subscription when it has none, in the order the subscriptions were made,
// each handler awaited before the next starts. Nothing is kept after a
// delivery. Lives on the main thread; a handler may subscribe, unsubscribe
// or publish again while a delivery waits for it.
#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QUuid>
#include <functional>
#include <optional>

namespace korvantis {

enum class AgentMessageType { taskCompleted, taskFailed, dataReady, requestHelp, custom };
QString agentMessageTypeRawValue(AgentMessageType type);

struct AgentMessage {
  QUuid id;
  QUuid from;
  std::optional<QUuid> to;  // absent: every subscriber
  AgentMessageType type = AgentMessageType::custom;
  QString payload;
  QDateTime timestamp;
};

class MessageBus {
 public:
  // A handler is a plain function that returns the task of a coroutine (a
  // capturing lambda must not itself be the coroutine).
  using Handler = std::function<QCoro::Task<>(AgentMessage)>;

  struct Subscription {
    QUuid id;
    QUuid agentID;
    Handler handler;
  };

  MessageBus() = default;
  MessageBus(const MessageBus&) = delete;
  MessageBus& operator=(const MessageBus&) = delete;

  // Appends a subscription for the agent; returns its id.
  QUuid subscribe(const QUuid& agentID, Handler handler);
  // Removes the subscription with that id; an unknown id changes nothing.
  void unsubscribe(const QUuid& subscriptionID);
  // Delivers to the subscriptions as they are now; returns when the last
  // matching handler has returned.
  QCoro::Task<> publish(AgentMessage message);

  int subscriptionCount() const { return int(subscriptions_.size()); }

 private:
  QList<Subscription> subscriptions_;
};

}  // namespace korvantis
