/*
 * Turns the agents, nodes and edges of a flow into JSON and back, and gives roles and templates
 * their stored names. Reading forgives much: TeamFlowNode::fromJson insists only on the id and
 * hands the agent part to TeamFlowAgent::fromJson; when that fails, a built-in agent takes its
 * place. An edge gets no such fallback, as its three ids are its whole content. Stored names are
 * looked up by enumerator position, so name lists and declarations must keep the same order.
 */
#include "team_flow_records.h"

#include "agents/agent_prompt_store.h"
#include "agents/api_agent_identity_colors.h"
#include "base/ids.h"
#include "base/json.h"
#include "model/json_records.h"

#include <cmath>

namespace korvantis {

namespace {

// Needs at least one built-in agent, since first() must not be called on an empty list, and a list
// that outlives the returned reference.
const LocalAgent& firstBuiltInAgent() { return LocalAgent::builtInAgents().first(); }

// Stands in for an unreadable node agent.
const LocalAgent& codexOrFirstBuiltInAgent() {
  for (const LocalAgent& agent : LocalAgent::builtInAgents())
    if (agent.binary == QLatin1String("codex")) return agent;
  return firstBuiltInAgent();
}

// A built-in agent named by its binary or its short id ("glm5" → "builtin-glm5").
const LocalAgent& builtInAgentNamed(const QString& name) {
  for (const LocalAgent& agent : LocalAgent::builtInAgents())
    if (agent.binary == name || agent.id == QStringLiteral("builtin-") + name) return agent;
  return firstBuiltInAgent();
}

// The enumerator's number is the index, without a range check: TeamFlowNodeRole::review is 2 and
// picks the third name, "review". A new enumerator needs its name at the same position in the
// list.
template <typename E>
QString rawValueAt(E value, std::initializer_list<const char*> names) {
  return QString::fromLatin1(names.begin()[int(value)]);
}

}  // namespace

// Node records store these names. If one changed, nodes saved under the old name would be read
// with the implementation role.
QString teamFlowNodeRoleRawValue(TeamFlowNodeRole role) {
  return rawValueAt(role, {"planning", "implementation", "review", "fix", "final"});
}

std::optional<TeamFlowNodeRole> teamFlowNodeRoleFromRawValue(const QString& text) {
  return enumerationFromRawValue<TeamFlowNodeRole>(text, allTeamFlowNodeRoles(),
                                                   teamFlowNodeRoleRawValue);
}

// Used when a stored name is read back, so a new role has to be listed here too.
QList<TeamFlowNodeRole> allTeamFlowNodeRoles() {
  return {TeamFlowNodeRole::planning, TeamFlowNodeRole::implementation, TeamFlowNodeRole::review,
          TeamFlowNodeRole::fix, TeamFlowNodeRole::final};
}

QString teamFlowNodeRoleTitle(TeamFlowNodeRole role, AppLanguage language) {
  switch (role) {
    case TeamFlowNodeRole::planning:
      return bilingual(language, QStringLiteral("Plan"), QStringLiteral("План"));
    case TeamFlowNodeRole::implementation:
      return bilingual(language, QStringLiteral("Build"), QStringLiteral("Реализация"));
    case TeamFlowNodeRole::review:
      return bilingual(language, QStringLiteral("Review"), QStringLiteral("Ревью"));
    case TeamFlowNodeRole::fix:
      return bilingual(language, QStringLiteral("Fix"), QStringLiteral("Фикс"));
    case TeamFlowNodeRole::final:
      break;
  }
  return bilingual(language, QStringLiteral("Final"), QStringLiteral("Финал"));
}

QString teamFlowTemplateRawValue(TeamFlowTemplate flowTemplate) {
  return rawValueAt(flowTemplate,
                    {"delivery", "quickFix", "research", "securityAudit", "fullStack"});
}

std::optional<TeamFlowTemplate> teamFlowTemplateFromRawValue(const QString& text) {
  return enumerationFromRawValue<TeamFlowTemplate>(text, allTeamFlowTemplates(),
                                                   teamFlowTemplateRawValue);
}

QList<TeamFlowTemplate> allTeamFlowTemplates() {
  return {TeamFlowTemplate::delivery, TeamFlowTemplate::quickFix, TeamFlowTemplate::research,
          TeamFlowTemplate::securityAudit, TeamFlowTemplate::fullStack};
}

// Label and provider are left out, so a new label keeps the id. The model id is trimmed here but
// not in toJson: " m" and "m" give the same id, although operator== tells the two agents apart.
QString TeamFlowAgent::id() const {
  if (const LocalAgent* agent = localAgent()) return localAgentKey(agent->id);
  // The variant has two alternatives, so without a local agent there is an Api to dereference.
  const Api& a = *apiAgent();
  QString result = apiAgentKey(a.configID);
  const QString model = a.modelID.trimmed();
  if (!model.isEmpty()) result += QLatin1Char('|') + model;
  return result;
}

QJsonObject TeamFlowAgent::toJson() const {
  if (const LocalAgent* agent = localAgent())
    return QJsonObject{{QStringLiteral("kind"), QStringLiteral("local")},
                       {QStringLiteral("localAgent"), agent->toJson()}};
  const Api& a = *apiAgent();
  return QJsonObject{{QStringLiteral("kind"), QStringLiteral("api")},
                     {QStringLiteral("apiConfigID"), uuidText(a.configID)},
                     {QStringLiteral("apiModelID"), a.modelID},
                     {QStringLiteral("apiLabel"), a.label},
                     {QStringLiteral("apiProvider"), apiProviderRawValue(a.provider)}};
}

// In the api branch apiConfigID has no fallback, while model id, label and provider have one. A
// missing "kind" goes on to the local part, which yields an agent in every case: from a readable
// object, else from a name looked up among the built-in agents, else the first of those.
std::optional<TeamFlowAgent> TeamFlowAgent::fromJson(const QJsonObject& object, QString* error) {
  JsonReader r(object);
  const auto kind = r.optEnumeration<Kind>(QStringLiteral("kind"), [](const QString& text) {
    if (text == QLatin1String("local")) return std::optional(Kind::local);
    if (text == QLatin1String("api")) return std::optional(Kind::api);
    return std::optional<Kind>();
  });
  if (r.ok() && kind == Kind::api) {
    Api a;
    a.configID = r.uuid(QStringLiteral("apiConfigID"));
    a.modelID = r.optString(QStringLiteral("apiModelID")).value_or(QString());
    a.label = r.optString(QStringLiteral("apiLabel")).value_or(QStringLiteral("API"));
    a.provider =
        r.optEnumeration<ApiProvider>(QStringLiteral("apiProvider"), apiProviderFromRawValue)
            .value_or(ApiProvider::unknown);
    if (r.ok()) return TeamFlowAgent{a};
  }
  // Also catches a failure inside the api branch, so a broken api entry is reported and not turned
  // into a local agent.
  if (!r.ok()) {
    if (error) *error = r.error();
    return std::nullopt;
  }
  const QJsonValue local = object.value(QStringLiteral("localAgent"));
  if (local.isObject()) {
    if (std::optional<LocalAgent> agent = LocalAgent::fromJson(local.toObject()))
      return TeamFlowAgent::local(std::move(*agent));
  }
  if (local.isString()) return TeamFlowAgent::local(builtInAgentNamed(local.toString()));
  return TeamFlowAgent::local(firstBuiltInAgent());
}

QString teamFlowAgentName(const TeamFlowAgent& agent) {
  if (const LocalAgent* local = agent.localAgent()) return local->name;
  return agent.apiAgent()->label;
}

QJsonObject TeamFlowNode::toJson() const {
  return QJsonObject{{QStringLiteral("id"), uuidText(id)},
                     {QStringLiteral("agent"), agent.toJson()},
                     {QStringLiteral("role"), teamFlowNodeRoleRawValue(role)},
                     {QStringLiteral("note"), note},
                     {QStringLiteral("x"), x},
                     {QStringLiteral("y"), y},
                     {QStringLiteral("timeoutSeconds"), double(timeoutSeconds)}};
}

std::optional<TeamFlowNode> TeamFlowNode::fromJson(const QJsonObject& object, QString* error) {
  JsonReader r(object);
  TeamFlowNode node;
  node.id = r.uuid(QStringLiteral("id"));
  if (!r.ok()) {
    if (error) *error = r.error();
    return std::nullopt;
  }
  // No error pointer is passed down: a missing or unreadable agent is replaced silently and the
  // node survives.
  const QJsonValue agent = object.value(QStringLiteral("agent"));
  std::optional<TeamFlowAgent> decoded =
      agent.isObject() ? TeamFlowAgent::fromJson(agent.toObject()) : std::nullopt;
  node.agent = decoded ? std::move(*decoded) : TeamFlowAgent::local(codexOrFirstBuiltInAgent());
  node.role = teamFlowNodeRoleFromRawValue(object.value(QStringLiteral("role")).toString())
                  .value_or(TeamFlowNodeRole::implementation);
  const QJsonValue note = object.value(QStringLiteral("note"));
  node.note = note.isString() ? note.toString() : QString();
  const QJsonValue x = object.value(QStringLiteral("x"));
  node.x = x.isDouble() ? x.toDouble() : 0.5;
  const QJsonValue y = object.value(QStringLiteral("y"));
  node.y = y.isDouble() ? y.toDouble() : 0.5;
  // Takes whole numbers only: 90 stays 90, while 90.5, the string "90" or a missing entry becomes
  // 120. The bound 9.0e15 lies below 2^53, up to which a double holds whole numbers exactly, so
  // the cast loses nothing. Negative values pass; flowNodeTimeoutSeconds is what raises them to 0.
  const QJsonValue timeout = object.value(QStringLiteral("timeoutSeconds"));
  const double seconds = timeout.toDouble(0.5);
  node.timeoutSeconds =
      timeout.isDouble() && std::floor(seconds) == seconds && std::abs(seconds) < 9.0e15
          ? qint64(seconds)
          : 120;
  return node;
}

QJsonObject TeamFlowEdge::toJson() const {
  return QJsonObject{{QStringLiteral("id"), uuidText(id)},
                     {QStringLiteral("fromNodeID"), uuidText(fromNodeID)},
                     {QStringLiteral("toNodeID"), uuidText(toNodeID)}};
}

// The three ids are read first and the reader's state is handled once, in readerResult. Whether
// the two nodes exist is not tested here.
std::optional<TeamFlowEdge> TeamFlowEdge::fromJson(const QJsonObject& object, QString* error) {
  JsonReader r(object);
  TeamFlowEdge edge;
  edge.id = r.uuid(QStringLiteral("id"));
  edge.fromNodeID = r.uuid(QStringLiteral("fromNodeID"));
  edge.toNodeID = r.uuid(QStringLiteral("toNodeID"));
  return readerResult(r, std::move(edge), error);
}

}  // namespace korvantis
