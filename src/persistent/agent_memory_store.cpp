/*
 * Turns each load, save and delete into a job on one serial worker, so work on an agent's file
 * never overlaps and a load sees the saves asked of this store before it. Each job carries its
 * path by value, computed on the calling side, and reads no member of the store.
 */
#include "agent_memory_store.h"

#include "base/ids.h"
#include "model/app_support.h"
#include "model/json_file_store.h"
#include "model/json_records.h"

#include <QDir>
#include <QFile>

namespace korvantis {

namespace {

JSONFileStore<QList<AgentMemoryEntry>> memoryFile(const QString& path) {
  return JSONFileStore<QList<AgentMemoryEntry>>(
      path, encodeMemoryEntries,
      [](const QByteArray& bytes, int* leftOut) { return decodableRecords<AgentMemoryEntry>(bytes, leftOut); });
}

}  // namespace

AgentMemoryStore::AgentMemoryStore(QString folder) : folder_(std::move(folder)) {}

AgentMemoryStore::~AgentMemoryStore() { worker_.waitForIdle(); }

QString AgentMemoryStore::fileURL(const QUuid& agentID) const {
  const QString name = QStringLiteral("agent_memory_") + uuidText(agentID) + QStringLiteral(".json");
  return folder_.isEmpty() ? appSupportFileURL(name) : QDir(folder_).filePath(name);
}

QFuture<QList<AgentMemoryEntry>> AgentMemoryStore::load(QUuid agentID) {
  return worker_.run([path = fileURL(agentID)] {
    return memoryFile(path).load().value_or(QList<AgentMemoryEntry>());
  });
}

QFuture<SaveOutcome> AgentMemoryStore::save(QList<AgentMemoryEntry> entries, QUuid agentID) {
  // The list runs oldest first, so the front is dropped: of 130 entries, mid(30) keeps indices 30
  // to 129.
  if (entries.size() > kMaxEntries) entries = entries.mid(entries.size() - kMaxEntries);
  return worker_.run([path = fileURL(agentID), entries = std::move(entries), agentID] {
    QString error;
    const SaveOutcome outcome = memoryFile(path).save(entries, &error) ? SaveOutcome() : SaveOutcome::failed(error);
    // Reported inside the job, before the future delivers the outcome, so a failed save is
    // reported even when the caller ignores the returned value.
    StoreReports::shared().saveFinished(StoreKind::agentMemory, outcome, uuidText(agentID));
    return outcome;
  });
}

QFuture<void> AgentMemoryStore::deleteMemory(QUuid agentID) {
  return worker_.run([path = fileURL(agentID)] { QFile::remove(path); });
}

}  // namespace korvantis
