// The team-flow concern of the central view model: one run of a flow from
// plan to end, and the commands that switch the mode and edit the graph.
#include "orchestration/app_view_model.h"
#include "teamflow/team_flow_agents.h"
#include "teamflow/team_flow_manager.h"
#include "teamflow/team_flow_prompts.h"
#include "teamflow/team_flow_templates.h"
#include "teamflow/team_flow_texts.h"

#include <QPointer>

namespace korvantis {

// Turning the mode on switches automatic routing and the orchestrated mode off, since each decides
// differently who gets a task. Turning it off returns early: those two are not switched back on,
// and nothing is posted.
void AppViewModel::toggleTeamFlowMode() {
  TeamFlowManager& flow = *teamFlowManager_;
  flow.setTeamFlowMode(!flow.teamFlowMode());
  if (!flow.teamFlowMode()) return;
  agentVM_->setAutoRoute(false);
  agentVM_->setOrchestratedMode(false);
  if (!flow.teamFlowNodes().isEmpty()) flow.normalizeGraph();
  postSystemMessage(flowNoticeAuthor(),
                    bilingual(appLanguage_, QStringLiteral("Team Flow enabled. Add nodes or choose a template."),
                              QStringLiteral("Включен Team Flow. Добавьте ноды или выберите шаблон.")));
}

// Replaces the whole graph, so nodes and edges edited by hand are lost. With announce false the
// same change is made without a chat message.
void AppViewModel::applyTeamFlowTemplate(TeamFlowTemplate flowTemplate, bool announce) {
  TeamFlowManager& flow = *teamFlowManager_;
  flow.setSelectedTeamFlowTemplate(flowTemplate);
  TeamFlowGraph graph = makeTeamFlowGraph(flowTemplate);
  flow.setTeamFlowNodes(std::move(graph.nodes));
  flow.setTeamFlowEdges(std::move(graph.edges));
  // Still valid after the two moves above, which empty only the node and edge lists of the graph.
  flow.setTeamFlowStartNodeID(graph.startNodeID);
  if (!announce) return;
  postSystemMessage(flowNoticeAuthor(), bilingual(appLanguage_, QStringLiteral("Template applied"),
                                                  QStringLiteral("Шаблон применен")) +
                                            QStringLiteral(": ") +
                                            teamFlowTemplateTitle(flowTemplate, appLanguage_) +
                                            QLatin1Char('.'));
}

// Without an agent the choice falls to the default agent, then to the selected one, then to the
// first built-in one. The last step needs a built-in list that is not empty, because first() has
// no answer for an empty list.
void AppViewModel::addTeamFlowNode(std::optional<TeamFlowAgent> agent) {
  if (!agent) {
    std::optional<LocalAgent> fallback = defaultAgent();
    if (!fallback) fallback = agentVM_->selectedAgent();
    agent = TeamFlowAgent::local(fallback ? *fallback : LocalAgent::builtInAgents().first());
  }
  teamFlowManager_->addNode(*agent);
}

void AppViewModel::reportTeamFlowCycle() {
  postSystemMessage(flowNoticeAuthor(), flowCycleNotice(appLanguage_));
}

void AppViewModel::reportTeamFlowSelfLink() {
  postSystemMessage(flowNoticeAuthor(), flowSelfLinkNotice(appLanguage_));
}

QList<TeamFlowAgent> AppViewModel::teamFlowAgentOptions() const {
  // The namespace is spelled out because this method has the same name as the free function and
  // would hide it.
  return korvantis::teamFlowAgentOptions(agentVM_->localAgents(), agentVM_->apiAgents());
}

QString AppViewModel::teamFlowPathLine(int position, const TeamFlowNode& node) const {
  return teamFlowPathEntry(position, node, appLanguage_);
}

std::optional<QString> AppViewModel::skippedTeamFlowNodesSummary(
    const QList<TeamFlowNode>& ordered) const {
  return skippedTeamFlowNodesText(teamFlowManager_->teamFlowNodes(), ordered, appLanguage_);
}

QString AppViewModel::skippedTeamFlowNodeLine(int index, const TeamFlowNode& node) const {
  return skippedTeamFlowNodeEntry(index, node, appLanguage_);
}

QString AppViewModel::teamFlowPrompt(const TeamFlowNode& node, const QString& task,
                                     const QString& handOff) const {
  return korvantis::teamFlowPrompt(node, task, handOff, appLanguage_);
}

// Needs teamFlowProgress_ to be set, which holds while runTeamFlow is awaiting its nodes.
void AppViewModel::noteFlowStopped(bool quitting) {
  // The run says why it ends here, and which of its steps did not run (a
  // step cut short says so in its own reply).
  const TeamFlowProgress& progress = *teamFlowProgress_;
  QString text = quitting ? bilingual(appLanguage_, QStringLiteral("Flow stopped: the application was closed."),
                                      QStringLiteral("Flow остановлен: приложение закрыто."))
                          : bilingual(appLanguage_, QStringLiteral("Flow stopped: another session was opened."),
                                      QStringLiteral("Flow остановлен: открыта другая сессия."));
  QStringList notRun;
  // A step already begun is left out of the list. With four nodes and position 1, begun gives
  // indexes 2 and 3, and not begun gives 1, 2 and 3.
  for (qsizetype i = progress.position + (progress.begun ? 1 : 0); i < progress.nodes.size(); ++i)
    notRun << teamFlowPathLine(int(i), progress.nodes.at(i));
  if (!notRun.isEmpty())
    text += bilingual(appLanguage_, QStringLiteral(" Steps not run:\n"), QStringLiteral(" Не выполнены шаги:\n")) +
            notRun.join(QLatin1Char('\n'));
  postSystemMessage(flowNoticeAuthor(), text);
}

void AppViewModel::endTeamFlowRun() {
  setIsSending(false);
  teamFlowManager_->setIsRunningFlow(false);
  teamFlowManager_->setActiveFlowNodeID(std::nullopt);
}

QCoro::Task<> AppViewModel::runTeamFlow(QString taskText, QString prompt,
                                        QList<AttachedFile> attachedFiles) {
  const SessionBound self(this);
  // Raising the generation makes every earlier run outdated. Without an active send the run gets a
  // token of its own.
  const TeamFlowRun run{++teamFlowRunGeneration_, activeSendTask.value_or(CancelToken()),
                        std::make_shared<TeamFlowProgress>()};
  // The run's state is cleared only while no newer run owns it; after Stop,
  // isSending belongs to whatever send comes next.
  auto end = [this, run] {
    // If run 3 ends after run 4 has started, 3 differs from 4 and the flags of run 4 stay
    // untouched.
    if (run.generation != teamFlowRunGeneration_) return;
    if (!run.token.isCancelled()) {
      endTeamFlowRun();
      return;
    }
    teamFlowManager_->setIsRunningFlow(false);
    teamFlowManager_->setActiveFlowNodeID(std::nullopt);
  };

  TeamFlowManager& flow = *teamFlowManager_;
  setIsSending(true);
  flow.setIsRunningFlow(true);
  flow.setFlowStepLog({});
  flow.setActiveFlowNodeID(std::nullopt);
  const TeamFlowTemplate flowTemplate = flow.selectedTeamFlowTemplate();
  // Normalizing has to come first, so that the order is worked out from the adjusted graph.
  flow.normalizeGraph();
  const QList<TeamFlowNode> ordered = flow.executionOrder(false);
  if (ordered.isEmpty()) {
    postSystemMessage(flowNoticeAuthor(), flowEmptyNotice(appLanguage_));
    // The sending and running flags are already set here, so even an empty flow must go through
    // end().
    end();
    co_return;
  }
  postSystemMessage(flowNoticeAuthor(), flowPlanNotice(flowTemplate, ordered,
                                                       skippedTeamFlowNodesSummary(ordered),
                                                       appLanguage_));

  auto handOff = std::make_shared<QString>();
  // A counter and not a flag, so that overlapping runs each take back only their own step. The
  // decrement after the run stops at 0.
  ++autoQASuppressionDepth;
  // The nodes are filled in before the progress is published, because noteFlowStopped reads them
  // through teamFlowProgress_.
  run.progress->nodes = ordered;
  teamFlowProgress_ = run.progress;
  const bool succeeded = co_await runTeamFlowNodes(prompt, attachedFiles, ordered, handOff, run);
  if (!self) co_return;
  // Compares pointers, since a newer run may have put its own progress here during the wait.
  if (teamFlowProgress_ == run.progress) teamFlowProgress_.reset();
  autoQASuppressionDepth = std::max(0, autoQASuppressionDepth - 1);

  // A cancelled run ends quietly: it starts no automatic QA and posts no failure notice, even
  // though the node loop returned false.
  if (run.token.isCancelled()) {
    end();
    co_return;
  }
  if (succeeded) {
    // The QA pass runs before end(), so the flow still counts as running and sending while it
    // works.
    if (autoQALoopEnabled() && !useTestChat()) {
      co_await runAutoQA(taskText);
      if (!self) co_return;
    }
  } else {
    // The failed step and its reason were written by runTeamFlowNodes into the progress object
    // that both share.
    postSystemMessage(flowNoticeAuthor(),
                      flowFailedNotice(appLanguage_, run.progress->failedStep, run.progress->failure));
  }
  end();
}

}  // namespace korvantis
