#include "agent_prompt_store.h"

#include "base/json.h"
#include "model/app_support.h"

#include <QJsonDocument>

namespace korvantis {

namespace {

QByteArray encodePrompts(const AgentPromptStore::Prompts& prompts) {
  QJsonObject object;
  for (auto it = prompts.constBegin(); it != prompts.constEnd(); ++it) object.insert(it.key(), it.value());
  return QJsonDocument(object).toJson(QJsonDocument::Indented);
}

std::optional<AgentPromptStore::Prompts> decodePrompts(const QByteArray& bytes) {
  const std::optional<QJsonObject> object = parseJsonObject(bytes);
  if (!object) return std::nullopt;
  AgentPromptStore::Prompts prompts;
  for (auto it = object->constBegin(); it != object->constEnd(); ++it) {
    if (!it.value().isString()) return std::nullopt;
    prompts.insert(it.key(), it.value().toString());
  }
  return prompts;
}

}  // namespace

QString localAgentKey(const QString& agentId) { return QStringLiteral("local:") + agentId; }

AgentPromptStore::AgentPromptStore(QString fileURL)
    : store_(fileURL.isEmpty() ? appSupportFileURL(QStringLiteral("agent_prompts.json")) : fileURL,
             encodePrompts, decodePrompts) {}

AgentPromptStore::~AgentPromptStore() { worker_.waitForIdle(); }

QFuture<AgentPromptStore::Prompts> AgentPromptStore::load() {
  return worker_.run([this] { return store_.load().value_or(Prompts()); });
}

QFuture<void> AgentPromptStore::save(Prompts prompts) {
  return worker_.run([this, prompts = std::move(prompts)] { store_.save(prompts); });
}

}  // namespace korvantis
