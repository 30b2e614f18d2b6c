// Sending a task: the slash-command gate, the one send task, the guardrail
// gate, the user's message, the dispatch to a team flow, a debate or one CLI
// agent, and the fan-out to the API agents.
#include "base/ids.h"
#include "base/background_pool.h"
#include "artifacts/markdown_blocks.h"
#include "base/text.h"
#include "orchestration/api_request_assembly.h"
#include "orchestration/app_view_model.h"
#include "orchestration/guardrails.h"
#include "orchestration/task_execution_texts.h"

#include <QCoroFuture>
#include <QPointer>
#include <QtConcurrent>

namespace korvantis {

namespace {

// A task text this long is read off the main thread before it is sent.
constexpr qsizetype kSendReadOnWorkerCharacters = 64 * 1024;

// What a send makes of the draft before anything is recorded: the typed
// text and the task text, the guardrails' verdict, the prompt, and the
// agent the router picks when it was given candidates.
struct SendPreparation {
  QString typed;
  QString taskText;
  std::optional<QString> blocked;
  PromptText prompt;
  std::optional<QList<LocalAgent>> candidates;
  std::optional<LocalAgent> routed;
};

// With `parseForChat` the typed text's parse is made too, for the chat's
// bubble of the user's message to take.
SendPreparation prepareSend(const QString& draft, const QString& attachmentsBlock,
                            const std::optional<QList<LocalAgent>>& candidates, AppLanguage language,
                            const TaskRouter& router, bool parseForChat) {
  SendPreparation out;
  out.typed = trimmedWhitespace(draft);
  out.taskText = attachmentsBlock.isEmpty() ? out.typed : out.typed + QStringLiteral("\n\n") + attachmentsBlock;
  out.blocked = checkGuardrails(out.taskText, language);
  if (out.blocked) return out;
  out.prompt = preparePromptText(out.taskText);
  out.candidates = candidates;
  if (candidates) out.routed = router.route(out.taskText, *candidates);
  if (parseForChat) keepPreparedMarkdown(prepareMarkdown(out.typed));
  return out;
}

}  // namespace

void AppViewModel::sendTask() {
  // Looked at in place: a pasted task can be megabytes.
  const QStringView typed = QStringView(chat().draftTask()).trimmed();
  if (typed.startsWith(QLatin1Char('/')) && handleSlashCommand(typed.toString())) return;
  if (isSending()) return;
  if (activeSendTask) activeSendTask->cancel();
  activeSendTask = CancelToken();
  runSendTask(*activeSendTask);
}

QCoro::Task<> AppViewModel::runSendTask(CancelToken token) {
  QPointer<AppViewModel> self(this);
  co_await performSend();
  if (self && self->activeSendTask && self->activeSendTask->state() == token.state())
    self->activeSendTask.reset();
}

QCoro::Task<> AppViewModel::performSend() {
  // Looked at in place first: a pasted task can be megabytes.
  const QString draft = chat().draftTask();
  if (QStringView(draft).trimmed().isEmpty() || isSending()) co_return;
  setIsSending(true);
  // A send that was stopped (or replaced by a newer one) takes no further
  // step once the runner it awaits returns, and never clears the flag of
  // another send.
  const quint64 generation = ++sendGeneration_;
  const CancelToken token = activeSendTask.value_or(CancelToken());
  QPointer<AppViewModel> self(this);
  auto stillCurrent = [&self, &token, generation] {
    return self && !token.isCancelled() && self->sendGeneration_ == generation;
  };

  // The texts, the guardrail scan, the prompt and the routing each read the
  // whole text: a long one (a pasted document) is read on a worker
  // meanwhile. A send stopped while it waits for that has had no effect
  // yet, and has none.
  const QString block = attachmentsContextBlock();
  std::optional<QList<LocalAgent>> candidates;
  if (!teamFlowManager().teamFlowMode() && !agentVM().orchestratedMode() && agentVM().autoRoute()) {
    candidates.emplace();
    for (const LocalAgent& candidate : agentVM().localAgents())
      if (candidate.isEnabled) candidates->append(candidate);
  }
  SendPreparation prepared;
  if (draft.size() + block.size() < kSendReadOnWorkerCharacters) {
    prepared = prepareSend(draft, block, candidates, appLanguage(), router(), false);
  } else {
    prepared = co_await QtConcurrent::run(&backgroundPool(), &prepareSend, draft, block, candidates, appLanguage(), router(),
                                          markdownParseAheadWanted());
    if (!stillCurrent()) co_return;
  }
  const QString& typed = prepared.typed;
  const QString& taskText = prepared.taskText;
  if (prepared.blocked) {
    postSystemMessage(QStringLiteral("Guardrails"), *prepared.blocked);
    setIsSending(false);
    co_return;
  }
  const QString& prompt = prepared.prompt.text;

  const QList<AttachedFile> files = chat().attachedFiles();
  ChatMessage user;
  user.id = newUuid();
  user.role = MessageRole::user;
  user.author = bilingual(appLanguage(), QStringLiteral("You"), QStringLiteral("Вы"));
  user.text = typed;
  user.timestamp = clock().now();
  user.attachments = files;
  chat().appendMessage(std::move(user));
  chat().setDraftTask(QString());
  chat().setAttachedFiles({});
  // A task longer than the agents take goes to them cut: the chat says so,
  // and where, so that the user can send the rest on its own.
  if (prepared.prompt.cut)
    postSystemMessage(bilingual(appLanguage(), QStringLiteral("System"), QStringLiteral("Система")),
                      promptCutNotice(*prepared.prompt.cut, appLanguage()));

  // A flow task stays one, even when the mode is switched off while it runs.
  const bool flowTask = teamFlowManager().teamFlowMode();
  if (flowTask) {
    co_await runTeamFlow(taskText, prompt, files);
  } else if (agentVM().orchestratedMode()) {
    co_await runDebate(prompt);
  } else {
    const bool autoRoute = agentVM().autoRoute();
    std::optional<LocalAgent> agent;
    if (autoRoute && prepared.candidates) {
      agent = prepared.routed;
    } else if (autoRoute) {
      QList<LocalAgent> candidates;
      for (const LocalAgent& candidate : agentVM().localAgents())
        if (candidate.isEnabled) candidates << candidate;
      agent = router().route(taskText, candidates);
    }
    if (!agent) agent = agentVM().selectedAgent();
    if (!agent) agent = defaultAgent();
    if (!agent) {
      postSystemMessage(
          bilingual(appLanguage(), QStringLiteral("System"), QStringLiteral("Система")),
          bilingual(appLanguage(),
                    QStringLiteral("No active CLI agents. Install an agent using the terminal "
                                   "button in the sidebar under «CLI agents»."),
                    QStringLiteral("Нет активных CLI агентов. Установите агента через кнопку терминала "
                                   "в боковой панели (раздел «CLI агенты»).")));
      setIsSending(false);
      co_return;
    }
    if (autoRoute)
      postSystemMessage(bilingual(appLanguage(), QStringLiteral("Router"), QStringLiteral("Роутер")),
                        bilingual(appLanguage(), QStringLiteral("Task routed to %1."),
                                  QStringLiteral("Задача направлена агенту %1."))
                            .arg(agent->name));
    co_await executeTask(taskText, prompt, *agent, std::nullopt, true, true, false);
  }

  if (!stillCurrent()) co_return;
  if (!flowTask) {
    co_await runApiAgents(prompt);
    if (!stillCurrent()) co_return;
  }
  setIsSending(false);
}

void AppViewModel::retryFailedTask(QUuid taskID) {
  for (const TaskItem& task : taskQueue()) {
    if (task.id != taskID) continue;
    if (task.state != TaskState::failed) return;
    chat().setDraftTask(task.text);
    sendTask();
    return;
  }
}

void AppViewModel::cancelSend() {
  if (activeSendTask) activeSendTask->cancel();
  activeSendTask.reset();
  ++sendGeneration_;
  setIsSending(false);
}

QCoro::Task<> AppViewModel::runApiAgents(QString prompt) {
  const QList<QPair<ApiAgentConfig, QString>> plan = apiRunPlan(agentVM().apiAgents());
  if (plan.isEmpty()) co_return;
  // All runs start before any is awaited, so the providers are asked at once.
  std::vector<QCoro::Task<>> runs;
  runs.reserve(plan.size());
  for (const auto& [config, model] : plan) runs.push_back(executeApiTask(prompt, config, model));
  for (QCoro::Task<>& run : runs) co_await std::move(run);
}

}  // namespace korvantis
