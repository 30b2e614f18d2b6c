// The nodes of a team-flow run: the loop with its attempts, time-outs, log
// lines, hand-off and review gate; one attempt's race against the time-out;
// and the dispatch of a node to a local agent or to an API model.
#include "artifacts/artifact_extraction.h"
#include "base/background_pool.h"
#include "base/ids.h"
#include "base/text.h"
#include "orchestration/app_view_model.h"
#include "orchestration/task_execution_texts.h"
#include "process/project_context.h"
#include "process/search_path.h"
#include "teamflow/team_flow_agents.h"
#include "teamflow/team_flow_prompts.h"
#include "teamflow/team_flow_texts.h"

#include <QCoroFuture>
#include <QPointer>
#include <QtConcurrent>
#include <memory>

namespace korvantis {

namespace {

// Returns a copy, so the result stays usable across a co_await even if the agent list changes
// meanwhile.
std::optional<LocalAgent> listedAgent(const QList<LocalAgent>& agents, const QString& id) {
  for (const LocalAgent& agent : agents)
    if (agent.id == id) return agent;
  return std::nullopt;
}

// True when at least one attachment has a path but no image bytes, with missing and empty data
// treated alike. This decides whether runTeamFlowNodes builds the image list on the background
// pool or directly.
bool needsFileReads(const QList<AttachedFile>& attachments) {
  return std::any_of(attachments.cbegin(), attachments.cend(), [](const AttachedFile& file) {
    return (!file.imageData || file.imageData->isEmpty()) && file.imagePath;
  });
}

}  // namespace

// The two children of one attempt share this: the first result, and the
// tokens by which the winner cancels the other.
struct AppViewModel::TeamFlowRace {
  std::optional<TeamFlowStepResult> first;
  CancelToken agentToken;
  CancelToken timerToken;

