#pragma once
// The list of persistent agents in "persistent_agents.json": one compact JSON
// array of configurations, in list order, written whole and atomically at
// every save. Loads and saves run one at a time on the store's own worker;
// a save gives back its outcome and reports it (StoreReports).
#include "model/serial_worker.h"
#include "model/store_reports.h"
#include "persistent/persistent_agent_records.h"

#include <QFuture>
#include <QList>
#include <QString>

namespace korvantis {

class PersistentAgentConfigStore {
 public:
  // The file is `fileURL`, or the default location when it is empty.
  explicit PersistentAgentConfigStore(QString fileURL = QString());
  ~PersistentAgentConfigStore();
  PersistentAgentConfigStore(const PersistentAgentConfigStore&) = delete;
  PersistentAgentConfigStore& operator=(const PersistentAgentConfigStore&) = delete;

  // The one store of the program, made on first use.
  static PersistentAgentConfigStore& shared();

  // "persistent_agents.json" in the data folder; when no data location is
  // known, in "Korvantis" below the private temporary folder. Computed at
  // every call.
  QString fileURL() const;

  // The stored list, or an empty one when the file is missing or does not
  // decode (such a file is moved aside, so that the next save keeps it). Of
  // a file with agents that do not decode, the others (the file as it was
  // is kept aside).
  QFuture<QList<PersistentAgentConfig>> load();
  // Replaces the file with the list; a failed save leaves the old file whole.
  QFuture<SaveOutcome> save(QList<PersistentAgentConfig> agents);

  void waitForIdle() { worker_.waitForIdle(); }

 private:
  QString fileURL_;
  SerialWorker worker_;
};

}  // namespace korvantis
