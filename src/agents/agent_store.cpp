#include "agent_store.h"

#include "base/files.h"
#include "base/json.h"
#include "base/paths.h"
#include "model/app_support.h"
#include "model/json_records.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

namespace korvantis {

namespace {
const QString kLogTag = QStringLiteral("[Agents] ");
}

AgentStore::AgentStore(QString fileURL, QObject* parent)
    : QObject(parent),
      fileURL_(fileURL.isEmpty() ? appSupportFileURL(QStringLiteral("local_agents.json"))
                                 : std::move(fileURL)) {
  ensurePrivateFolder(QFileInfo(fileURL_).absolutePath());
  if (!QFileInfo(fileURL_).isFile()) return;
  QFile file(fileURL_);
  std::optional<QList<LocalAgent>> loaded;
  if (file.open(QIODevice::ReadOnly)) {
    const std::optional<QJsonArray> array = parseJsonArray(file.readAll());
    file.close();
    if (array) loaded = recordListFromJson<LocalAgent>(*array);
  }
  if (loaded)
    agents_ = std::move(*loaded);
  else
    moveAsideUnreadable(fileURL_, kLogTag);
}

void AgentStore::add(const LocalAgent& agent) {
  for (const LocalAgent& existing : agents_)
    if (existing.id == agent.id) return;
  QList<LocalAgent> next = agents_;
  next.append(agent);
  setAgents(std::move(next));
  save();
}

void AgentStore::update(const LocalAgent& agent) {
  for (qsizetype i = 0; i < agents_.size(); ++i) {
    if (agents_[i].id != agent.id) continue;
    QList<LocalAgent> next = agents_;
    next[i] = agent;
    setAgents(std::move(next));
    save();
    return;
  }
}

void AgentStore::remove(const QString& id) {
  QList<LocalAgent> next = agents_;
  next.removeIf([&](const LocalAgent& agent) { return agent.id == id; });
  setAgents(std::move(next));
  save();
}

void AgentStore::setAgents(QList<LocalAgent> agents) {
  if (agents == agents_) return;
  agents_ = std::move(agents);
  Q_EMIT agentsChanged();
}

void AgentStore::save() {
  const QByteArray bytes = QJsonDocument(recordListToJson(agents_)).toJson(QJsonDocument::Compact);
  QString error;
  std::optional<QString> result;
  if (!writeFileAtomically(fileURL_, bytes, &error))
    result = error.isEmpty() ? QStringLiteral("Could not save %1").arg(fileURL_) : error;
  if (result == lastSaveError_) return;
  lastSaveError_ = result;
  Q_EMIT lastSaveErrorChanged();
}

}  // namespace korvantis
