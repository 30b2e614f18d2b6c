/*
 * Moves the agents' list between memory and its file, using the record functions for the JSON and
 * a JSONFileStore for the file. load() and save() work out the path on the calling thread and hand
 * a closure to the worker, which needs no member of the store. A save tests that the list can be
 * encoded before it touches the file, and reports its outcome before the future delivers it.
 */
#include "persistent_agent_config_store.h"

#include "base/log.h"
#include "base/paths.h"
#include "model/app_support.h"
#include "model/json_file_store.h"
#include "model/json_records.h"

#include <QDir>
#include <QStandardPaths>

namespace korvantis {

namespace {

const QString kFileName = QStringLiteral("persistent_agents.json");

JSONFileStore<QList<PersistentAgentConfig>> configFile(const QString& path) {
  return JSONFileStore<QList<PersistentAgentConfig>>(
      path,
      [](const QList<PersistentAgentConfig>& agents) {
        // save() has refused a list that cannot be encoded before it comes here, so its saves do
        // not reach the empty fallback.
        return encodePersistentAgents(agents).value_or(QByteArray());
      },
      [](const QByteArray& bytes, int* leftOut) { return decodableRecords<PersistentAgentConfig>(bytes, leftOut); });
}

}  // namespace

PersistentAgentConfigStore::PersistentAgentConfigStore(QString fileURL) : fileURL_(std::move(fileURL)) {}

PersistentAgentConfigStore::~PersistentAgentConfigStore() { worker_.waitForIdle(); }

PersistentAgentConfigStore& PersistentAgentConfigStore::shared() {
  // Made with new and not deleted, so the destructor's wait does not run for this store at exit;
  // only a call of waitForIdle() waits for its last save.
  static PersistentAgentConfigStore* store = new PersistentAgentConfigStore();
  return *store;
}

QString PersistentAgentConfigStore::fileURL() const {
  if (!fileURL_.isEmpty()) return fileURL_;
  if (QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation).isEmpty())
    return QDir(privateTempFolder()).filePath(QStringLiteral("Korvantis/") + kFileName);
  return appSupportFileURL(kFileName);
}

QFuture<QList<PersistentAgentConfig>> PersistentAgentConfigStore::load() {
  return worker_.run([path = fileURL()] {
    return configFile(path).load().value_or(QList<PersistentAgentConfig>());
  });
}

QFuture<SaveOutcome> PersistentAgentConfigStore::save(QList<PersistentAgentConfig> agents) {
  return worker_.run([path = fileURL(), agents = std::move(agents)] {
    // A timer without a finite interval has no JSON form: nothing is written
    // rather than an empty list.
    QString error;
    // Stays as made when both steps succeed; only the two failures replace it.
    SaveOutcome outcome;
    if (!encodePersistentAgents(agents)) {
      logLine(QStringLiteral("[Agents] persistent_agents.json not saved: a timer has no finite interval"));
      outcome = SaveOutcome::failed(QStringLiteral("a timer has no finite interval"));
    } else if (!configFile(path).save(agents, &error)) {
      outcome = SaveOutcome::failed(error);
    }
    StoreReports::shared().saveFinished(StoreKind::persistentAgents, outcome);
    return outcome;
  });
}

}  // namespace korvantis
