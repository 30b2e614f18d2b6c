// The runs of the working session: which session a run works for, and the
// one step that stops them all and settles what they show before the
// session is saved for a quit, archived or replaced.
#include "artifacts/artifact_extraction.h"
#include "base/background_pool.h"
#include "base/text.h"
#include "orchestration/app_view_model.h"
#include "orchestration/task_execution_texts.h"

#include <QCoroSignal>
#include <QtConcurrent>

namespace korvantis {

namespace {

QString cancelledRequestText(AppLanguage language) {
  return bilingual(language, QStringLiteral("Cancelled."), QStringLiteral("Остановлено."));
}

}  // namespace

// The reply of a settled run as its end would have left it: the message's
// text (when the end gives it one) and its task's artifacts.
struct SettledRunReply {
  QUuid messageID;
  std::optional<QUuid> taskID;
  std::optional<QString> text;
  QList<TaskArtifact> artifacts;
};

namespace {

// What a settled run's reply is worked out from, off the main thread.
struct ReplyToSettle {
  SettledRunReply settled;
  // The reply its end gives is still being cleaned; the streamed text
  // stands in for a blank one, as at the run's end.
  QFuture<QString> endReply;
  QString streamed;
  // The text the message holds, when that is the reply.
  QString text;
  // The command-line run that ended: its artifacts are read as its end
  // reads them (the command card, the automatic diffs).
  std::optional<QString> commandLine;
};

SettledRunReply settleReply(ReplyToSettle reply, AppLanguage language, const QString& draft,
                                       const QDateTime& now) {
  SettledRunReply settled = std::move(reply.settled);
  QString text = std::move(reply.text);
  if (reply.endReply.isValid()) {
    text = finalReplyText(reply.endReply.result(), reply.streamed);
    settled.text = text;
  }
  if (!settled.taskID) return settled;
  settled.artifacts = reply.commandLine
                          ? StreamingManager::finalArtifacts(text, reply.commandLine, language, draft, now)
                          : extractArtifacts(text, std::nullopt, language);
  return settled;
}

// A task's preview as a saved session keeps it: its first 4000 characters
// and "\n…" when it is longer (see makeSessionSnapshot).
QString savedPreview(const QString& preview) {
  constexpr int kLimit = 4000;
  if (preview.size() <= kLimit) return preview;
  const QString head = firstGraphemes(preview, kLimit);
  return head.size() < preview.size() ? head + QStringLiteral("\n…") : preview;
}

// Puts the settled reply into the message and the task of the lists, where
// they are (the lists of a saved session when `saved`); true when it found
// either.
bool putInto(QList<ChatMessage>& messages, QList<TaskItem>& queue, const SettledRunReply& reply, bool saved) {
  bool found = false;
  if (reply.text) {
    for (ChatMessage& message : messages) {
      if (message.id != reply.messageID) continue;
      message.text = *reply.text;
      found = true;
      break;
    }
  }
  if (reply.taskID) {
    for (TaskItem& task : queue) {
      if (task.id != *reply.taskID) continue;
      if (reply.text) task.outputPreview = saved ? savedPreview(*reply.text) : *reply.text;
      task.artifacts = reply.artifacts;
      found = true;
      break;
    }
  }
  return found;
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
  QList<ReplyToSettle> replies;
  const AppLanguage language = appLanguage_;
  const QDateTime now = clock_->now();
  for (const OpenRun& run : runs) {
    ReplyToSettle reply;
    reply.settled.messageID = run.messageID;
    reply.settled.taskID = run.taskID;
    // A command-line agent that ended normally, its reply not yet in the
    // message: the message gets the reply its end gives, its output cleaned
    // the same way; what the stream still holds is not waited for.
    const bool endReplyDue = run.ended && !run.replyFinal && run.ended->text.isEmpty() && run.endReply.isValid();
    if (run.deliverPending) run.deliverPending();
    if (endReplyDue) {
      streaming_->discardStream(run.messageID);
    } else {
      // Pieces read but not yet handed over, then what the live output
      // still holds (the typewriter's backlog, chunks being cleaned): all
      // of it goes into the message now.
      streaming_->flushIntoMessage(run.messageID);
    }
    const QString streamed = messageText(run.messageID).value_or(QString());

    AgentResponse outcome;
    outcome.agentName = run.agentName;
    outcome.startedAt = run.startedAt;
    if (run.ended) {
      // The agent had ended: its outcome stands.
      outcome.success = run.ended->success;
      outcome.finishedAt = run.ended->finishedAt;
      // A reply text known apart from the stream (an API answer, a CLI
      // run's failure) is what the run's end would have shown.
      if (!run.replyFinal && !run.ended->text.isEmpty())
        updateMessage(run.messageID, run.ended->text, run.api && !run.ended->success);
      reply.commandLine = run.commandLine;
    } else {
      // Cut short: what came is kept, and the message says it was stopped;
      // an API reply is marked failed, so that it can be retried.
      const QString sentence = run.api ? cancelledRequestText(language) : stoppedByUserText(language);
      if (QStringView(streamed).trimmed().isEmpty()) updateMessage(run.messageID, sentence, run.api);
      else appendToMessage(run.messageID, stoppedReplyEnding(streamed, sentence));
      if (run.api) chat_->editMessage(run.messageID, [](ChatMessage& m) { m.isError = true; });
      outcome.success = false;
      outcome.finishedAt = now;
    }
    const QString shown = messageText(run.messageID).value_or(QString());
    if (run.taskID) writeTaskEnd(*run.taskID, run.phase, outcome, shown, {});
    if (endReplyDue) {
      reply.endReply = run.endReply;
      reply.streamed = streamed;
    } else {
      reply.text = shown;
    }
    if (endReplyDue || run.taskID) replies.append(std::move(reply));
  }
  // A flow or a test loop that the runs belong to says that it stops here,
  // in the session it ran in.
  if (teamFlowProgress_ && teamFlowManager_->isRunningFlow()) noteFlowStopped(quitting);
  if (autoQAIsRunning_) noteAutoQAStopped(quitting);
  teamFlowProgress_.reset();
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
  // The replies still being cleaned, and the artifacts of the settled
  // tasks, are worked out off the main thread and put in where the message
  // and the task then are.
  const QString draft = chat_->draftTask();
  QPointer<AppViewModel> self(this);
  for (ReplyToSettle& reply : replies) {
    ++unsettledReplies_;
    QFuture<SettledRunReply> working;
    if (reply.endReply.isValid()) {
      // Once the cleaning is done (no thread waits for it meanwhile).
      QFuture<QString> cleaned = reply.endReply;
      working = cleaned.then(QtFuture::Launch::Async, [reply = std::move(reply), language, draft, now](const QString&) {
        return settleReply(reply, language, draft, now);
      });
    } else {
      working = QtConcurrent::run(&backgroundPool(),
          [reply = std::move(reply), language, draft, now] { return settleReply(reply, language, draft, now); });
    }
    working
        .then(this,
              [self](const SettledRunReply& settled) {
                if (!self) return;
                self->putInSettledReply(settled);
                self->settledReplyDone();
              })
        .onCanceled(this, [self] {
          // A cleaning that never finished leaves the message as it stands.
          if (self) self->settledReplyDone();
        });
  }
}

void AppViewModel::putInSettledReply(const SettledRunReply& reply) {
  // The chat, when the session is (again) the current one.
  if (reply.text && chat_->indexOfMessage(reply.messageID) >= 0) updateMessage(reply.messageID, *reply.text, false);
  if (reply.taskID) {
    QList<TaskItem> queue = taskQueue_;
    QList<ChatMessage> noMessages;
    if (putInto(noMessages, queue, reply, false)) setTaskQueue(std::move(queue));
  }
  putSettledReplyInArchives(reply);
}

void AppViewModel::putSettledReplyInArchives(const SettledRunReply& reply) {
  // Every archive that holds them: the session archived, and, when it was
  // restored since, its record kept in the history. Those in memory are
  // changed there; the archive made of the task's session is read from its
  // file when it is no longer held in memory.
  const auto holds = [&reply](const SessionSnapshot& held) {
    return std::any_of(held.messages.cbegin(), held.messages.cend(),
                       [&](const ChatMessage& m) { return m.id == reply.messageID; }) ||
           (reply.taskID && std::any_of(held.taskQueue.cbegin(), held.taskQueue.cend(),
                                        [&](const TaskItem& t) { return t.id == *reply.taskID; }));
  };
  const auto change = [reply](SessionSnapshot& snapshot) {
    return putInto(snapshot.messages, snapshot.taskQueue, reply, true);
  };
  QList<QUuid> holding;
  for (const ArchivedSession& archive : archivedSessions_)
    if (archive.snapshot.isDecoded() && holds(*archive.snapshot.operator->())) holding.append(archive.id);
  if (holding.isEmpty() && reply.taskID && archiveOfTask_.contains(*reply.taskID))
    holding.append(archiveOfTask_.value(*reply.taskID));
  for (const QUuid& id : holding) changeArchive(id, change);
}

void AppViewModel::settledReplyDone() {
  if (--unsettledReplies_ == 0) Q_EMIT repliesSettled();
}

QCoro::Task<> AppViewModel::awaitSettledReplies() {
  QPointer<AppViewModel> self(this);
  while (self && self->unsettledReplies_ > 0) co_await qCoro(self.data(), &AppViewModel::repliesSettled);
}

}  // namespace korvantis
