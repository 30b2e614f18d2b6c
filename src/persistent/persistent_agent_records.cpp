/*
 * Turns the agents' records into JSON and back. Writing goes from the list to each configuration
 * to each trigger, and one trigger that cannot be written makes the whole result absent. Reading a
 * record goes through one JsonReader, whose fields are read in a row and judged together before
 * the record is returned. A failure's text travels up through the error pointer, and the trigger
 * levels add where it happened.
 */
#include "persistent_agent_records.h"

#include "base/dates.h"
#include "base/ids.h"
#include "base/json.h"
#include "model/json_records.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <cmath>

namespace korvantis {

namespace {

// toJson() and fromJson() share these keys; changing one makes the triggers already stored under
// it unreadable.
const QString kCron = QStringLiteral("cron");
const QString kFileChanged = QStringLiteral("fileChanged");
const QString kAgentCompleted = QStringLiteral("agentCompleted");
const QString kManual = QStringLiteral("manual");

// T appears only in the return type, so callers must name it, as in failed<AgentTrigger>(error,
// why). The error pointer may be null.
template <typename T>
std::optional<T> failed(QString* error, const QString& why) {
  if (error) *error = why;
  return std::nullopt;
}

// A date stored as seconds since 2001; absent (and the reader failed) when
// the number is missing, not a number or out of range.
QDateTime referenceDate(JsonReader& reader, const QString& key) {
  const double seconds = reader.number(key);
  // ok() speaks for the whole reader, so a failure at an earlier key also ends here with an
  // invalid date.
  if (!reader.ok()) return {};
  const std::optional<QDateTime> date = fromReferenceSeconds(seconds);
  // The invalid date returned after this is no signal by itself; callers learn of the failure from
  // the reader.
  if (!date) reader.fail(QStringLiteral("not a date: %1").arg(key));
  return date.value_or(QDateTime());
}

}  // namespace

QString agentBackendTypeRawValue(AgentBackendType type) {
  return type == AgentBackendType::cli ? QStringLiteral("cli") : QStringLiteral("api");
}

std::optional<AgentBackendType> agentBackendTypeFromRawValue(const QString& text) {
  // The helper gets the cases and the function that writes them, so there is no second table of
  // texts. A case left out of this list could be written but not read back; the same holds for the
  // two other enumerations below.
  return enumerationFromRawValue<AgentBackendType>(text, {AgentBackendType::api, AgentBackendType::cli},
                                                   agentBackendTypeRawValue);
}

QString persistentAgentStateRawValue(PersistentAgentState state) {
  // Without a default label, a compiler that warns of unhandled cases can point out a new one.
  // Until it is handled here it would be written as "error".
  switch (state) {
    case PersistentAgentState::idle:
      return QStringLiteral("idle");
    case PersistentAgentState::working:
      return QStringLiteral("working");
    case PersistentAgentState::stopped:
      return QStringLiteral("stopped");
    case PersistentAgentState::error:
      break;
  }
  return QStringLiteral("error");
}

std::optional<PersistentAgentState> persistentAgentStateFromRawValue(const QString& text) {
  return enumerationFromRawValue<PersistentAgentState>(
      text,
      {PersistentAgentState::idle, PersistentAgentState::working, PersistentAgentState::stopped,
       PersistentAgentState::error},
      persistentAgentStateRawValue);
}

QString memoryEntryTypeRawValue(MemoryEntryType type) {
  // A new case not handled here would be stored as "toolOutput" and read back as that type.
  switch (type) {
    case MemoryEntryType::taskResult:
      return QStringLiteral("taskResult");
    case MemoryEntryType::observation:
      return QStringLiteral("observation");
    case MemoryEntryType::toolOutput:
      break;
  }
  return QStringLiteral("toolOutput");
}

std::optional<MemoryEntryType> memoryEntryTypeFromRawValue(const QString& text) {
  return enumerationFromRawValue<MemoryEntryType>(
      text, {MemoryEntryType::taskResult, MemoryEntryType::observation, MemoryEntryType::toolOutput},
      memoryEntryTypeRawValue);
}

// ----- AgentTrigger -----

QString AgentTrigger::displayName() const {
  // The variant holds one alternative, so at most one of these pointers is set, and what passes
  // all three tests is Manual.
  if (const Cron* c = asCron()) return c->label;
  if (const FileChanged* f = asFileChanged()) return QStringLiteral("File: ") + f->path;
  if (asAgentCompleted()) return QStringLiteral("Agent completed");
  return QStringLiteral("Manual");
}

std::optional<QJsonObject> AgentTrigger::toJson() const {
  if (const Cron* c = asCron()) {
    // JSON has no NaN or infinity, and Qt would write null in their place. Zero and negative
    // intervals are finite and pass.
    if (!std::isfinite(c->intervalSeconds)) return std::nullopt;
    // For example, cron(60, "minute") becomes {"cron":{"intervalSeconds":60,"label":"minute"}}.
    return QJsonObject{{kCron, QJsonObject{{QStringLiteral("intervalSeconds"), c->intervalSeconds},
                                           {QStringLiteral("label"), c->label}}}};
  }
  if (const FileChanged* f = asFileChanged())
    return QJsonObject{{kFileChanged, QJsonObject{{QStringLiteral("path"), f->path}}}};
  if (const AgentCompleted* a = asAgentCompleted())
    return QJsonObject{
        {kAgentCompleted, QJsonObject{{QStringLiteral("agentID"), uuidText(a->agentID)}}}};
  // The empty object is needed although it holds nothing: fromJson() looks for the key and then
  // reads its value as an object.
  return QJsonObject{{kManual, QJsonObject()}};
}

std::optional<AgentTrigger> AgentTrigger::fromJson(const QJsonObject& object, QString* error) {
  int found = 0;
  QString key;
  // The loop does not stop at the first match, so that several keys are noticed.
  // {"cron":{},"manual":{}} gives 2 and is refused; {"manual":{},"x":1} gives 1 and is read as
  // manual.
  for (const QString& candidate : {kCron, kFileChanged, kAgentCompleted, kManual}) {
    if (!object.contains(candidate)) continue;
    ++found;
    key = candidate;
  }
  if (found != 1) return failed<AgentTrigger>(error, QString::fromLatin1(kInvalidTriggerKeysMessage));
  JsonReader outer(object);
  std::optional<JsonReader> inner = outer.objectReader(key);
  if (!inner) return failed<AgentTrigger>(error, outer.error());
  // Starts as Manual, which is why the chain below has no branch for that key.
  AgentTrigger trigger;
  if (key == kCron) {
    // C++ does not fix the order in which arguments are evaluated; reading into locals makes the
    // interval the first field read.
    const double interval = inner->number(QStringLiteral("intervalSeconds"));
    const QString label = inner->string(QStringLiteral("label"));
    trigger = AgentTrigger::cron(interval, label);
  } else if (key == kFileChanged) {
    trigger = AgentTrigger::fileChanged(inner->string(QStringLiteral("path")));
  } else if (key == kAgentCompleted) {
    trigger = AgentTrigger::agentCompleted(inner->uuid(QStringLiteral("agentID")));
  }
  // The fields above are taken without a check after each, so the trigger may hold unusable values
  // until this test has passed. The key goes in front of the reader's text, as in "cron: ...".
  if (!inner->ok()) return failed<AgentTrigger>(error, key + QStringLiteral(": ") + inner->error());
  return trigger;
}

// ----- PersistentAgentConfig -----

std::optional<QJsonObject> PersistentAgentConfig::toJson() const {
  QJsonArray triggerArray;
  for (const AgentTrigger& trigger : triggers) {
    const std::optional<QJsonObject> json = trigger.toJson();
    // Leaving the trigger out instead would store an agent that no longer wakes as configured.
    if (!json) return std::nullopt;
    triggerArray.append(*json);
  }
  QJsonObject object{
      {QStringLiteral("id"), uuidText(id)},
      {QStringLiteral("name"), name},
      {QStringLiteral("role"), role},
      {QStringLiteral("backendType"), agentBackendTypeRawValue(backendType)},
      {QStringLiteral("allowedTools"), QJsonArray::fromStringList(allowedTools)},
      {QStringLiteral("triggers"), triggerArray},
      {QStringLiteral("maxIterationsPerRun"), maxIterationsPerRun},
      {QStringLiteral("memoryEnabled"), memoryEnabled},
      {QStringLiteral("isEnabled"), isEnabled},
      {QStringLiteral("createdAt"), referenceSeconds(createdAt)},
  };
  // An absent value leaves its key out instead of writing null; fromJson() takes both as absent.
  if (apiConfigID) object.insert(QStringLiteral("apiConfigID"), uuidText(*apiConfigID));
  if (modelID) object.insert(QStringLiteral("modelID"), *modelID);
  if (cliAgentID) object.insert(QStringLiteral("cliAgentID"), *cliAgentID);
  return object;
}

std::optional<PersistentAgentConfig> PersistentAgentConfig::fromJson(const QJsonObject& object,
                                                                     QString* error) {
  JsonReader reader(object);
  PersistentAgentConfig config;
  config.id = reader.uuid(QStringLiteral("id"));
  config.name = reader.string(QStringLiteral("name"));
  config.role = reader.string(QStringLiteral("role"));
  config.backendType = reader.enumeration<AgentBackendType>(QStringLiteral("backendType"),
                                                            agentBackendTypeFromRawValue);
  config.apiConfigID = reader.optUuid(QStringLiteral("apiConfigID"));
  config.modelID = reader.optString(QStringLiteral("modelID"));
  config.cliAgentID = reader.optString(QStringLiteral("cliAgentID"));
  config.allowedTools = reader.stringList(QStringLiteral("allowedTools"));
  // Only the raw array is taken here. Its elements are decoded after the check of the reader, so a
  // failure in a plain field is reported before one in a trigger.
  const QJsonArray triggerArray = reader.array(QStringLiteral("triggers"));
  config.maxIterationsPerRun = reader.integer(QStringLiteral("maxIterationsPerRun"));
  config.memoryEnabled = reader.boolean(QStringLiteral("memoryEnabled"));
  config.isEnabled = reader.boolean(QStringLiteral("isEnabled"));
  config.createdAt = referenceDate(reader, QStringLiteral("createdAt"));
  if (!reader.ok()) return failed<PersistentAgentConfig>(error, reader.error());
  for (qsizetype i = 0; i < triggerArray.size(); ++i) {
    // This text stands when the element is no object, since AgentTrigger::fromJson() is then not
    // called; otherwise that call puts its own reason here. With 5 as the second element the error
    // is "triggers: element 1: not an object", counted from 0.
    QString why = QStringLiteral("not an object");
    std::optional<AgentTrigger> trigger;
    if (triggerArray.at(i).isObject()) trigger = AgentTrigger::fromJson(triggerArray.at(i).toObject(), &why);
    // One bad trigger refuses the whole configuration, so an agent is not loaded with part of its
    // triggers.
    if (!trigger)
      return failed<PersistentAgentConfig>(error, QStringLiteral("triggers: element %1: %2").arg(i).arg(why));
    config.triggers.append(std::move(*trigger));
  }
  return config;
}

// ----- AgentMemoryEntry -----

QJsonObject AgentMemoryEntry::toJson() const {
  return QJsonObject{{QStringLiteral("id"), uuidText(id)},
                     {QStringLiteral("timestamp"), referenceSeconds(timestamp)},
                     {QStringLiteral("type"), memoryEntryTypeRawValue(type)},
                     {QStringLiteral("content"), content}};
}

std::optional<AgentMemoryEntry> AgentMemoryEntry::fromJson(const QJsonObject& object, QString* error) {
  JsonReader reader(object);
  AgentMemoryEntry entry;
  entry.id = reader.uuid(QStringLiteral("id"));
  entry.timestamp = referenceDate(reader, QStringLiteral("timestamp"));
  entry.type = reader.enumeration<MemoryEntryType>(QStringLiteral("type"), memoryEntryTypeFromRawValue);
  entry.content = reader.string(QStringLiteral("content"));
  // An entry has no nested list to decode, so the reader's verdict is the last step and the entry
  // is handed over together with it.
  return readerResult(reader, std::move(entry), error);
}

// ----- files -----

std::optional<QByteArray> encodePersistentAgents(const QList<PersistentAgentConfig>& agents) {
  QJsonArray array;
  for (const PersistentAgentConfig& agent : agents) {
    const std::optional<QJsonObject> json = agent.toJson();
    // All or nothing: a list without this agent would erase it from the file when written.
    if (!json) return std::nullopt;
    array.append(*json);
  }
  // An empty list gives "[]", which differs from the absent result of a failed encoding.
  return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

std::optional<QList<PersistentAgentConfig>> decodePersistentAgents(const QByteArray& bytes,
                                                                   QString* error) {
  const std::optional<QJsonArray> array = parseJsonArray(bytes, error);
  if (!array) return std::nullopt;
  // The strict way to read the list: one agent that does not decode makes the result absent.
  // PersistentAgentConfigStore reads through decodableRecords instead, which can leave such agents
  // out.
  return recordListFromJson<PersistentAgentConfig>(*array, error);
}

QByteArray encodeMemoryEntries(const QList<AgentMemoryEntry>& entries) {
  QJsonArray array;
  // An entry's toJson() has no absent result, so this encoding needs no failure path, unlike the
  // one for agents.
  for (const AgentMemoryEntry& entry : entries) array.append(entry.toJson());
  return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

std::optional<QList<AgentMemoryEntry>> decodeMemoryEntries(const QByteArray& bytes, QString* error) {
  const std::optional<QJsonArray> array = parseJsonArray(bytes, error);
  // Bytes that are not a JSON array end here, with the parser's reason in error; faults within
  // single entries are found in the next step.
  if (!array) return std::nullopt;
  return recordListFromJson<AgentMemoryEntry>(*array, error);
}

}  // namespace korvantis
