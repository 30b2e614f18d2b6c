/*
 * Holds the agents in memory and mirrors them in a JSON file. The constructor loads the list; add,
 * update and remove each change a copy and hand it to saveAs, which writes first and takes the
 * copy over only if the write succeeded.
 */
#include "agent_store.h"

#include "base/paths.h"
#include "model/app_support.h"
#include "model/json_records.h"

#include <QFileInfo>
#include <QJsonDocument>

namespace korvantis {

namespace {

JSONFileStore<QList<LocalAgent>> agentsFile(const QString& path) {
  return JSONFileStore<QList<LocalAgent>>(
      path,
      [](const QList<LocalAgent>& agents) {
        return QJsonDocument(recordListToJson(agents)).toJson(QJsonDocument::Compact);
      },
      [](const QByteArray& bytes, int* leftOut) { return decodableRecords<LocalAgent>(bytes, leftOut); });
}

}  // namespace

// file_ is built from fileURL_, so fileURL_ must stay declared before it in the class.
AgentStore::AgentStore(QString fileURL, QObject* parent)
    : QObject(parent),
      fileURL_(fileURL.isEmpty() ? appSupportFileURL(QStringLiteral("local_agents.json"))
                                 : std::move(fileURL)),
      file_(agentsFile(fileURL_)) {
  ensurePrivateFolder(QFileInfo(fileURL_).absolutePath());
  agents_ = file_.load().value_or(QList<LocalAgent>());
}

bool AgentStore::add(const LocalAgent& agent) {
  // A known id returns true without a write, since true means that no save failed, not that the
  // agent was added.
  for (const LocalAgent& existing : agents_)
    if (existing.id == agent.id) return true;
  QList<LocalAgent> next = agents_;
  next.append(agent);
  return saveAs(std::move(next));
}

bool AgentStore::update(const LocalAgent& agent) {
  for (qsizetype i = 0; i < agents_.size(); ++i) {
    if (agents_[i].id != agent.id) continue;
    QList<LocalAgent> next = agents_;
    next[i] = agent;
    return saveAs(std::move(next));
  }
  return true;
}

bool AgentStore::remove(const QString& id) {
  QList<LocalAgent> next = agents_;
  // With no match the copy equals the list; saveAs writes it but does not emit agentsChanged.
  next.removeIf([&](const LocalAgent& agent) { return agent.id == id; });
  return saveAs(std::move(next));
}

bool AgentStore::saveAs(QList<LocalAgent> agents) {
  QString error;
  const bool saved = file_.save(agents, &error);
  const SaveOutcome outcome = saved ? SaveOutcome() : SaveOutcome::failed(error);
  // The comparison has to come before the move, which empties the argument.
  if (saved && agents != agents_) {
    agents_ = std::move(agents);
    Q_EMIT agentsChanged();
  } else if (!saved) {
    // Whoever showed the change already shows the list as it is again.
    Q_EMIT agentsChanged();
  }
  const std::optional<QString> result = saved ? std::nullopt : std::optional<QString>(outcome.error);
  // Signals only a different outcome: the same error twice in a row signals once, and the next
  // good save signals again by clearing it.
  if (result != lastSaveError_) {
    lastSaveError_ = result;
    Q_EMIT lastSaveErrorChanged();
  }
  StoreReports::shared().saveFinished(StoreKind::cliAgents, outcome);
  return saved;
}

}  // namespace korvantis
