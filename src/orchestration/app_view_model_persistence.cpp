// Derived state kept in step with the observed fields: save requests, the
// instructions file, the suggested agent, the launcher badge and the memory
// given back after tasks.
#include "app_view_model.h"
#include "base/background_pool.h"
#include "base/after_future.h"

#include "artifacts/artifact_center.h"
#include "base/debounce.h"
#include "base/text.h"
#include "orchestration/guardrails.h"

#include <QThreadPool>
#include <QtConcurrent>
#include <memory>

namespace korvantis {

namespace {

// A draft this long is read for its suggestion off the main thread.
constexpr qsizetype kDraftReadOnWorkerCharacters = 64 * 1024;

}  // namespace

void AppViewModel::setupAutoSave() {
  auto keep = [this](QMetaObject::Connection connection) { cancellables_.push_back(connection); };
  const auto save = [this] { scheduleSessionSave(); };

  // 1. Save requests: the persisted settings, and also the conversation, the
  // queue, the draft and the selected task, so that a crash does not lose the
  // conversation. Signals fire on real changes only, never on subscribing.
  keep(connect(agentVM_.get(), &AgentViewModel::selectedAgentChanged, this, save));
  keep(connect(agentVM_.get(), &AgentViewModel::autoRouteChanged, this, save));
  keep(connect(this, &AppViewModel::useTestChatChanged, this, save));
  keep(connect(agentVM_.get(), &AgentViewModel::localAgentsChanged, this, save));
  keep(connect(this, &AppViewModel::appLanguageChanged, this, save));
  keep(connect(this, &AppViewModel::executionProfileChanged, this, save));
  keep(connect(this, &AppViewModel::autoQALoopEnabledChanged, this, save));
  keep(connect(streaming_.get(), &StreamingManager::suppressArtifactsInOutputChanged, this, save));
  keep(connect(this, &AppViewModel::pinnedArtifactKeysChanged, this, save));
  keep(connect(teamFlowManager_.get(), &TeamFlowManager::teamFlowModeChanged, this, save));
  keep(connect(teamFlowManager_.get(), &TeamFlowManager::selectedTeamFlowTemplateChanged, this, save));
  keep(connect(teamFlowManager_.get(), &TeamFlowManager::teamFlowNodesChanged, this, save));
  keep(connect(teamFlowManager_.get(), &TeamFlowManager::teamFlowEdgesChanged, this, save));
  keep(connect(teamFlowManager_.get(), &TeamFlowManager::teamFlowStartNodeIDChanged, this, save));
  keep(connect(chat_.get(), &ChatViewModel::messagesChanged, this, save));
  keep(connect(this, &AppViewModel::taskQueueChanged, this, save));
  keep(connect(chat_.get(), &ChatViewModel::draftTaskChanged, this, save));
  keep(connect(this, &AppViewModel::selectedTaskIDChanged, this, save));
  // A save that fails is told in the chat (the store's thread reports it).
  keep(connect(sessionStore_.get(), &SessionStore::saveFinished, this, &AppViewModel::noteSessionSaveOutcome));
  keep(connect(sessionStore_.get(), &SessionStore::secretStoreChecked, this, &AppViewModel::noteSecretStoreChecked));

  // 2. The instructions file follows every change of the instructions.
  keep(connect(agentVM_.get(), &AgentViewModel::agentPromptsChanged, this, [this] { persistAgentPrompts(); }));

  // 3. The display copy of the live output, at most every 100 ms; once now.
  auto* liveDisplay = new Throttler(100, [this] { streaming_->updateCachedLiveOutput(); }, *clock_, this);
  keep(connect(streaming_.get(), &StreamingManager::liveOutputChanged, liveDisplay, &Throttler::trigger));
  liveDisplay->trigger();

  // 4. … and at once when the artifact display setting changes.
  keep(connect(streaming_.get(), &StreamingManager::suppressArtifactsInOutputChanged, this,
               [this] { streaming_->updateCachedLiveOutput(); }));

  // 5. The artifact centre's list, at most every 200 ms; once now. Merged
  // off the main thread (ArtifactCenterMerging).
  auto merging = std::make_shared<ArtifactCenterMerging>(
      this,
      [this] {
        return ArtifactCenterMerging::Inputs{streaming_->liveArtifacts(), taskQueue_, pinnedArtifactKeys_};
      },
      [this](QList<TaskArtifact> items) { setCachedArtifactCenterItems(std::move(items)); });
  auto* artifactCentre = new Throttler(200, [merging] { merging->request(); }, *clock_, this);
  keep(connect(streaming_.get(), &StreamingManager::liveArtifactsChanged, artifactCentre, &Throttler::trigger));
  keep(connect(this, &AppViewModel::taskQueueChanged, artifactCentre, &Throttler::trigger));
  keep(connect(this, &AppViewModel::pinnedArtifactKeysChanged, artifactCentre, &Throttler::trigger));
  artifactCentre->trigger();

  // 6. The agent suggested for the draft, once typing pauses for 300 ms. A
  // long draft (a pasted document) is read on a worker, and its suggestion
  // taken when it comes if the draft is still the same.
  auto* suggest = new Debouncer(
      300,
      [this] {
        const QString draft = chat_->draftTask();
        QList<LocalAgent> enabled;
        for (const LocalAgent& agent : agentVM_->localAgents())
          if (agent.isEnabled) enabled.append(agent);
        const auto suggestion = [](const QString& draft, const QList<LocalAgent>& enabled, const TaskRouter& router) {
          const QString text = trimmedWhitespace(draft);
          // Fewer than 5 characters: no suggestion.
          if (firstGraphemes(text, 4).size() == text.size()) return std::optional<LocalAgent>();
          return router.route(text, enabled);
        };
        if (draft.size() < kDraftReadOnWorkerCharacters) {
          chat_->setSuggestedAgent(suggestion(draft, enabled, router_));
          return;
        }
        afterFuture(
            QtConcurrent::run(&backgroundPool(), [suggestion, draft, enabled, router = router_] { return suggestion(draft, enabled, router); }),
            this, [this, draft](const std::optional<LocalAgent>& agent) {
              if (chat_->draftTask() == draft) chat_->setSuggestedAgent(agent);
            });
      },
      *clock_, this);
  keep(connect(chat_.get(), &ChatViewModel::draftTaskChanged, suggest, &Debouncer::trigger));
  suggest->trigger();

  // 6a. The guardrail rules are compiled on a worker thread once a task is
  // first typed, so that its send does not wait for them.
  auto typed = std::make_shared<QMetaObject::Connection>();
  *typed = connect(chat_.get(), &ChatViewModel::draftTaskChanged, this, [typed] {
    QObject::disconnect(*typed);
    backgroundPool().start(&prepareGuardrails);
  });
  keep(*typed);

  // 7. The launcher badge shows the number of running tasks.
  auto lastCount = std::make_shared<std::optional<int>>();
  auto badge = environment_.badge;
  auto updateBadge = [this, lastCount, badge] {
    const int running = int(std::count_if(taskQueue_.cbegin(), taskQueue_.cend(), [](const TaskItem& t) {
      return t.state == TaskState::running;
    }));
    if (*lastCount == running) return;
    *lastCount = running;
    badge->setBadge(running > 0 ? std::optional<QString>(QString::number(running)) : std::nullopt);
  };
  keep(connect(this, &AppViewModel::taskQueueChanged, this, updateBadge));
  updateBadge();
}

}  // namespace korvantis
