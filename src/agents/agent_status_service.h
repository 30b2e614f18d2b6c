#pragma once
// Whether the executable of each command-line agent is installed.
#include "base/clock.h"
#include "model/local_agent.h"

#include <QDateTime>
#include <QFuture>
#include <QHash>
#include <QList>
#include <QString>

namespace korvantis {

struct AgentRuntimeStatus {
  QString agentID;
  QString agentName;  // at the time of the check
  bool isInstalled = false;
  QDateTime lastCheckedAt;

  bool operator==(const AgentRuntimeStatus& other) const = default;
};

class AgentStatusService {
 public:
  explicit AgentStatusService(Clock& clock = Clock::system()) : clock_(clock) {}

  // Checks every agent off the calling thread, in list order; keyed by agent
  // id (a later agent with the same id wins). A binary with "/" is a path;
  // a bare name is looked up on the extended search path, and one found
  // nowhere is not installed. Never fails: any problem means not installed.
  QFuture<QHash<QString, AgentRuntimeStatus>> refresh(QList<LocalAgent> agents) const;

  // The same check for one binary, on the calling thread.
  static bool isInstalled(const QString& binary);

 private:
  Clock& clock_;
};

}  // namespace korvantis