  // The first caller wins, and a later one returns without changing anything. If the agent answers
  // before the limit, its result is stored and the timer cancelled; the woken timer then calls
  // settle too, and its "timeout" is dropped.
  void settle(TeamFlowStepResult result, const CancelToken& loser) {
    if (first) return;
    first = std::move(result);
    loser.cancel();
  }
};

// Runs the nodes in order and returns true only when it gets past the last one. A stop, a lost
// session, a switched-off agent or a node that fails its last attempt returns false. After each
// co_await, self is tested before a member is used.
QCoro::Task<bool> AppViewModel::runTeamFlowNodes(QString guardedTask,
                                                 QList<AttachedFile> attachments,
                                                 QList<TeamFlowNode> nodes,
                                                 std::shared_ptr<QString> previousOutput,
                                                 TeamFlowRun run) {
  const SessionBound self(this);
  if (nodes.isEmpty()) co_return true;
  QList<ApiImage> images;
  if (needsFileReads(attachments)) {
    QFuture<QList<ApiImage>> reading = QtConcurrent::run(&backgroundPool(), &flowImageList, attachments);
    images = co_await reading;
    if (!self) co_return false;
  } else {
    images = flowImageList(attachments);
  }
  // Holds run by reference, which is fine because the parameter lives in the coroutine's frame as
  // long as this lambda does.
  auto isCurrent = [this, &run] { return run.generation == teamFlowRunGeneration_; };

  qsizetype position = 0;
  while (position < nodes.size()) {
    // A turn of the event loop between nodes: the end of one node's run and
    // the start of the next are separate steps of the main thread.
    co_await sleepFor(clock(), 0, run.token);
    if (!self) co_return false;
    if (run.token.isCancelled()) co_return false;
    const TeamFlowNode node = nodes.at(position);
    const AppLanguage language = appLanguage();
    const QString roleTitle = teamFlowNodeRoleTitle(node.role, language);
    const LocalAgent* stored = node.agent.localAgent();
    if (stored) {
      const std::optional<LocalAgent> listed = listedAgent(agentVM_->localAgents(), stored->id);
      // Ends the run before the step gets a log entry. An agent missing from the list passes this
      // test and fails later, in runTeamFlowNodeAgent, with the not-found text.
      if (listed && !listed->isEnabled) {
        postSystemMessage(flowNoticeAuthor(), flowAgentSwitchedOffNotice(listed->name, language));
        co_return false;
      }
    }
    // Built once, before the attempts, so a retry sends the same prompt with the same hand-off.
    const QString prompt = teamFlowPrompt(node, guardedTask, *previousOutput);
    const QString stepLabel = flowStepLabel(int(position), roleTitle);
    const FlowStepEntry opened{newUuid(), node.id, teamFlowAgentName(node.agent), roleTitle, QString(), false};
    QList<FlowStepEntry> log = teamFlowManager_->flowStepLog();
    log.append(opened);
    teamFlowManager_->setFlowStepLog(std::move(log));
    // Only the newest run may mark the active node; an older one still winding down must not
    // overwrite it.
    if (isCurrent()) teamFlowManager_->setActiveFlowNodeID(node.id);
    if (run.progress) {
      run.progress->position = position;
      // From here on noteFlowStopped no longer counts this step among those not run.
      run.progress->begun = true;
    }
    const qint64 timeoutSeconds = flowNodeTimeoutSeconds(node.timeoutSeconds);
    // Attached images go only to the first node; later nodes depend on the text handed on to them.
    const QList<ApiImage> nodeImages = position == 0 ? images : QList<ApiImage>();

    TeamFlowStepResult result;
    int attempt = 1;
    // attempt rises only when another try really follows, so after the loop it is the number of
    // tries made, which the log text needs. A stop during the pause after try 1 leaves it at 1.
    for (;; ++attempt) {
      // Only the agent of the list runs; the copy kept in the node is shown,
      // never started.
      std::optional<LocalAgent> agent =
          stored ? listedAgent(agentVM_->localAgents(), stored->id) : std::nullopt;
      // The agent was looked up again for this attempt, so a change in the list during the pause
      // counts for the retry. The limit is in seconds and the race wants milliseconds: 90 becomes
      // 90000.
      result = co_await runTeamFlowNodeWithTimeout(node, agent, stepLabel, prompt, nodeImages,
                                                   timeoutSeconds * 1000, run.token);
      if (!self) co_return false;
      if (run.token.isCancelled()) break;
      // This text is the marker that raceTeamFlowTimeout stores, so the two literals must stay
      // equal.
      if (result.output == QLatin1String("timeout"))
        postSystemMessage(flowNoticeAuthor(), flowNodeTimeoutNotice(timeoutSeconds, appLanguage()));
      if (result.success || attempt >= kFlowMaxAttempts) break;
      postSystemMessage(flowNoticeAuthor(),
                        flowRetryNotice(attempt + 1, int(position), roleTitle, appLanguage()));
      co_await sleepFor(clock(), kFlowRetryPauseMs, run.token);
      if (!self) co_return false;
      if (run.token.isCancelled()) break;
    }

    // The entry is found again by its id: a newer run may have emptied the log.
    log = teamFlowManager_->flowStepLog();
    for (FlowStepEntry& entry : log) {
      if (entry.id != opened.id) continue;
      entry.text = flowStepLogText(result.output, attempt, appLanguage());
      // Done means ended, not succeeded: failed and stopped steps are closed here too, before the
      // returns below.
      entry.isDone = true;
      // The list being looped over is moved away here, so the break has to follow at once.
      teamFlowManager_->setFlowStepLog(std::move(log));
      break;
    }
    if (isCurrent()) teamFlowManager_->setActiveFlowNodeID(std::nullopt);
    if (run.token.isCancelled()) co_return false;
    if (!result.success) {
      // The run's notice says which step failed and why.
      if (run.progress) {
        // An agent whose command is nowhere on the search path is not
        // installed: that is why it failed, whatever its run printed.
        std::optional<QString> missing;
        if (stored) {
          const std::optional<LocalAgent> listed = listedAgent(agentVM_->localAgents(), stored->id);
          // The listed agent's command is preferred; the copy kept in the node serves when the
          // agent has left the list.
          const QString binary = listed ? listed->binary : stored->binary;
          if (!resolveExecutable(binary)) missing = binary;
        }
        run.progress->failedStep = teamFlowPathEntry(int(position), node, appLanguage());
        run.progress->failure = flowStepFailureReason(result.output, teamFlowAgentName(node.agent), missing,
                                                      timeoutSeconds, appLanguage());
      }
      co_return false;
    }

    *previousOutput = result.output;
    const bool reviewBeforeFix = node.role == TeamFlowNodeRole::review &&
                                 position + 1 < nodes.size() &&
                                 nodes.at(position + 1).role == TeamFlowNodeRole::fix;
    // If the review asks for no fix, the fix node is jumped over: with the review at index 2 and
    // the fix at 3, the run goes on at 4. That node then receives the review's output as its
    // hand-off.
    if (reviewBeforeFix && parseNeedsFix(result.output) == false) {
      postSystemMessage(flowNoticeAuthor(), flowSkipFixNotice(appLanguage()));
      position += 2;
    } else {
      position += 1;
    }
    if (run.progress) {
      // Between nodes, position already names the next one with begun false, so a stop at this
      // point reports that next node as not run.
      run.progress->position = position;
      run.progress->begun = false;
    }
  }
  co_return true;
}

QCoro::Task<TeamFlowStepResult> AppViewModel::runTeamFlowNodeWithTimeout(
    TeamFlowNode node, std::optional<LocalAgent> localAgent, QString stepLabel, QString prompt,
    QList<ApiImage> images, qint64 timeoutMs, CancelToken cancel) {
  // Shared ownership keeps the race alive for both children and for the stop handler, whichever
  // lasts longest.
  auto race = std::make_shared<TeamFlowRace>();
  // Stop reaches both children.
  const QMetaObject::Connection stop =
      QObject::connect(cancel.state(), &CancelState::cancelled, [race] {
        race->agentToken.cancel();
        race->timerToken.cancel();
      });
  // A cancel that came before the connection sent its signal to nobody here, so the state is
  // checked once more after connecting.
  if (cancel.isCancelled()) {
    race->agentToken.cancel();
    race->timerToken.cancel();
  }
  // QCoro tasks start running when they are called, so the agent and the timer are both under way
  // before the first co_await. Awaiting them one after the other does not make them run in turn.
  QCoro::Task<> agentRun = raceTeamFlowAgent(race, std::move(node), std::move(localAgent),
                                             std::move(stepLabel), std::move(prompt), std::move(images));
  QCoro::Task<> timerRun = raceTeamFlowTimeout(race, clock(), timeoutMs);
  // The attempt ends only once both children have ended.
  co_await std::move(agentRun);
  // Whichever child settles first has cancelled the other, so the full limit is not waited out
  // after a quick answer. A timed-out attempt, though, lasts until the cancelled agent has really
  // ended, which keeps a retry from overlapping it.
  co_await std::move(timerRun);
  // Without this the handler would stay attached to the run's token after each attempt and keep
  // its race in memory.
  QObject::disconnect(stop);
  co_return race->first.value_or(TeamFlowStepResult{false, QStringLiteral("No result")});
}

QCoro::Task<> AppViewModel::raceTeamFlowAgent(std::shared_ptr<TeamFlowRace> race, TeamFlowNode node,
                                              std::optional<LocalAgent> localAgent,
                                              QString stepLabel, QString prompt,
                                              QList<ApiImage> images) {
  const TeamFlowStepResult result = co_await runTeamFlowNodeAgent(
      std::move(node), std::move(localAgent), std::move(stepLabel), std::move(prompt),
      std::move(images), race->agentToken);
  race->settle(result, race->timerToken);
}

QCoro::Task<> AppViewModel::raceTeamFlowTimeout(std::shared_ptr<TeamFlowRace> race, Clock& clock,
                                                qint64 timeoutMs) {
  // A sleep ended by cancellation gives the same result; it only counts when
  // it comes first.
  co_await sleepFor(clock, timeoutMs, race->timerToken);
  // After Stop this may be the first result although no time ran out. The node loop checks the
  // run's token before it reads the output, so no time-out notice is posted then.
  race->settle(TeamFlowStepResult{false, QStringLiteral("timeout")}, race->agentToken);
}

// Sends the node to its API model or to its local agent and reduces both answers to a success flag
// and a text, which is all the node loop looks at.
QCoro::Task<TeamFlowStepResult> AppViewModel::runTeamFlowNodeAgent(
    TeamFlowNode node, std::optional<LocalAgent> localAgent, QString stepLabel, QString prompt,
    QList<ApiImage> images, CancelToken cancel) {
  const TeamTaskPhase phase = teamTaskPhaseForRole(node.role);
  if (node.agent.apiAgent()) {
    TeamFlowStepResult result =
        co_await runTeamFlowApiNode(stepLabel, prompt, node.agent, phase, images, cancel);
    co_return result;
  }
  // Reached when a local node's agent is no longer in the list; the copy in the node is not used
  // instead.
  if (!localAgent) co_return TeamFlowStepResult{false, flowAgentNotFoundText()};
  const AgentResponse response =
      co_await executeTask(stepLabel, prompt, *localAgent, phase, true, false, false, cancel);
  co_return TeamFlowStepResult{response.success, response.text};
}

// Does for an API model the bookkeeping of a task run: it adds a running task and an empty chat
// message, streams the reply into that message, then closes the run and finishes the task. The
// checks that can refuse the node come first, so a refusal leaves no task or message behind.
QCoro::Task<TeamFlowStepResult> AppViewModel::runTeamFlowApiNode(QString stepLabel, QString prompt,
                                                                 TeamFlowAgent agent,
                                                                 TeamTaskPhase phase,
                                                                 QList<ApiImage> images,
                                                                 CancelToken cancel) {
  const SessionBound self(this);
  const AppLanguage language = appLanguage();
  const TeamFlowAgent::Api* api = agent.apiAgent();
  if (!api) co_return TeamFlowStepResult{false, flowInvalidNodeTypeText(language)};
  std::optional<ApiAgentConfig> found;
  // Looked up by id at run time, so the current settings of the API agent apply and not those from
  // when the node was added.
  for (const ApiAgentConfig& config : agentVM_->apiAgents())
    if (config.id == api->configID) {
      found = config;
      break;
    }
  if (!found || !found->isEnabled) {
    const QString text = found ? flowApiAgentDisabledText(language) : flowApiAgentRemovedText(language);
    postSystemMessage(flowNoticeAuthor(), text);
    co_return TeamFlowStepResult{false, text};
  }
  const ApiAgentConfig config = *found;
  const TeamFlowAgent::Api node = *api;

  TaskItem task;
  task.id = newUuid();
  task.text = stepLabel;
  // A task item needs a local agent even when an API model does the work; teamFlowTaskAgent
  // chooses which one.
  task.agent = teamFlowTaskAgent(agent);
  task.createdAt = clock().now();
  task.startedAt = task.createdAt;
  task.phase = phase;
  task.state = TaskState::running;
  task.expectedDuration = estimatedDuration(phase);
  task.progress = 0.03;
  task.statusDetail = phaseStatusText(phase);
  if (task.statusDetail.isEmpty()) task.statusDetail = QStringLiteral("В работе");
  QList<TaskItem> queue = taskQueue();
  queue.prepend(task);
  setTaskQueue(std::move(queue));
  setSelectedTaskID(task.id);

  ChatMessage message;
  message.id = newUuid();
  message.role = MessageRole::assistant;
  message.author = apiFlowMessageAuthor(node.modelID, config.displayName(), node.label);
  message.timestamp = clock().now();
  chat().appendMessage(message);
  const QUuid taskID = task.id;
  const QUuid messageID = message.id;
  streaming().beginLiveOutput(taskID, messageID);
  // Registered under the message id, by which findOpenRun and closeRun reach it further down.
  OpenRun open;
  open.messageID = messageID;
  open.taskID = taskID;
  open.phase = phase;
  open.api = true;
  open.agentName = task.agent.name;
  open.startedAt = task.createdAt;
  open.cancel = cancel;
  openRun(std::move(open));

  QStringList parts;
  const QString instructions = agentPrompt(apiFlowInstructionsKey(node.configID, node.modelID));
  if (!instructions.isEmpty()) parts << instructions;
  if (selectedProject()) {
    // The project tree is read off the main thread.
    QFuture<QString> scan = QtConcurrent::run(&backgroundPool(), &buildProjectContext, selectedProject()->path, 20, 4000);
    const QString project = co_await scan;
    if (!self) co_return TeamFlowStepResult{false, stoppedByUserText(language)};
    if (!project.isEmpty()) parts << project;
  }
  // The agent's instructions come before the project context, with a blank line between them. With
  // neither there is no system prompt at all, rather than an empty one.
  const std::optional<QString> systemPrompt =
      parts.isEmpty() ? std::nullopt : std::optional<QString>(parts.join(QStringLiteral("\n\n")));

  // Pieces arrive on the main thread while the request runs; none is taken
  // once the reply is complete.
  auto complete = std::make_shared<bool>(false);
  // The callback may be called after this coroutine has ended, so it holds the guard and the
  // shared flag by value and tests both before it touches the view model.
  ChunkCallback onChunk = [self, complete, messageID, taskID, phase](const QString& piece) {
    if (piece.isEmpty() || *complete || !self) return;
    self->applyApiStreamChunk(messageID, piece, taskID, phase);
  };
  // No chat history is sent: what the node knows of earlier steps comes through the hand-off in
  // its prompt.
  const std::optional<QList<ApiHistoryEntry>> noHistory;
  const ApiAgentResponse reply = co_await apiAgentCommandService().send(
      prompt, config, node.modelID, systemPrompt, noHistory, images, language, onChunk, cancel);
  *complete = true;
  if (!self) co_return TeamFlowStepResult{reply.success, reply.text};
  streaming().finishStream(messageID);

  // The complete reply replaces the text put together from the streamed pieces.
  updateMessage(messageID, reply.text, false);
  // The outcome is recorded before the next co_await, so the open run already carries its end
  // while the artifacts are being extracted. The run may be gone by now, hence the test for null.
  if (OpenRun* open = findOpenRun(messageID)) {
    open->startedAt = reply.startedAt;
    open->ended = RunEnd{reply.success, reply.text, reply.finishedAt};
    open->replyFinal = true;
  }
  QFuture<QList<TaskArtifact>> extraction = QtConcurrent::run(&backgroundPool(),
      [text = reply.text, language] { return extractArtifacts(text, std::nullopt, language); });
  const QList<TaskArtifact> artifacts = co_await extraction;
  if (!self) co_return TeamFlowStepResult{reply.success, reply.text};
  AgentResponse response;
  response.agentID = task.agent.id;
  response.agentName = task.agent.name;
  response.text = reply.text;
  response.success = reply.success;
  // An API call has no process of its own, so its exit code is made up from the success flag: 0 or
  // -1.
  response.exitCode = reply.success ? 0 : -1;
  response.commandLine = apiFlowCommandLine(config.provider, node.modelID);
  response.startedAt = reply.startedAt;
  response.finishedAt = reply.finishedAt;
  closeRun(messageID);
  finishTask(taskID, phase, response, progressPreview(reply.text), artifacts);
  streaming().setLiveOutput(liveOutputTail(reply.text));
  streaming().setLiveArtifacts(artifacts);
  setLiveTaskID(std::nullopt);
  setLiveMessageID(std::nullopt);
  co_return TeamFlowStepResult{reply.success, reply.text};
}

// Picks the local agent under which a node's task is shown. A local node gives its own; an API
// node goes by its provider, taken from the current configuration if that still exists and
// otherwise from the node.
LocalAgent AppViewModel::teamFlowTaskAgent(const TeamFlowAgent& agent) const {
  if (const LocalAgent* local = agent.localAgent()) return *local;
  const TeamFlowAgent::Api& api = *agent.apiAgent();
  ApiProvider provider = api.provider;
  for (const ApiAgentConfig& config : agentVM_->apiAgents())
    if (config.id == api.configID) {
      provider = config.provider;
      break;
    }
  // With a representative id the order is the listed agent, the default one, the first built-in
  // one. Without an id it is the default, the selected, the first built-in, so the selected agent
  // counts only in that case.
  if (const std::optional<QString> id = representativeAgentID(provider)) {
    if (std::optional<LocalAgent> listed = listedAgent(agentVM_->localAgents(), *id)) return *listed;
    if (std::optional<LocalAgent> fallback = defaultAgent()) return *fallback;
    return LocalAgent::builtInAgents().first();
  }
  if (std::optional<LocalAgent> fallback = defaultAgent()) return *fallback;
  if (const std::optional<LocalAgent>& selected = agentVM_->selectedAgent()) return *selected;
  return LocalAgent::builtInAgents().first();
}

void AppViewModel::applyApiStreamChunk(QUuid messageID, const QString& chunk, QUuid taskID,
                                       std::optional<TeamTaskPhase> phase) {
  // The piece is appended first because the preview on the next line is made from the whole
  // message so far, not from the piece alone. If the message is gone, the preview is made from an
  // empty text.
  streaming().appendStreamChunk(messageID, chunk);
  updateTaskProgress(taskID, progressPreview(messageText(messageID).value_or(QString())), phase);
}

}  // namespace korvantis
