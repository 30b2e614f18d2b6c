/*
 * Keeps a map from agent key to prompt text in a JSON file. load and save only queue a task on the
 * worker and return a future; the task goes through store_, which uses the two functions below to
 * turn the map into bytes and back. Since one worker runs them in turn, a load queued after a save
 * reads the file after that save is done.
 */
#include "agent_prompt_store.h"

#include "base/json.h"
#include "model/app_support.h"

#include <QJsonDocument>

namespace korvantis {

namespace {

QByteArray encodePrompts(const AgentPromptStore::Prompts& prompts) {
  QJsonObject object;
  for (auto it = prompts.constBegin(); it != prompts.constEnd(); ++it)
    object.insert(it.key(), it.value());
  return QJsonDocument(object).toJson(QJsonDocument::Indented);
}

// The members whose values are texts; the others are counted in *leftOut.
// Absent when nothing is a text but something was there.
std::optional<AgentPromptStore::Prompts> decodePrompts(const QByteArray& bytes, int* leftOut) {
  const std::optional<QJsonObject> object = parseJsonObject(bytes);
  if (!object) return std::nullopt;
  AgentPromptStore::Prompts prompts;
  for (auto it = object->constBegin(); it != object->constEnd(); ++it) {
    if (it.value().isString())
      prompts.insert(it.key(), it.value().toString());
    else
      ++*leftOut;
  }
  // {"a":"x","b":3} gives one prompt and adds 1 to the count, {"b":3} alone is refused, and {} is
  // a valid empty map.
  if (prompts.isEmpty() && *leftOut > 0) return std::nullopt;
  return prompts;
}

}  // namespace

QString localAgentKey(const QString& agentId) { return QStringLiteral("local:") + agentId; }

AgentPromptStore::AgentPromptStore(QString fileURL)
    : store_(fileURL.isEmpty() ? appSupportFileURL(QStringLiteral("agent_prompts.json")) : fileURL,
             encodePrompts, JSONFileStore<Prompts>::EntryDecoder(decodePrompts)) {}

// Queued tasks hold this and use store_, so they have to finish before the members are destroyed.
AgentPromptStore::~AgentPromptStore() { worker_.waitForIdle(); }

QFuture<AgentPromptStore::Prompts> AgentPromptStore::load() {
  return worker_.run([this] { return store_.load().value_or(Prompts()); });
}

QFuture<SaveOutcome> AgentPromptStore::save(Prompts prompts) {
  return worker_.run([this, prompts = std::move(prompts)] {
    QString error;
    const SaveOutcome outcome = store_.save(prompts, &error) ? SaveOutcome() : SaveOutcome::failed(error);
    // Runs on the worker thread, before the future reports its result.
    StoreReports::shared().saveFinished(StoreKind::prompts, outcome);
    return outcome;
  });
}

}  // namespace korvantis
