#pragma once
// Turns the triggers of the persistent agents into live sources of wake-ups:
// a repeating timer on the clock, a watch on a file, a subscription on the
// message bus for another agent's successful run. A firing source calls the
// handler with the agent to wake and a reason text. Lives on the main thread.
#include "base/cancel_token.h"
#include "base/clock.h"
#include "persistent/file_watch_hub.h"
#include "persistent/message_bus.h"
#include "persistent/persistent_agent_records.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QUuid>
#include <functional>
#include <memory>

namespace korvantis {

class TriggerEngine : public QObject {
  Q_OBJECT
 public:
  // Returns the task of a coroutine (a capturing lambda must not itself be
  // the coroutine). Timers and bus deliveries await it; file events do not.
  using Handler = std::function<QCoro::Task<>(QUuid agentID, QString reason)>;

  // Events on one file within this window make one call.
  static constexpr qint64 kFileEventWindowMs = 200;
  // Timer intervals below this (zero, negative, not a number) are taken as it.
  static constexpr double kMinimumIntervalSeconds = 1.0;

  explicit TriggerEngine(MessageBus& bus, Clock& clock = Clock::system(), QObject* parent = nullptr);
  ~TriggerEngine() override;

  MessageBus& messageBus() const { return *bus_; }

  // Replaces every source of the agent with sources for these triggers. A
  // source takes the handler installed at this moment for its whole life.
  // An agent-completed trigger that would close a cycle of agents waiting
  // for one another (an agent waiting for itself included) is left out, with
  // a log line.
  void registerAgent(const QUuid& agentID, const QList<AgentTrigger>& triggers);
  // Stops and forgets every source of the agent.
  void unregisterAgent(const QUuid& agentID);
  // Watches the file for the agent; false (and nothing made) when the file
  // cannot be watched.
  bool watchFile(const QUuid& agentID, const QString& path);
  void setHandler(Handler handler) { handler_ = std::move(handler); }

  // The live sources of an agent.
  int timerCount(const QUuid& agentID) const;
  int fileWatchCount(const QUuid& agentID) const;
  int subscriptionCount(const QUuid& agentID) const;

  // "cron: <label>", "file changed: <path>", "agent <first 8 of ID> completed".
  static QString cronReason(const QString& label);
  static QString fileReason(const QString& path);
  static QString completionReason(const QUuid& finishedAgentID);

 private:
  struct FileSource;
  struct Sources {
    QList<CancelToken> timers;
    QList<std::shared_ptr<FileSource>> files;
    QList<QUuid> subscriptions;
    QList<QUuid> waitsFor;  // the agents of its agent-completed triggers
  };
  bool wouldCloseCycle(const QUuid& owner, const QUuid& watched) const;

  MessageBus* bus_;
  Clock* clock_;
  FileWatchHub* files_;
  Handler handler_;
  QHash<QUuid, Sources> sources_;
};

}  // namespace korvantis
