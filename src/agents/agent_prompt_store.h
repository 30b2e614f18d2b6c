#pragma once
// The user's own system prompt per agent, in "agent_prompts.json", keyed by
// "local:<agent id>", "api:<CONFIG-UUID>" or "model:<CONFIG-UUID>|<model id>".
// Loads and saves run one at a time on the store's own worker thread.
#include "model/json_file_store.h"
#include "model/serial_worker.h"

#include <QFuture>
#include <QMap>
#include <QString>

namespace korvantis {

// "local:" + the command-line agent's id (the API forms are apiAgentKey and
// apiModelAgentKey).
QString localAgentKey(const QString& agentId);

class AgentPromptStore {
 public:
  using Prompts = QMap<QString, QString>;

  // The file is "agent_prompts.json" in the data folder unless given.
  explicit AgentPromptStore(QString fileURL = QString());
  ~AgentPromptStore();
  AgentPromptStore(const AgentPromptStore&) = delete;
  AgentPromptStore& operator=(const AgentPromptStore&) = delete;

  const QString& fileURL() const { return store_.fileURL(); }

  // The stored prompts; empty when the file is missing or is not a map
  // (such a file is moved aside). Of a map with members that are not texts,
  // the texts (the file as it was is kept aside).
  QFuture<Prompts> load();
  // Writes the whole map, pretty-printed with sorted keys. A failure leaves
  // the previous file; the outcome is given back and reported (StoreReports).
  QFuture<SaveOutcome> save(Prompts prompts);

  void waitForIdle() { worker_.waitForIdle(); }

 private:
  JSONFileStore<Prompts> store_;
  SerialWorker worker_;
};

}  // namespace korvantis
