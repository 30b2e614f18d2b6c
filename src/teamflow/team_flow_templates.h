#pragma once
// The ready-made team flows: their names, their one-line pipelines and the
// chain of built-in agents each one builds.
#include "model/app_language.h"
#include "teamflow/team_flow_records.h"

#include <QList>
#include <QUuid>
#include <optional>

namespace korvantis {

QString teamFlowTemplateTitle(TeamFlowTemplate flowTemplate, AppLanguage language);
QString teamFlowTemplateSubtitle(TeamFlowTemplate flowTemplate, AppLanguage language);

struct TeamFlowGraph {
  QList<TeamFlowNode> nodes;
  QList<TeamFlowEdge> edges;
  std::optional<QUuid> startNodeID;
};

// A chain of four or five nodes with fresh ids, node 0 first; an empty graph
// when the catalogue lacks one of the five built-in agents.
TeamFlowGraph makeTeamFlowGraph(TeamFlowTemplate flowTemplate,
                                const QList<LocalAgent>& catalogue = LocalAgent::builtInAgents());

}  // namespace korvantis
