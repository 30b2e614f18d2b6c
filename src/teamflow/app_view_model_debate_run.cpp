// A debate: every enabled CLI agent answers the same task at once, one of
// them judges the answers, and the verdict marks the winner in the arena and
// picks the page for the preview.
#include "orchestration/app_view_model.h"
#include "preview/preview_window_controller.h"
#include "teamflow/debate_rules.h"

#include <QPointer>

namespace korvantis {

QCoro::Task<> AppViewModel::runDebate(QString prompt) {
  const SessionBound self(this);
  QList<LocalAgent> participants;
  for (const LocalAgent& agent : agentVM_->localAgents())
    if (agent.isEnabled) participants << agent;
  const AppLanguage language = appLanguage();
  if (participants.size() < 2) {
    postSystemMessage(debateNoticeAuthor(language), debateTooFewAgentsNotice(language));
    co_return;
  }
  const CancelToken token = activeSendTask.value_or(CancelToken());
  postSystemMessage(debateNoticeAuthor(language), debateStartedNotice(int(participants.size()), language));
  AgentViewModel& agents = *agentVM_;
  agents.setDebateArenaActive(true);
  agents.setDebateAgentPanels({});
  agents.setDebateWinnerName(std::nullopt);
  agents.setDebateJudgePhase(true);

  const QList<std::pair<QString, QString>> answers = co_await runDebateAgents(participants, prompt);
  if (!self) co_return;
  // The judge's run starts on a turn after the last answer's end.
  co_await awaitRunEndTurn();
  if (!self) co_return;
  const std::optional<AgentResponse> verdict = co_await judgeDebate(participants, answers, prompt, token);
  if (!self || !verdict) co_return;
  finishDebate(answers, verdict->text);
}

QCoro::Task<std::optional<AgentResponse>> AppViewModel::judgeDebate(
    QList<LocalAgent> participants, QList<std::pair<QString, QString>> answers, QString taskText,
    CancelToken cancel) {
  const SessionBound self(this);
  AgentViewModel& agents = *agentVM_;
  // A stopped debate (or one without answers) ends here: no judge, no verdict.
  if (answers.isEmpty() || cancel.isCancelled()) {
    agents.setDebateJudgePhase(false);
    agents.setDebateArenaActive(false);
    co_return std::nullopt;
  }
  agents.setDebateJudgePhase(false);
  const AppLanguage language = appLanguage();
  postSystemMessage(debateNoticeAuthor(language), debateJudgingNotice(language));
  const QString judgePrompt = debateJudgePrompt(taskText, answers);
  const std::optional<LocalAgent> judge = debateJudge(participants);
  if (!judge) co_return std::nullopt;
  AgentResponse verdict = co_await executeTask(debateJudgeTaskTitle(language), judgePrompt, *judge,
                                               std::nullopt, true, false, false, cancel);
  if (!self) co_return std::nullopt;
  if (cancel.isCancelled()) {
    agentVM_->setDebateArenaActive(false);
    co_return std::nullopt;
  }
  co_return verdict;
}

void AppViewModel::finishDebate(const QList<std::pair<QString, QString>>& answers,
                                const QString& verdict) {
  QStringList names;
  for (const auto& answer : answers) names << answer.first;
  const std::optional<QString> winner = debateWinner(verdict, names);
  setDebateWinner(winner);
  const QList<DebateAgentPanel> panels = agentVM_->debateAgentPanels();
  PreviewWindowController::shared().showDebateArena(panels, winner, previewManager().webDeviceFrame());
  if (const std::optional<QString> page = debatePreviewPage(extractPreviewHTML(verdict), winner, panels))
    setPreviewHTML(*page);
  const AppLanguage language = appLanguage();
  postSystemMessage(debateNoticeAuthor(language), debateCompleteNotice(language));
  closeDebateArenaAfterDelay();  // runs on; the debate does not wait for it
}

}  // namespace korvantis
