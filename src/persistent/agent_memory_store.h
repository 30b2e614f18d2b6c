#pragma once
// The persistent agents' memory files: "agent_memory_<AGENT-UUID>.json" in
// the data folder, each a compact JSON array of the agent's newest 100
// memory entries, oldest first. The store keeps nothing in memory; its
// operations run one at a time, in the order asked, on a worker of its own.
// A save gives back its outcome and reports it (StoreReports, the agent's id
// as its subject).
#include "model/serial_worker.h"
#include "model/store_reports.h"
#include "persistent/persistent_agent_records.h"

#include <QFuture>
#include <QList>
#include <QString>
#include <QUuid>

namespace korvantis {

class AgentMemoryStore {
 public:
  static constexpr int kMaxEntries = 100;

  // The files live in `folder`, or in the data folder when it is empty.
  explicit AgentMemoryStore(QString folder = QString());
  ~AgentMemoryStore();
  AgentMemoryStore(const AgentMemoryStore&) = delete;
  AgentMemoryStore& operator=(const AgentMemoryStore&) = delete;

  // Where the agent's memory lives; touches nothing on disk.
  QString fileURL(const QUuid& agentID) const;

  // The stored entries, or none when the file is missing or unreadable (an
  // unreadable one is moved aside, so that no later save destroys it). Of a
  // file with entries that do not decode, the others (the file as it was is
  // kept aside).
  QFuture<QList<AgentMemoryEntry>> load(QUuid agentID);
  // Replaces the file, written atomically, with the newest 100 entries.
  QFuture<SaveOutcome> save(QList<AgentMemoryEntry> entries, QUuid agentID);
  // Removes the file; a missing one is no failure.
  QFuture<void> deleteMemory(QUuid agentID);

  void waitForIdle() { worker_.waitForIdle(); }

 private:
  QString folder_;
  SerialWorker worker_;
};

}  // namespace korvantis
