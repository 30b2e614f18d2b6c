// Team-flow and debate runs of the central view model.
#include "orchestration/app_view_model.h"
#include "teamflow/team_flow_manager.h"
#include "teamflow/team_flow_templates.h"

namespace korvantis {

void AppViewModel::toggleTeamFlowMode() {
  TeamFlowManager& flow = *teamFlowManager_;
  flow.setTeamFlowMode(!flow.teamFlowMode());
  if (!flow.teamFlowMode()) return;
  agentVM_->setAutoRoute(false);
  agentVM_->setOrchestratedMode(false);
  if (!flow.teamFlowNodes().isEmpty()) flow.normalizeGraph();
  postSystemMessage(QStringLiteral("Flow"),
                    bilingual(appLanguage_, QStringLiteral("Team Flow enabled. Add nodes or choose a template."),
                              QStringLiteral("Включен Team Flow. Добавьте ноды или выберите шаблон.")));
}

void AppViewModel::applyTeamFlowTemplate(TeamFlowTemplate flowTemplate, bool announce) {
  TeamFlowManager& flow = *teamFlowManager_;
  flow.setSelectedTeamFlowTemplate(flowTemplate);
  TeamFlowGraph graph = makeTeamFlowGraph(flowTemplate);
  flow.setTeamFlowNodes(std::move(graph.nodes));
  flow.setTeamFlowEdges(std::move(graph.edges));
  flow.setTeamFlowStartNodeID(graph.startNodeID);
  if (!announce) return;
  postSystemMessage(QStringLiteral("Flow"), bilingual(appLanguage_, QStringLiteral("Template applied"),
                                                      QStringLiteral("Шаблон применен")) +
                                                QStringLiteral(": ") +
                                                teamFlowTemplateTitle(flowTemplate, appLanguage_) +
                                                QLatin1Char('.'));
}

QCoro::Task<> AppViewModel::runTeamFlow(QString taskText, QString prompt,
                                        QList<AttachedFile> attachedFiles) {
  Q_UNUSED(taskText);
  Q_UNUSED(prompt);
  Q_UNUSED(attachedFiles);
  const QString author = bilingual(appLanguage_, QStringLiteral("System"), QStringLiteral("Система"));
  if (teamFlowManager_->teamFlowNodes().isEmpty()) {
    postSystemMessage(author, bilingual(appLanguage_,
                                        QStringLiteral("Flow is empty. Open builder and add nodes."),
                                        QStringLiteral("Flow пуст. Открой конструктор и добавь ноды.")));
    co_return;
  }
  // Running the steps of a graph is not part of this build; the run ends at
  // once, keeping the suppression counter balanced.
  ++autoQASuppressionDepth;
  autoQASuppressionDepth = std::max(0, autoQASuppressionDepth - 1);
}

QCoro::Task<> AppViewModel::runDebate(QString prompt) {
  Q_UNUSED(prompt);
  int enabled = 0;
  for (const LocalAgent& agent : agentVM_->localAgents())
    if (agent.isEnabled) ++enabled;
  if (enabled < 2) {
    postSystemMessage(bilingual(appLanguage_, QStringLiteral("System"), QStringLiteral("Система")),
                      bilingual(appLanguage_, QStringLiteral("At least 2 agents required for debate."),
                                QStringLiteral("Нужно минимум 2 агента для дебатов.")));
  }
  // The debate itself (agents, judge, verdict) is not part of this build.
  co_return;
}

}  // namespace korvantis
