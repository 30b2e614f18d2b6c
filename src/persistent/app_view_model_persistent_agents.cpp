// The persistent agents' part of the central view model: start-up, the
// actions of the panel and the sheets, and the runs, by hand and on triggers.
#include "orchestration/app_view_model.h"
#include "base/background_pool.h"

#include "agents/builtin_file_system_server.h"
#include "agents/builtin_git_server.h"
#include "agents/builtin_shell_server.h"
#include "agents/image_generation_server.h"
#include "artifacts/cli_output_cleaning.h"
#include "base/ids.h"
#include "base/text.h"
#include "model/keychain.h"
#include "persistent/persistent_agent_config_store.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QDir>
#include <QPointer>
#include <QtConcurrent>

namespace korvantis {

namespace {

// Goes to the runtime as the run's reason where a triggered run passes the reason of its trigger.
const QString kManualReason = QStringLiteral("manual");
// Bounds the final text in the message finishAgentRun publishes on the bus.
constexpr int kPayloadLimit = 300;
constexpr int kToolOutputPreview = 200;

// A manual run's output on its way to the chat: cleaned as a reply's output
// is while it streams, and set on a line of its own under "starting...".
class ManualRunOutput {
 public:
  QString feed(const QString& chunk) { return placed(cleaning_.feed(chunk)); }
  QString finish() { return placed(cleaning_.finish()); }

