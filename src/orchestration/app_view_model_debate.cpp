// The pieces of a debate that live on the view model: the participants' runs
// in completion order, the judge's variants, the winner and the arena.
#include "orchestration/app_view_model.h"
#include "orchestration/task_execution_texts.h"
#include "preview/preview_window_controller.h"

#include <QPointer>

namespace korvantis {

QCoro::Task<QList<std::pair<QString, QString>>> AppViewModel::runDebateAgents(
    QList<LocalAgent> agents, QString taskText) {
  auto answers = std::make_shared<QList<std::pair<QString, QString>>>();
  std::vector<QCoro::Task<>> runs;
  runs.reserve(agents.size());
  for (const LocalAgent& agent : agents) runs.push_back(collectDebateAnswer(answers, agent, taskText));
  for (QCoro::Task<>& run : runs) co_await std::move(run);
  co_return *answers;
}

QCoro::Task<> AppViewModel::collectDebateAnswer(
    std::shared_ptr<QList<std::pair<QString, QString>>> answers, LocalAgent agent,
    QString taskText) {
  const SessionBound self(this);
  const std::pair<QString, QString> answer = co_await runDebateAgent(agent, taskText);
  // Answers are taken as each run finishes, so the order is that of finishing.
  answers->append(answer);
  if (!self) co_return;
  const std::optional<QString> page = extractPreviewHTML(answer.second);
  if (!page) co_return;
  QList<DebateAgentPanel> panels = agentVM().debateAgentPanels();
  panels.append(DebateAgentPanel{answer.first, *page});
  agentVM().setDebateAgentPanels(panels);
  PreviewWindowController::shared().showDebateArena(panels, std::nullopt,
                                                    previewManager().webDeviceFrame());
}

QCoro::Task<std::pair<QString, QString>> AppViewModel::runDebateAgent(LocalAgent agent,
                                                                      QString taskText) {
  QPointer<AppViewModel> self(this);
  if (!self) co_return std::pair<QString, QString>(agent.name, QString());
  const AgentResponse response =
      co_await executeTask(taskText, taskText, agent, std::nullopt, false, true, true);
  co_return std::pair<QString, QString>(agent.name, response.text);
}

QString AppViewModel::formatVariantForJudge(int index, const QString& agentName,
                                            const QString& replyText, int limit) {
  return judgeVariantText(index, agentName, replyText, limit);
}

void AppViewModel::setDebateWinner(std::optional<QString> name) {
  agentVM().setDebateWinnerName(std::move(name));
}

QCoro::Task<> AppViewModel::closeDebateArenaAfterDelay() {
  const SessionBound self(this);
  // Stopping the send cuts the wait short; the arena is closed either way.
  const CancelToken token = activeSendTask.value_or(CancelToken());
  co_await sleepFor(clock(), 2500, token);
  if (self) self->agentVM().setDebateArenaActive(false);
}

}  // namespace korvantis
