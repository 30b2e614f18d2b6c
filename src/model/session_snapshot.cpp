#include "session_snapshot.h"

#include "base/ids.h"
#include "base/json.h"
#include "model/json_records.h"
#include "model/large_json.h"

#include <QJsonDocument>

namespace korvantis {

namespace {

// A JSON object whose every member is of one type, read into a map.
template <typename V, typename Convert>
std::optional<QMap<QString, V>> readMap(JsonReader& r, const QString& key, bool required,
                                        QJsonValue::Type type, Convert convert) {
  if (!r.has(key)) {
    if (required) r.fail(QStringLiteral("missing key %1").arg(key));
    return required ? std::nullopt : std::optional(QMap<QString, V>());
  }
  const QJsonObject members = r.object(key);
  if (!r.ok()) return std::nullopt;
  QMap<QString, V> map;
  for (auto it = members.constBegin(); it != members.constEnd(); ++it) {
    if (it.value().type() != type) {
      r.fail(QStringLiteral("wrong type in %1").arg(key));
      return std::nullopt;
    }
    map.insert(it.key(), convert(it.value()));
  }
  return map;
}

// The snapshot's object; the two long lists are left empty unless asked for.
QJsonObject snapshotJson(const SessionSnapshot& s, bool withLists) {
  QJsonObject summaries;
  for (auto it = s.contextSummaries.constBegin(); it != s.contextSummaries.constEnd(); ++it)
    summaries.insert(it.key(), it.value());
  QJsonObject enabled;
  for (auto it = s.enabledAgents.constBegin(); it != s.enabledAgents.constEnd(); ++it)
    enabled.insert(it.key(), it.value());
  QJsonObject o{
      {QStringLiteral("messages"), withLists ? recordListToJson(s.messages) : QJsonArray()},
      {QStringLiteral("taskQueue"), withLists ? recordListToJson(s.taskQueue) : QJsonArray()},
      {QStringLiteral("draftTask"), s.draftTask},
      {QStringLiteral("selectedAgentID"), s.selectedAgentID},
      {QStringLiteral("autoRoute"), s.autoRoute},
      {QStringLiteral("useTestChat"), s.useTestChat},
      {QStringLiteral("contextSummaries"), summaries},
      {QStringLiteral("appLanguage"), appLanguageRawValue(s.appLanguage)},
      {QStringLiteral("enabledAgents"), enabled},
      {QStringLiteral("executionProfile"), executionProfileRawValue(s.executionProfile)},
      {QStringLiteral("autoQALoopEnabled"), s.autoQALoopEnabled},
      {QStringLiteral("suppressArtifactsInOutput"), s.suppressArtifactsInOutput},
      {QStringLiteral("pinnedArtifactKeys"), QJsonArray::fromStringList(s.pinnedArtifactKeys)},
      {QStringLiteral("teamFlowMode"), s.teamFlowMode},
      {QStringLiteral("selectedTeamFlowTemplate"),
       teamFlowTemplateRawValue(s.selectedTeamFlowTemplate)},
      {QStringLiteral("teamFlowNodes"), recordListToJson(s.teamFlowNodes)},
      {QStringLiteral("teamFlowEdges"), recordListToJson(s.teamFlowEdges)}};
  if (s.selectedTaskID) o.insert(QStringLiteral("selectedTaskID"), uuidText(*s.selectedTaskID));
  if (s.teamFlowStartNodeID)
    o.insert(QStringLiteral("teamFlowStartNodeID"), uuidText(*s.teamFlowStartNodeID));
  return o;
}

const QString kMessages = QStringLiteral("messages");
const QString kTaskQueue = QStringLiteral("taskQueue");

// The text cut into the long lists' elements, decoded in parallel, and the
// rest. False when the text does not cut (or an element is nested too deep
// to be read alone): the whole text is then decoded in one piece.
bool decodeCut(const QByteArray& json, std::optional<SessionSnapshot>* result, QString* error) {
  std::optional<JsonArrayCut> cut = cutJsonArrays(json, {kMessages, kTaskQueue});
  if (!cut) return false;
  QString why;
  const std::optional<QJsonObject> rest = parseJsonObject(cut->rest, &why);
  std::optional<SessionSnapshot> snapshot = rest ? SessionSnapshot::fromJson(*rest, &why) : std::nullopt;
  for (const auto& [key, elements] : cut->arrays) {
    if (!snapshot) break;
    bool tooDeep = false;
    QString elementWhy;
    bool ok = false;
    if (key == kMessages) {
      auto decoded = decodeRecordsInParallel<ChatMessage>(elements, &elementWhy, &tooDeep);
      if ((ok = decoded.has_value())) snapshot->messages = std::move(*decoded);
    } else {
      auto decoded = decodeRecordsInParallel<TaskItem>(elements, &elementWhy, &tooDeep);
      if ((ok = decoded.has_value())) snapshot->taskQueue = std::move(*decoded);
    }
    if (tooDeep) return false;
    if (!ok) {
      why = key + QStringLiteral(": ") + elementWhy;
      snapshot.reset();
    }
  }
  if (!snapshot && error) *error = why;
  *result = std::move(snapshot);
  return true;
}

}  // namespace

QJsonObject SessionSnapshot::toJson() const { return snapshotJson(*this, true); }

std::optional<SessionSnapshot> SessionSnapshot::fromJson(const QJsonObject& object,
                                                         QString* error) {
  JsonReader r(object);
  SessionSnapshot s;
  s.messages = readRecordList<ChatMessage>(r, QStringLiteral("messages"));
  s.taskQueue = readRecordList<TaskItem>(r, QStringLiteral("taskQueue"));
  s.draftTask = r.string(QStringLiteral("draftTask"));
  s.selectedAgentID = r.optString(QStringLiteral("selectedAgentID")).value_or(QString());
  s.autoRoute = r.boolean(QStringLiteral("autoRoute"));
  s.useTestChat = r.boolean(QStringLiteral("useTestChat"));
  s.selectedTaskID = r.optUuid(QStringLiteral("selectedTaskID"));
  s.contextSummaries =
      readMap<QString>(r, QStringLiteral("contextSummaries"), true, QJsonValue::String,
                       [](const QJsonValue& v) { return v.toString(); })
          .value_or(QMap<QString, QString>());
  s.appLanguage =
      r.optEnumeration<AppLanguage>(QStringLiteral("appLanguage"), appLanguageFromRawValue)
          .value_or(AppLanguage::ru);
  s.enabledAgents = readMap<bool>(r, QStringLiteral("enabledAgents"), false, QJsonValue::Bool,
                                  [](const QJsonValue& v) { return v.toBool(); })
                        .value_or(QMap<QString, bool>());
  s.executionProfile = r.optEnumeration<ExecutionProfile>(QStringLiteral("executionProfile"),
                                                          executionProfileFromRawValue)
                           .value_or(ExecutionProfile::development);
  s.autoQALoopEnabled = r.optBoolean(QStringLiteral("autoQALoopEnabled")).value_or(true);
  s.suppressArtifactsInOutput =
      r.optBoolean(QStringLiteral("suppressArtifactsInOutput")).value_or(true);
  s.pinnedArtifactKeys =
      r.optStringList(QStringLiteral("pinnedArtifactKeys")).value_or(QStringList());
  s.teamFlowMode = r.optBoolean(QStringLiteral("teamFlowMode")).value_or(false);
  s.selectedTeamFlowTemplate =
      r.optEnumeration<TeamFlowTemplate>(QStringLiteral("selectedTeamFlowTemplate"),
                                         teamFlowTemplateFromRawValue)
          .value_or(TeamFlowTemplate::delivery);
  s.teamFlowNodes =
      readRecordList<TeamFlowNode>(r, QStringLiteral("teamFlowNodes"), QList<TeamFlowNode>());
  s.teamFlowEdges =
      readRecordList<TeamFlowEdge>(r, QStringLiteral("teamFlowEdges"), QList<TeamFlowEdge>());
  s.teamFlowStartNodeID = r.optUuid(QStringLiteral("teamFlowStartNodeID"));
  return readerResult(r, std::move(s), error);
}

// The long lists are encoded and decoded element by element in parallel.
QByteArray SessionSnapshot::encode() const {
  QByteArray text;
  encodeInParts([&](QByteArray& part) {
    if (text.isEmpty())
      text = std::move(part);
    else
      text.append(part);
    return true;
  });
  return text;
}

bool SessionSnapshot::encodeInParts(const std::function<bool(QByteArray& part)>& sink) const {
  return writeJsonArrayParts(
      snapshotJson(*this, false),
      {recordArraySource(kMessages, messages), recordArraySource(kTaskQueue, taskQueue)}, sink);
}

std::optional<SessionSnapshot> SessionSnapshot::decode(const QByteArray& json, QString* error) {
  if (std::optional<SessionSnapshot> snapshot; decodeCut(json, &snapshot, error)) return snapshot;
  const std::optional<QJsonObject> object = parseJsonObject(json, error);
  if (!object) return std::nullopt;
  return fromJson(*object, error);
}

}  // namespace korvantis
