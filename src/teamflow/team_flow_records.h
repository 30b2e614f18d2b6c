#pragma once
// The value records of a team flow's graph: who runs a node, the role it
// plays, the links between nodes and the ready-made templates, with the JSON
// form in which the session keeps them; and the records of a run.
#include "agents/api_provider.h"
#include "model/app_language.h"
#include "model/local_agent.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUuid>
#include <optional>
#include <variant>

namespace korvantis {

enum class TeamFlowNodeRole { planning, implementation, review, fix, final };

QString teamFlowNodeRoleRawValue(TeamFlowNodeRole role);
std::optional<TeamFlowNodeRole> teamFlowNodeRoleFromRawValue(const QString& text);
QList<TeamFlowNodeRole> allTeamFlowNodeRoles();
// "План" / "Plan", "Реализация" / "Build", …
QString teamFlowNodeRoleTitle(TeamFlowNodeRole role, AppLanguage language);

enum class TeamFlowTemplate { delivery, quickFix, research, securityAudit, fullStack };

QString teamFlowTemplateRawValue(TeamFlowTemplate flowTemplate);
std::optional<TeamFlowTemplate> teamFlowTemplateFromRawValue(const QString& text);
QList<TeamFlowTemplate> allTeamFlowTemplates();

// Who runs a node: a command-line agent (carried whole, as a copy) or one
// model of an API-agent configuration.
struct TeamFlowAgent {
  struct Api {
    QUuid configID;
    QString modelID;  // may be empty
    QString label;
    ApiProvider provider = ApiProvider::unknown;
    bool operator==(const Api& other) const = default;
  };
  enum class Kind { local, api };

  std::variant<LocalAgent, Api> value;

  static TeamFlowAgent local(LocalAgent agent) { return TeamFlowAgent{std::move(agent)}; }
  static TeamFlowAgent api(QUuid configID, QString modelID, QString label, ApiProvider provider) {
    return TeamFlowAgent{Api{configID, std::move(modelID), std::move(label), provider}};
  }

  Kind kind() const { return value.index() == 0 ? Kind::local : Kind::api; }
  const LocalAgent* localAgent() const { return std::get_if<LocalAgent>(&value); }
  const Api* apiAgent() const { return std::get_if<Api>(&value); }

  // "local:<agent id>", or "api:<CONFIG-UUID>" with "|<model id>" when the
  // trimmed model id is not empty.
  QString id() const;

  bool operator==(const TeamFlowAgent& other) const = default;

  QJsonObject toJson() const;
  // Tolerant of a missing "kind" and of a "localAgent" given as a name.
  static std::optional<TeamFlowAgent> fromJson(const QJsonObject& object, QString* error = nullptr);
};

struct TeamFlowNode {
  QUuid id;
  TeamFlowAgent agent;
  TeamFlowNodeRole role = TeamFlowNodeRole::implementation;
  QString note;
  double x = 0.5;  // fractions of the canvas
  double y = 0.5;
  qint64 timeoutSeconds = 120;

  bool operator==(const TeamFlowNode& other) const = default;

  QJsonObject toJson() const;
  // Only "id" is required; every other defect takes its fallback silently.
  static std::optional<TeamFlowNode> fromJson(const QJsonObject& object, QString* error = nullptr);
};

struct TeamFlowEdge {
  QUuid id;
  QUuid fromNodeID;
  QUuid toNodeID;

  bool operator==(const TeamFlowEdge& other) const = default;

  QJsonObject toJson() const;
  static std::optional<TeamFlowEdge> fromJson(const QJsonObject& object, QString* error = nullptr);
};

// One line of a flow run's log (kept in memory only): the node whose step it
// reports, its agent's display name, its role's title in the interface
// language, the step's text and whether the step has finished.
struct FlowStepEntry {
  QUuid id;
  QUuid nodeID;
  QString agentName;
  QString role;
  QString text;
  bool isDone = false;

  bool operator==(const FlowStepEntry& other) const = default;
};

// The outcome of one attempt of a node: whether it succeeded and its output
// (the agent's reply, or a failure text; "timeout" marks a time-out).
struct TeamFlowStepResult {
  bool success = false;
  QString output;

  bool operator==(const TeamFlowStepResult& other) const = default;
};

// The name shown for a node's agent: a local agent's name, an API model's
// label.
QString teamFlowAgentName(const TeamFlowAgent& agent);

}  // namespace korvantis
