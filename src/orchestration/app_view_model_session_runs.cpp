// The runs of the working session: which session a run works for, and the
// one step that stops them all and settles what they show before the
// session is saved for a quit, archived or replaced.
#include "artifacts/artifact_extraction.h"
#include "base/text.h"
#include "orchestration/app_view_model.h"
#include "orchestration/task_execution_texts.h"

#include <QtConcurrent>

namespace korvantis {

namespace {

QString cancelledRequestText(AppLanguage language) {
  return bilingual(language, QStringLiteral("Cancelled."), QStringLiteral("Остановлено."));
}

// Puts the artifacts into the task of that id in the queue, when it has
// none yet.
bool attachArtifacts(QList<TaskItem>& queue, const QUuid& taskID, const QList<TaskArtifact>& artifacts) {
  for (TaskItem& task : queue) {
    if (task.id != taskID) continue;
    if (!task.artifacts.isEmpty()) return false;
    task.artifacts = artifacts;
    return true;
  }
  return false;
}

}  // namespace

void AppViewModel::openRun(OpenRun run) {
  closeRun(run.messageID);
  openRuns_.append(std::move(run));
}

AppViewModel::OpenRun* AppViewModel::findOpenRun(const QUuid& messageID) {
  for (OpenRun& run : openRuns_)
    if (run.messageID == messageID) return &run;
  return nullptr;
}

void AppViewModel::closeRun(const QUuid& messageID) {
  openRuns_.removeIf([&](const OpenRun& run) { return run.messageID == messageID; });
}

void AppViewModel::stopAndSettleRuns(bool quitting) {
  const QList<OpenRun> runs = std::exchange(openRuns_, {});
  // The replies of the settled tasks, to read their artifacts from.
  QList<std::pair<QUuid, QString>> replies;
  const AppLanguage language = appLanguage_;
  const QDateTime now = clock_->now();
  for (const OpenRun& run : runs) {
    // Pieces read but not yet handed over, then what the live output still
    // holds (the typewriter's backlog, chunks being cleaned): all of it goes
    // into the message now.
    if (run.deliverPending) run.deliverPending();
    streaming_->flushIntoMessage(run.messageID);
    const QString streamed = messageText(run.messageID).value_or(QString());
    const bool blank = QStringView(streamed).trimmed().isEmpty();

    AgentResponse outcome;
    outcome.agentName = run.agentName;
    outcome.startedAt = run.startedAt;
    if (run.ended) {
      // The agent had ended: its reply is whole, and its outcome stands.
      outcome.success = run.ended->success;
      outcome.finishedAt = run.ended->finishedAt;
      // A reply text known apart from the stream (an API answer, a CLI
      // run's failure) is what the run's end would have shown.
      if (!run.replyFinal && !run.ended->text.isEmpty())
        updateMessage(run.messageID, run.ended->text, run.api && !run.ended->success);
    } else {
      // Cut short: what came is kept, and the message says it was stopped;
      // an API reply is marked failed, so that it can be retried.
      const QString sentence = run.api ? cancelledRequestText(language) : stoppedByUserText(language);
      if (blank) updateMessage(run.messageID, sentence, run.api);
      else appendToMessage(run.messageID, stoppedReplyEnding(streamed, sentence));
      if (run.api) chat_->editMessage(run.messageID, [](ChatMessage& m) { m.isError = true; });
      outcome.success = false;
      outcome.finishedAt = now;
    }
    if (run.taskID) {
      const QString preview = messageText(run.messageID).value_or(QString());
      writeTaskEnd(*run.taskID, run.phase, outcome, preview, {});
      replies.append({*run.taskID, preview});
    }
  }
  // From here on the runs belong to a session that is over: whatever they
  // still do takes no further step. Their processes and requests are then
  // stopped (a stop may resume a waiting run at once, which finds its
  // session gone).
  ++sessionEpoch_;
  ++teamFlowRunGeneration_;
  const std::optional<CancelToken> send = std::exchange(activeSendTask, std::nullopt);
  ++sendGeneration_;
  autoQACancel_.cancel();
  for (const OpenRun& run : runs) run.cancel.cancel();
  if (send) send->cancel();
  // The state that the stopped send, flow or debate would have cleared.
  setIsSending(false);
  autoQASuppressionDepth = 0;
  // The log of a stopped flow shows steps of the session left.
  if (teamFlowManager_->isRunningFlow()) teamFlowManager_->setFlowStepLog({});
  teamFlowManager_->setIsRunningFlow(false);
  teamFlowManager_->setActiveFlowNodeID(std::nullopt);
  agentVM_->setDebateJudgePhase(false);
  agentVM_->setDebateArenaActive(false);
  setAutoQAIsRunning(false);
  if (liveTaskID_ || liveMessageID_) {
    setLiveTaskID(std::nullopt);
    setLiveMessageID(std::nullopt);
  }
  if (quitting) return;
  // The artifacts join the task wherever it is by then: in the chat, when
  // its session is the current one again, else in the archived session that
  // holds it, which is written again.
  QPointer<AppViewModel> self(this);
  for (auto& [taskID, reply] : replies) {
    QtConcurrent::run([reply = std::move(reply), language] {
      return extractArtifacts(reply, std::nullopt, language);
    }).then(this, [self, taskID](const QList<TaskArtifact>& artifacts) {
      if (!self || artifacts.isEmpty()) return;
      QList<TaskItem> queue = self->taskQueue_;
      if (attachArtifacts(queue, taskID, artifacts)) {
        self->setTaskQueue(std::move(queue));
        return;
      }
      self->attachArtifactsToArchive(taskID, artifacts);
    });
  }
}

}  // namespace korvantis
