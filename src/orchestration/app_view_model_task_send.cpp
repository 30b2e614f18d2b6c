// Sending a task: the slash-command gate, the one send task, the guardrail
// gate, the user's message, the dispatch to a team flow, a debate or one CLI
// agent, and the fan-out to the API agents.
#include "base/ids.h"
#include "base/text.h"
#include "orchestration/api_request_assembly.h"
#include "orchestration/app_view_model.h"
#include "orchestration/task_execution_texts.h"

#include <QPointer>

namespace korvantis {

void AppViewModel::sendTask() {
  const QString typed = trimmedWhitespace(chat().draftTask());
  if (typed.startsWith(QLatin1Char('/')) && handleSlashCommand(typed)) return;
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
  const QString typed = trimmedWhitespace(chat().draftTask());
  if (typed.isEmpty() || isSending()) co_return;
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

  const QString block = attachmentsContextBlock();
  const QString taskText = block.isEmpty() ? typed : typed + QStringLiteral("\n\n") + block;
  if (const std::optional<QString> blocked = checkGuardrails(taskText)) {
    postSystemMessage(QStringLiteral("Guardrails"), *blocked);
    setIsSending(false);
    co_return;
  }
  const QString prompt = cleanPromptText(taskText);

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

  // A flow task stays one, even when the mode is switched off while it runs.
  const bool flowTask = teamFlowManager().teamFlowMode();
  if (flowTask) {
    co_await runTeamFlow(taskText, prompt, files);
  } else if (agentVM().orchestratedMode()) {
    co_await runDebate(prompt);
  } else {
    const bool autoRoute = agentVM().autoRoute();
    std::optional<LocalAgent> agent;
    if (autoRoute) {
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
