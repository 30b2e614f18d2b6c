#pragma once
// The API-agent configurations on disk ("api_agents.json", tokens blanked)
// with their tokens in the secret store ("korvantis.api_token." + id).
// Operations run one at a time, in the order they were called, on the main
// thread: the file is small, and the secret store may only be asked from the
// main thread.
#include "agents/api_agent_config.h"
#include "model/store_reports.h"

#include <QList>
#include <QCoroTask>
#include <memory>

namespace korvantis {

class ApiAgentStore {
 public:
  ApiAgentStore();
  ~ApiAgentStore();
  ApiAgentStore(const ApiAgentStore&) = delete;
  ApiAgentStore& operator=(const ApiAgentStore&) = delete;

  // The secret-store account of a configuration's token.
  static QString tokenAccount(const QUuid& configId);
  // The file: "api_agents.json" in the data folder.
  static QString fileURL();

  // The configurations in file order with their tokens filled in; empty when
  // the file is missing or does not decode (of a file with entries that do
  // not decode, the others). A token still found in the file is moved into
  // the secret store and the file rewritten without it.
  QCoro::Task<QList<ApiAgentConfig>> load();
  // Stores every non-empty token in the secret store (their outcomes are not
  // looked at), then writes the list with blank tokens. The file's outcome
  // is given back and reported (StoreReports); no secret item is deleted.
  QCoro::Task<SaveOutcome> save(QList<ApiAgentConfig> configs);
  // Deletes the secret-store item of the configuration's token, in turn with
  // load and save; the outcome is ignored.
  QCoro::Task<> deleteToken(QUuid configId);

  // The same work at once, without waiting for earlier operations.
  static QList<ApiAgentConfig> loadNow();
  static SaveOutcome saveNow(const QList<ApiAgentConfig>& configs);
  // Stores the token of a configuration that is still to be added, at once:
  // false when the secret store refused it, and the configuration must then
  // not be added (the file never holds a token). An empty token is no failure.
  static bool saveTokenNow(const ApiAgentConfig& config);

  // Encoding of the file: pretty-printed, keys sorted, tokens as stored.
  static QByteArray encode(const QList<ApiAgentConfig>& configs);
  // The configurations that decode; those that do not are counted in *leftOut.
  static std::optional<QList<ApiAgentConfig>> decode(const QByteArray& bytes, int* leftOut = nullptr);

 private:
  struct Queue;
  std::shared_ptr<Queue> queue_;
};

}  // namespace korvantis
