// Agent choice, switching agents on and off, and the agents' instructions.
#include "app_view_model.h"

#include "base/text.h"

#include <QCoroFuture>
#include <QPointer>

namespace korvantis {

namespace {

// The order is the priority: defaultAgent tries these IDs from first to last, so moving an entry
// changes which agent is picked by default.
const QStringList& preferredAgentIDs() {
  static const QStringList ids{QStringLiteral("builtin-gemini"), QStringLiteral("builtin-qwen"),
                               QStringLiteral("builtin-codex"), QStringLiteral("builtin-claude"),
                               QStringLiteral("builtin-glm5")};
  return ids;
}

// The prompts come by value because they are needed again after the wait, when agentPromptsSaved
// gets them with the ticket and the outcome. QPointer turns null if the view model dies during the
// save, and then the outcome is dropped.
QCoro::Task<> savePromptsTask(QPointer<AppViewModel> self, AgentPromptStore* store,
                              QMap<QString, QString> prompts, quint64 ticket) {
  const SaveOutcome outcome = co_await store->save(prompts);
  if (self) self->agentPromptsSaved(ticket, prompts, outcome);
}

QCoro::Task<> refreshStatusesOnce(QPointer<AppViewModel> self) {
  if (!self) co_return;
  const QList<LocalAgent> agents = self->agentVM().localAgents();
  // The wait works on a copy of the agent list, so the statuses describe the list as it was when
  // the refresh began.
  QHash<QString, AgentRuntimeStatus> statuses = co_await self->statusService().refresh(agents);
  if (self) self->applyAgentStatuses(std::move(statuses));
}

}  // namespace

// Walks the preferred IDs first, then takes the first enabled agent in list order. With
// builtin-gemini disabled and both builtin-claude and builtin-qwen enabled, builtin-qwen wins
// wherever it stands in the list. Returns nullopt when no agent is enabled.
std::optional<LocalAgent> AppViewModel::defaultAgent() const {
  const QList<LocalAgent>& agents = agentVM_->localAgents();
  for (const QString& id : preferredAgentIDs()) {
    for (const LocalAgent& agent : agents)
      if (agent.id == id && agent.isEnabled) return agent;
  }
  for (const LocalAgent& agent : agents)
    if (agent.isEnabled) return agent;
  return std::nullopt;
}

// A direct choice excludes the other three modes, so auto routing, orchestration and team flow are
// all switched off before the agent is set.
void AppViewModel::selectAgent(const LocalAgent& agent) {
  agentVM_->setAutoRoute(false);
  agentVM_->setOrchestratedMode(false);
  teamFlowManager_->setTeamFlowMode(false);
  agentVM_->setSelectedAgent(agent);
}

void AppViewModel::selectAgentManually(const LocalAgent& agent) {
  // Read before selectAgent, which clears the flag; read later, it would be false and the notice
  // below would never be posted.
  const bool wasAutoRouting = agentVM_->autoRoute();
  std::optional<LocalAgent> target;
  // The argument may be an old copy, so the current entry with the same ID decides whether the
  // agent is enabled.
  for (const LocalAgent& entry : agentVM_->localAgents()) {
    if (entry.id == agent.id) {
      if (entry.isEnabled) target = entry;
      break;
    }
  }
  // A disabled or unknown agent gives way to the default one; the agent asked for is taken as it
  // stands only when nothing is enabled. The message therefore names target, which can differ from
  // the argument.
  if (!target) target = defaultAgent();
  if (!target) target = agent;
  selectAgent(*target);
  if (!wasAutoRouting) return;
  postSystemMessage(bilingual(appLanguage_, QStringLiteral("Router"), QStringLiteral("Роутер")),
                    bilingual(appLanguage_, QStringLiteral("Auto routing disabled. Selected agent"),
                              QStringLiteral("Авто-роутинг выключен. Выбран агент")) +
                        QLatin1Char(' ') + target->name + QLatin1Char('.'));
}

void AppViewModel::toggleLocalAgentEnabled(const LocalAgent& agent) {
  QList<LocalAgent> agents = agentVM_->localAgents();
  auto it = std::find_if(agents.begin(), agents.end(),
                         [&](const LocalAgent& entry) { return entry.id == agent.id; });
  if (it == agents.end()) return;
  it->isEnabled = !it->isEnabled;
  const LocalAgent changed = *it;
  // Shown only once saved: a failed save leaves the switch as it was.
  if (!agentStore_->update(changed)) return;
  // The new list must be in place before defaultAgent runs, since it reads that list and would
  // otherwise still count the agent just switched off. With no enabled agent left the selection
  // becomes empty.
  agentVM_->setLocalAgents(std::move(agents));
  if (const std::optional<LocalAgent>& selected = agentVM_->selectedAgent();
      selected && !selected->isEnabled)
    agentVM_->setSelectedAgent(defaultAgent());
  refreshStatusesOnce(this);
}

void AppViewModel::removeLocalAgent(const LocalAgent& agent) {
  if (!agentStore_->remove(agent.id)) return;
  if (const std::optional<LocalAgent>& selected = agentVM_->selectedAgent();
      selected && selected->id == agent.id)
    agentVM_->setSelectedAgent(defaultAgent());
}

QString AppViewModel::agentPrompt(const QString& key) const {
  return agentVM_->agentPrompts().value(key);
}

// Blank text removes the entry, while other text is kept exactly as typed; trimming happens only
// when agentSystemPrompt builds the request.
void AppViewModel::setAgentPrompt(const QString& text, const QString& key) {
  QMap<QString, QString> prompts = agentVM_->agentPrompts();
  if (!trimmedWhitespace(text).isEmpty())
    prompts.insert(key, text);
  else
    prompts.remove(key);
  agentVM_->setAgentPrompts(std::move(prompts));
  persistAgentPrompts();
}

void AppViewModel::persistAgentPrompts() {
  // The store writes on its own thread; a failed save is told and the
  // instructions go back to the saved ones. What is saved already, or on
  // its way, is not written again.
  const QMap<QString, QString> prompts = agentVM_->agentPrompts();
  if (!savedAgentPrompts_.differs(prompts)) return;
  savePromptsTask(this, promptStore_.get(), prompts, savedAgentPrompts_.ask(prompts));
}

void AppViewModel::applyAgentStatuses(QHash<QString, AgentRuntimeStatus> statuses) {
  agentVM_->setStatuses(std::move(statuses));
}

// Without instructions the task goes out unchanged. With " Be brief " stored and the task "Fix
// it", the result is "System instructions for this agent:", "Be brief", a blank line, "User task:"
// and "Fix it".
QString AppViewModel::agentSystemPrompt(const QString& task, const QString& key) const {
  const QString instructions = trimmedWhitespace(agentVM_->agentPrompts().value(key));
  if (instructions.isEmpty()) return task;
  return QStringLiteral("System instructions for this agent:\n") + instructions +
         QStringLiteral("\n\nUser task:\n") + task;
}

}  // namespace korvantis