 private:
  // The line break is tied to the first piece that has text, not to the first call. With pieces
  // "", "Hello" and " world" the results are "", "\nHello" and " world"; a run that prints nothing
  // adds no empty line.
  QString placed(QString text) {
    if (!text.isEmpty() && !started_) {
      started_ = true;
      text.prepend(QLatin1Char('\n'));
    }
    return text;
  }
  CliOutputStream cleaning_;
  bool started_ = false;
};

// A coroutine with its arguments by value: they live in its own frame, so the run doesn't depend
// on the trigger handler's captures once it is suspended.
QCoro::Task<> handleTriggerWhileAlive(QPointer<AppViewModel> self, QUuid agentID, QString reason) {
  if (self) co_await self->handleAgentTrigger(agentID, reason);
}

// Copies the runtimes' states to the manager once per interval, beside the reports that come
// through agentStateCallback. The clock is a plain pointer used every round, so it must live until
// the token has ended the loop.
QCoro::Task<> pollAgentStates(QPointer<AppViewModel> self, Clock* clock, CancelToken token) {
  for (;;) {
    if (token.isCancelled()) co_return;
    co_await sleepFor(*clock, AppViewModel::persistentAgentPollIntervalMs, token);
    // The sleep may end because of the token, and the view model may be destroyed during it, so
    // both are tested before anything is read.
    if (token.isCancelled() || !self) co_return;
    const QHash<QUuid, PersistentAgentState> states = self->runtimeManager().allStates();
    for (auto it = states.constBegin(); it != states.constEnd(); ++it)
      self->persistentAgentManager().setState(it.key(), it.value());
  }
}

}  // namespace

// ----- start-up and actions -----

QCoro::Task<> AppViewModel::bootstrapPersistentAgents() {
  // The pattern of every coroutine here that uses the view model after an await: the guarded
  // pointer is taken first, turns null if the object is destroyed while the coroutine waits, and
  // is tested before a member is touched again.
  QPointer<AppViewModel> self(this);
  // With no project selected, the home folder is the root.
  const QString root = selectedProject_ ? selectedProject_->path : QDir::homePath();
  // The shell tool stays inside the root, for the chat's tool calls too. The
  // persistent agents, which run on their triggers with nobody watching, get
  // every tool confined to the root, their file tools as well.
  const auto shell = std::make_shared<BuiltinShellServer>(root, root);
  // The shell and git servers are single objects shared by both routers. Only the file system
  // server exists twice, because the persistent agents' one takes the root as a second argument
  // too.
  const auto git = std::make_shared<BuiltinGitServer>(root);
  toolRouter_->registerServer(shell);
  toolRouter_->registerServer(std::make_shared<BuiltinFileSystemServer>(root));
  toolRouter_->registerServer(git);
  persistentToolRouter_->registerServer(shell);
  persistentToolRouter_->registerServer(std::make_shared<BuiltinFileSystemServer>(root, root));
  persistentToolRouter_->registerServer(git);
  // The key is read off the GUI thread, which meanwhile goes on with the
  // start (the saved session, the first paint).
  const std::optional<QString> key =
      co_await QtConcurrent::run(&backgroundPool(), [] { return keychainRead(QStringLiteral("openai_api_key")); });
  if (!self) co_return;
  // With no key, or an empty one, neither router gets the image tool and the start goes on.
  if (key && !key->isEmpty()) {
    const auto images = std::make_shared<BuiltinImageGenServer>(*key);
    toolRouter_->registerServer(images);
    persistentToolRouter_->registerServer(images);
  }

  QList<PersistentAgentConfig> agents = co_await PersistentAgentConfigStore::shared().load();
  if (!self) co_return;
  // Agents added before the saved ones were read (the key's read can wait on
  // an unlock prompt) follow them; their adds have registered them already,
  // and the whole list is saved here once.
  QList<PersistentAgentConfig> shown = agents;
  // Walks the agents now in the manager and keeps those whose id the store didn't return. With A
  // and B saved and C added meanwhile, the list becomes A, B, C; for an id found in both, the
  // saved entry stays.
  for (const PersistentAgentConfig& added : persistentAgentManager_->persistentAgents())
    if (std::none_of(agents.cbegin(), agents.cend(), [&](const PersistentAgentConfig& a) { return a.id == added.id; }))
      shown.append(added);
  // From here on add, update and delete write to the store. Until now they changed only the list
  // in memory, since saving it would have replaced the stored agents with a list that lacked them.
  persistentAgentsLoaded = true;
  savedPersistentAgents_.setLoaded(agents);
  persistentAgentManager_->setPersistentAgents(shown);
  // A longer list means that something was added during the load: 3 shown against 2 stored leads
  // to one save, equal sizes to none.
  if (shown.size() != agents.size()) {
    const quint64 ticket = savedPersistentAgents_.ask(shown);
    const SaveOutcome outcome = co_await PersistentAgentConfigStore::shared().save(shown);
    if (!self) co_return;
    persistentAgentsSaved(ticket, shown, outcome);
  }
  // Goes through the local copy, because the manager's list may change during the awaits. A saved
  // agent deleted meanwhile is caught in registerAgentRuntime, which looks at the live list.
  // Disabled agents get no runtime here.
  for (const PersistentAgentConfig& agent : agents) {
    if (!agent.isEnabled) continue;
    co_await registerAgentRuntime(agent);
    if (!self) co_return;
  }
  // Set before the triggers below are registered, so that one firing at once already finds its
  // handler, and after the runtimes exist, since a trigger without a runtime is dropped.
  triggerEngine_->setHandler(
      [self](QUuid agentID, QString reason) { return handleTriggerWhileAlive(self, agentID, reason); });
  // The live list this time, not the loaded copy: an agent deleted during the awaits above gets no
  // trigger.
  for (const PersistentAgentConfig& agent : persistentAgentManager_->persistentAgents())
    if (agent.isEnabled) triggerEngine_->registerAgent(agent.id, agent.triggers);
  // Not awaited on purpose: a QCoro task starts when it is called and goes on after its task
  // object is dropped. Awaiting it would hold the start until the poll is cancelled.
  pollAgentStates(self, clock_, persistentAgentPoll_);
  persistentAgentsStarted = true;
}

std::shared_ptr<const AgenticLoop> AppViewModel::makeAgenticLoop(const PersistentAgentConfig& config) {
  QPointer<AppViewModel> self(this);
  // A call the model asks for passes the same guardrails as the chat's.
  AgenticLoop::ToolGate gate = [self](const MCPToolCall& call) -> std::optional<QString> {
    if (!self) return std::nullopt;
    // The values are checked one by one, and the first refusal ends the check and becomes the
    // output of the tool result the model gets.
    for (const QString& value : call.arguments)
      if (std::optional<QString> blocked = self->checkGuardrails(value)) return blocked;
    return std::nullopt;
  };
  // The limit and the tool list are copied into the loop, so a later change of the agent has no
  // effect on it; updatePersistentAgent builds a new loop for that reason.
  AgenticLoop::Config loopConfig;
  loopConfig.maxIterations = config.maxIterationsPerRun;
  loopConfig.allowedTools = config.allowedTools;
  loopConfig.clock = clock_;
  // Built on the persistent agents' router, whose tools are confined to the root, not on the
  // chat's.
  return std::make_shared<const AgenticLoop>(*apiAgentCommandService_, *persistentToolRouter_, std::move(loopConfig),
                                             std::move(gate));
}

AgentStateCallback AppViewModel::agentStateCallback() {
  QPointer<AppViewModel> self(this);
  return [self](QUuid agentID, PersistentAgentState state, std::optional<QString> action) {
    // Tested here before posting and again in the posted call, because the view model can go
    // between the two. The queued call makes the manager change on the view model's thread,
    // whichever thread reports.
    if (!self) return;
    QMetaObject::invokeMethod(
        self.data(),
        [self, agentID, state, action] {
          // A report that arrives after its agent was removed shows nothing.
          if (!self || !self->runtimeManager().runtime(agentID)) return;
          self->persistentAgentManager().setState(agentID, state);
          // A report without an action leaves the last one shown as it is.
          if (action) self->persistentAgentManager().setLastAction(agentID, *action);
        },
        Qt::QueuedConnection);
  };
}

// The list is where an agent exists: an add, update or start-up that goes
// on after an await finds out there whether the agent was deleted meanwhile,
// and then registers nothing more for it.
QCoro::Task<> AppViewModel::registerAgentRuntime(PersistentAgentConfig config) {
  QPointer<AppViewModel> self(this);
  // Copied first, because the config is moved into the runtime manager below and the id is still
  // needed afterwards.
  const QUuid id = config.id;
  if (!findPersistentAgent(id, false)) co_return;
  // The backend decides which of the two the runtime gets: an API agent a loop and no command
  // service, a command-line agent the reverse.
  const bool api = config.backendType == AgentBackendType::api;
  std::shared_ptr<const AgenticLoop> loop = api ? makeAgenticLoop(config) : nullptr;
  AgentCommandService* cli = api ? nullptr : commandService_.get();
  co_await runtimeManager_->registerAgent(std::move(config), std::move(loop), cli, agentStateCallback());
  if (!self) co_return;
  if (!findPersistentAgent(id, false)) {
    // Deleted while its memory loaded: the runtime goes as well.
    co_await runtimeManager_->remove(id);
    co_return;
  }
  persistentAgentManager_->setState(id, PersistentAgentState::idle);
}

QCoro::Task<> AppViewModel::addPersistentAgent(PersistentAgentConfig config) {
  QPointer<AppViewModel> self(this);
  QList<PersistentAgentConfig> agents = persistentAgentManager_->persistentAgents();
  // The agent joins the list before any await, as the checks further down take an agent missing
  // there for a deleted one.
  agents.append(config);
  persistentAgentManager_->setPersistentAgents(agents);
  // An agent whose save failed is not shown, nor started.
  if (persistentAgentsLoaded) {
    // False also when the view model was destroyed during the save, so returning on it keeps this
    // from touching a dead object.
    const bool saved = co_await savePersistentAgents(agents);
    if (!saved) co_return;
  }
  if (!self || !findPersistentAgent(config.id, false)) co_return;
  // The runtime comes before the triggers, because handleAgentTrigger drops a trigger whose agent
  // has no runtime.
  co_await registerAgentRuntime(config);
  if (!self || !findPersistentAgent(config.id, false)) co_return;
  triggerEngine_->registerAgent(config.id, config.triggers);
}

QCoro::Task<> AppViewModel::updatePersistentAgent(PersistentAgentConfig config) {
  QPointer<AppViewModel> self(this);
  QList<PersistentAgentConfig> agents = persistentAgentManager_->persistentAgents();
  const auto it = std::find_if(agents.begin(), agents.end(),
                               [&](const PersistentAgentConfig& a) { return a.id == config.id; });
  // An unknown id changes nothing, so an update can't bring back a deleted agent.
  if (it == agents.end()) co_return;
  *it = config;
  persistentAgentManager_->setPersistentAgents(agents);
  // A change whose save failed is not shown, nor applied.
  if (persistentAgentsLoaded) {
    const bool saved = co_await savePersistentAgents(agents);
    if (!saved) co_return;
  }
  if (!self || !findPersistentAgent(config.id, false)) co_return;
  // An existing runtime is reconfigured in place, so a run that holds it and the manager still
  // share one object. The part the new backend doesn't use is passed as null, which covers a
  // switch between API and command line.
  if (const std::shared_ptr<AgentRuntime> runtime = runtimeManager_->runtime(config.id)) {
    const bool api = config.backendType == AgentBackendType::api;
    runtime->reconfigure(config, api ? makeAgenticLoop(config) : nullptr, api ? nullptr : commandService_.get());
  } else {
    // Reached, for instance, by an agent that was disabled at start-up and so has no runtime yet.
    co_await registerAgentRuntime(config);
    if (!self || !findPersistentAgent(config.id, false)) co_return;
  }
  // Done whether the agent is enabled or not; for a disabled one handleAgentTrigger finds no
  // enabled agent and returns.
  triggerEngine_->registerAgent(config.id, config.triggers);
}

QCoro::Task<> AppViewModel::deletePersistentAgent(QUuid agentID) {
  QPointer<AppViewModel> self(this);
  QList<PersistentAgentConfig> agents = persistentAgentManager_->persistentAgents();
  // Taken off the list before the first await, so an add or update waiting meanwhile sees the
  // deletion and registers nothing more.
  agents.removeIf([&](const PersistentAgentConfig& a) { return a.id == agentID; });
  persistentAgentManager_->setPersistentAgents(agents);
  // An agent whose deletion could not be saved stays, with its runtime,
  // its triggers and its memory.
  if (persistentAgentsLoaded) {
    const bool saved = co_await savePersistentAgents(agents);
    if (!saved) co_return;
  }
  if (!self) co_return;
  // Triggers go first, so that none starts a run while the runtime is being removed.
  triggerEngine_->unregisterAgent(agentID);
  co_await runtimeManager_->remove(agentID);
  if (!self) co_return;
  // Only after the runtime is gone: until then a poll or a late report could put the entry back.
  persistentAgentManager_->removeState(agentID);
  persistentAgentManager_->removeLastAction(agentID);
}

QCoro::Task<bool> AppViewModel::savePersistentAgents(QList<PersistentAgentConfig> agents) {
  QPointer<AppViewModel> self(this);
  // The ticket is taken before the write is awaited and ties the outcome to this list, as other
  // saves may be asked for in the meantime.
  const quint64 ticket = savedPersistentAgents_.ask(agents);
  const SaveOutcome outcome = co_await PersistentAgentConfigStore::shared().save(agents);
  // The order matters: the left side keeps the member function from being called on a destroyed
  // view model, and the caller then gets false.
  co_return self && persistentAgentsSaved(ticket, agents, outcome);
}

QCoro::Task<> AppViewModel::stopPersistentAgent(QUuid agentID) {
  const std::shared_ptr<AgentRuntime> runtime = runtimeManager_->runtime(agentID);
  if (!runtime) co_return;
  runtime->stop();
  // Shown at once instead of at the next poll. Triggers are dropped until the agent is resumed,
  // since tryBeginRun starts only from idle.
  persistentAgentManager_->setState(agentID, PersistentAgentState::stopped);
}

QCoro::Task<> AppViewModel::resumePersistentAgent(QUuid agentID) {
  const std::shared_ptr<AgentRuntime> runtime = runtimeManager_->runtime(agentID);
  if (!runtime) co_return;
  // Only a stopped runtime is put back to idle; one in the middle of a run keeps its state, or a
  // trigger could start a second run beside it.
  if (runtime->state() == PersistentAgentState::stopped) runtime->changeState(PersistentAgentState::idle);
  persistentAgentManager_->setState(agentID, PersistentAgentState::idle);
}

// ----- runs -----

std::optional<PersistentAgentConfig> AppViewModel::findPersistentAgent(const QUuid& agentID,
                                                                       bool enabledOnly) const {
  // Returns a copy, so callers can keep it across awaits while the list changes.
  for (const PersistentAgentConfig& agent : persistentAgentManager_->persistentAgents())
    if (agent.id == agentID && (!enabledOnly || agent.isEnabled)) return agent;
  return std::nullopt;
}

std::optional<LocalAgent> AppViewModel::cliAgentFor(const PersistentAgentConfig& config) const {
  if (!config.cliAgentID) return std::nullopt;
  for (const LocalAgent& agent : agentVM_->localAgents())
    if (agent.id == *config.cliAgentID) return agent;
  return std::nullopt;
}

std::optional<ApiAgentConfig> AppViewModel::resolveApiConfig(const PersistentAgentConfig& config) const {
  // Without a chosen id the first enabled configuration is taken. Given X disabled, Y and Z
  // enabled: no id gives Y, the id of Z gives Z, and the id of X gives none rather than falling
  // back to Y.
  for (const ApiAgentConfig& api : agentVM_->apiAgents()) {
    if (!api.isEnabled) continue;
    if (!config.apiConfigID || api.id == *config.apiConfigID) return api;
  }
  return std::nullopt;
}

void AppViewModel::postAgentChatMessage(ChatMessage message) { chat_->appendMessage(std::move(message)); }

void AppViewModel::appendToAgentChatMessage(const QUuid& messageID, const QString& text) {
  chat_->appendToMessageText(messageID, text);
}

// Tool calls show the argument values without their names, and an iteration reads like "---
// iteration 2/25 ---" on a new line. A Finished event falls through to the empty string, so
// formatLoopEvent adds nothing for it.
QString AppViewModel::loopEventText(const LoopEvent& event) {
  if (const auto* chunk = std::get_if<LoopEvent::TextChunk>(&event.value)) return chunk->text;
  if (const auto* started = std::get_if<LoopEvent::ToolCallStarted>(&event.value)) {
    return QStringLiteral("\n🔧 ") + started->call.tool + QLatin1Char('(') +
           QStringList(started->call.arguments.values()).join(QStringLiteral(", ")) + QLatin1Char(')');
  }
  if (const auto* completed = std::get_if<LoopEvent::ToolCallCompleted>(&event.value)) {
    return QStringLiteral("\n→ ") + (completed->result.success ? QStringLiteral("✓") : QStringLiteral("✗")) +
           QLatin1Char(' ') + firstGraphemes(completed->result.output, kToolOutputPreview);
  }
  if (const auto* iteration = std::get_if<LoopEvent::IterationCompleted>(&event.value)) {
    return QStringLiteral("\n--- iteration ") + QString::number(iteration->iteration) + QLatin1Char('/') +
           QString::number(iteration->maxIterations) + QStringLiteral(" ---");
  }
  return QString();
}

void AppViewModel::formatLoopEvent(const LoopEvent& event, const QUuid& messageID) {
  const QString text = loopEventText(event);
  if (!text.isEmpty()) appendToAgentChatMessage(messageID, text);
}

void AppViewModel::noteTriggerFired(const QUuid& agentID, const QString& reason) {
  persistentAgentManager_->setState(agentID, PersistentAgentState::working);
  persistentAgentManager_->setLastAction(agentID, QStringLiteral("Triggered: ") + reason);
}

QCoro::Task<> AppViewModel::runPersistentAgentNow(QUuid agentID, QString task) {
  QPointer<AppViewModel> self(this);
  // Disabled agents are accepted too: a run by hand needs only a list entry and a runtime.
  const std::optional<PersistentAgentConfig> config = findPersistentAgent(agentID, false);
  if (!config) co_return;
  // The shared pointer keeps the runtime alive until this run is finished, even if the agent is
  // deleted meanwhile.
  const std::shared_ptr<AgentRuntime> runtime = runtimeManager_->runtime(agentID);
  if (!runtime) co_return;
  ChatMessage message;
  message.id = newUuid();
  message.role = MessageRole::assistant;
  message.author = config->name;
  message.text = QStringLiteral("starting...");
  message.timestamp = clock_->now();
  // Kept before the message is moved away; all later output is appended to the message with this
  // id.
  const QUuid messageID = message.id;
  postAgentChatMessage(std::move(message));

  AgenticLoopResult result;
  if (config->backendType == AgentBackendType::cli) {
    const std::optional<LocalAgent> agent = cliAgentFor(*config);
    if (!agent) {
      appendToAgentChatMessage(messageID, QStringLiteral("\nCLI agent not found"));
      co_return;
    }
    // Shared, because the callback feeds it and the code after the run finishes it, and the
    // callback may be kept longer than either.
    const auto output = std::make_shared<ManualRunOutput>();
    AgentOutputCallback onOutput = [self, messageID, output](const QString& chunk) {
      const QString cleaned = output->feed(chunk);
      if (self && !cleaned.isEmpty()) self->appendToAgentChatMessage(messageID, cleaned);
    };
    result = co_await runtime->runCLI(kManualReason, task, *agent, std::move(onOutput));
    // The pieces the runtime still holds for this thread come first; then
    // the lines that waited for more of themselves.
    QCoreApplication::sendPostedEvents(runtime.get(), QEvent::MetaCall);
    if (self) appendToAgentChatMessage(messageID, output->finish());
  } else {
    const std::optional<ApiAgentConfig> api = resolveApiConfig(*config);
    if (!api) co_return;
    AgenticLoop::EventCallback onEvent = [self, messageID](const LoopEvent& event) {
      if (self) self->formatLoopEvent(event, messageID);
    };
    result = co_await runtime->runTask(kManualReason, task, *api, std::move(onEvent));
  }
  if (!self) co_return;
  co_await finishAgentRun(agentID, runtime, std::move(result));
}

QCoro::Task<> AppViewModel::handleAgentTrigger(QUuid agentID, QString reason) {
  QPointer<AppViewModel> self(this);
  const std::optional<PersistentAgentConfig> config = findPersistentAgent(agentID, true);
  if (!config) co_return;
  const std::shared_ptr<AgentRuntime> runtime = runtimeManager_->runtime(agentID);
  // Idle to working in one step: a trigger that finds the agent busy,
  // stopped or in error is dropped.
  if (!runtime || !runtime->tryBeginRun()) co_return;
  noteTriggerFired(agentID, reason);

  AgenticLoopResult result;
  if (config->backendType == AgentBackendType::cli) {
    const std::optional<LocalAgent> agent = cliAgentFor(*config);
    if (!agent) {
      // tryBeginRun has already set the runtime to working. Without going back to idle here, each
      // later trigger would find the agent busy and be dropped. The shown state follows, as
      // noteTriggerFired had set it to working.
      runtime->changeState(PersistentAgentState::idle);
      persistentAgentManager_->setState(agentID, PersistentAgentState::idle);
      co_return;
    }
    // The agent's role serves as the task, and the empty callback means that a triggered run
    // writes no output to the chat.
    result = co_await runtime->runCLI(reason, config->role, *agent, AgentOutputCallback());
  } else {
    const std::optional<ApiAgentConfig> api = resolveApiConfig(*config);
    if (!api) {
      runtime->changeState(PersistentAgentState::idle);
      persistentAgentManager_->setState(agentID, PersistentAgentState::idle);
      co_return;
    }
    result = co_await runtime->run(reason, config->role, *api);
  }
  if (!self) co_return;
  co_await finishAgentRun(agentID, runtime, std::move(result));
}

QCoro::Task<> AppViewModel::finishAgentRun(QUuid agentID, std::shared_ptr<AgentRuntime> runtime,
                                           AgenticLoopResult result) {
  QPointer<AppViewModel> self(this);
  // A removed agent's run leaves nothing behind.
  if (runtime->isRemoved()) co_return;
  AgentMessage message;
  message.id = newUuid();
  message.from = agentID;
  message.type = result.success ? AgentMessageType::taskCompleted : AgentMessageType::taskFailed;
  message.payload = firstGraphemes(result.finalText, kPayloadLimit);
  message.timestamp = clock_->now();
  co_await messageBus_->publish(std::move(message));
  // Tested again because the agent can be deleted while the message is published; writing now
  // would restore the entries deletePersistentAgent removed.
  if (!self || runtime->isRemoved()) co_return;
  // Read from the runtime rather than assumed to be idle, so an agent stopped during its run isn't
  // shown as ready.
  persistentAgentManager_->setState(agentID, runtime->state());
  // With no result, the "Triggered: ..." text of the start is removed instead of staying as if the
  // run were still going.
  if (runtime->lastResult())
    persistentAgentManager_->setLastAction(agentID, *runtime->lastResult());
  else
    persistentAgentManager_->removeLastAction(agentID);
}

}  // namespace korvantis
