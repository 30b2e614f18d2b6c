// API agents: adding, removing and switching accounts, their health and the
// OpenRouter model lists.
#include "app_view_model.h"

#include "agents/api_provider.h"
#include "base/ids.h"
#include "base/text.h"

#include <QCoroSignal>
#include <QPointer>
#include <algorithm>
#include <memory>

namespace korvantis {

namespace {

// Returns -1 for an unknown ID, which callers must test before indexing. The index holds only for
// the list it was searched in.
qsizetype indexOfConfig(const QList<ApiAgentConfig>& configs, const QUuid& id) {
  for (qsizetype i = 0; i < configs.size(); ++i)
    if (configs[i].id == id) return i;
  return -1;
}

// The model list is fetched only after every health check of the refresh has ended. The view model
// can go away during that wait, hence the second test of self. The ID is passed by value because
// the coroutine outlives its caller's frame.
QCoro::Task<> refreshThenLoadModels(QPointer<AppViewModel> self, QUuid id, bool loadModels) {
  if (!self) co_return;
  co_await self->refreshApiAgentStatuses();
  if (!self || !loadModels) co_return;
  co_await self->loadApiAgentModels(id, true);
}

// The save of the list as it was asked; its end decides what the list shows.
QCoro::Task<> saveApiAgentsTask(QPointer<AppViewModel> self, ApiAgentStore* store, QList<ApiAgentConfig> configs,
                                quint64 ticket) {
  const SaveOutcome outcome = co_await store->save(configs);
  if (self) self->apiAgentsSaved(ticket, configs, outcome);
}

// One health check; its result is written back as soon as it arrives.
QCoro::Task<> checkOne(QPointer<AppViewModel> self, ApiAgentConfig config,
                       std::shared_ptr<int> pending, std::shared_ptr<CancelState> allDone) {
  ApiAgentStatus status = co_await self->apiAgentStatusService().check(config);
  if (self) {
    // The map is read after the wait, not before: other checks may have written their results
    // meanwhile, and an older copy would wipe them out.
    QHash<QUuid, ApiAgentStatus> statuses = self->agentVM().apiAgentStatuses();
    statuses.insert(config.id, std::move(status));
    self->agentVM().setApiAgentStatuses(std::move(statuses));
  }
  // Counted down even when the view model is gone, so the shared counter still reaches zero.
  // CancelState serves here only as a carrier for a signal that says the last check has ended.
  if (--*pending == 0) Q_EMIT allDone->cancelled();
}

}  // namespace

// Runs the checks of all enabled agents side by side and finishes when the last one has. The
// counter starts at 1 for the walk itself: with two enabled agents and one disabled it rises to 3,
// falls to 2 after the walk, and the second check to end brings it to 0 and emits the signal.
QCoro::Task<> AppViewModel::refreshApiAgentStatuses() {
  const QList<ApiAgentConfig> configs = agentVM_->apiAgents();
  if (configs.isEmpty()) co_return;
  QPointer<AppViewModel> self(this);
  auto pending = std::make_shared<int>(1);  // released after the walk
  auto allDone = std::make_shared<CancelState>();
  for (const ApiAgentConfig& config : configs) {
    // A disabled agent is never contacted; it gets an offline status at once and adds nothing to
    // the counter.
    if (!config.isEnabled) {
      ApiAgentStatus disabled;
      disabled.isOnline = false;
      disabled.lastCheckedAt = clock_->now();
      disabled.lastError = bilingual(appLanguage_, QStringLiteral("Disabled"), QStringLiteral("Выключено"));
      QHash<QUuid, ApiAgentStatus> statuses = agentVM_->apiAgentStatuses();
      statuses.insert(config.id, std::move(disabled));
      agentVM_->setApiAgentStatuses(std::move(statuses));
      continue;
    }
    // Must come before the call: a QCoro task starts running immediately, and a check that ended
    // without suspending would otherwise take the counter to 0 too early.
    ++*pending;
    checkOne(self, config, pending, allDone);
  }
  // Zero here means that no check is outstanding, so the signal will not come any more and waiting
  // for it would hang. Otherwise nothing suspends between this test and the wait, so the signal
  // can't slip through.
  if (--*pending == 0) co_return;
  co_await qCoro(allDone.get(), &CancelState::cancelled);
}

// Returns false only when the secret store refuses the key; a blank token is ignored and counts as
// success. The provider is detected from the token alone, and the same token entered twice makes
// two configurations with separate IDs.
bool AppViewModel::addApiAgent(const QString& token) {
  const QString trimmed = trimmedWhitespace(token);
  if (trimmed.isEmpty()) return true;
  ApiAgentConfig config;
  config.id = newUuid();
  config.provider = apiProviderDetect(trimmed);
  config.token = trimmed;
  config.isEnabled = true;
  config.createdAt = clock_->now();
  config.updatedAt = clock_->now();
  // The key goes to the secret store first: a configuration whose key was
  // refused would be saved keyless and come back without it.
  if (!ApiAgentStore::saveTokenNow(config)) return false;
  QList<ApiAgentConfig> configs = agentVM_->apiAgents();
  configs.append(config);
  agentVM_->setApiAgents(std::move(configs));
  persistApiAgents();
  // The task is not awaited, so the caller gets its answer while the checks go on. Only OpenRouter
  // agents have a model list to load.
  refreshThenLoadModels(this, config.id, config.provider == ApiProvider::openrouter);
  return true;
}

// Drops the agent together with what is kept under its ID: status, models and load error. The
// token is only marked for deletion, and that happens before the save is started.
void AppViewModel::removeApiAgent(QUuid configID) {
  QList<ApiAgentConfig> configs = agentVM_->apiAgents();
  configs.removeIf([&](const ApiAgentConfig& config) { return config.id == configID; });
  agentVM_->setApiAgents(std::move(configs));
  QHash<QUuid, ApiAgentStatus> statuses = agentVM_->apiAgentStatuses();
  statuses.remove(configID);
  agentVM_->setApiAgentStatuses(std::move(statuses));
  QHash<QUuid, QStringList> models = agentVM_->apiAgentModels();
  models.remove(configID);
  agentVM_->setApiAgentModels(std::move(models));
  QHash<QUuid, QString> errors = agentVM_->apiAgentModelLoadError();
  errors.remove(configID);
  agentVM_->setApiAgentModelLoadError(std::move(errors));
  // The token goes once the list is saved without the agent: a failed save
  // brings the agent back, with its token.
  tokensToDelete_.insert(configID);
  persistApiAgents();
}

void AppViewModel::toggleApiAgentEnabled(QUuid configID) {
  QList<ApiAgentConfig> configs = agentVM_->apiAgents();
  const qsizetype index = indexOfConfig(configs, configID);
  if (index < 0) return;
  configs[index].isEnabled = !configs[index].isEnabled;
  agentVM_->setApiAgents(configs);
  configs[index].updatedAt = clock_->now();
  agentVM_->setApiAgents(std::move(configs));
  persistApiAgents();
  // No models are loaded here, but the refresh covers all agents, so the switched one gets either
  // a new check or the disabled status.
  refreshThenLoadModels(this, configID, false);
}

QCoro::Task<> AppViewModel::loadApiAgentModels(QUuid configID, bool force) {
  const QList<ApiAgentConfig>& configs = agentVM_->apiAgents();
  const qsizetype index = indexOfConfig(configs, configID);
  if (index < 0 || configs[index].provider != ApiProvider::openrouter) co_return;
  // Without force a list that is already filled is kept. An empty one is fetched again, which
  // includes the empty list left by a failed load.
  if (!force && !agentVM_->apiAgentModels().value(configID).isEmpty()) co_return;
  QHash<QUuid, QString> errors = agentVM_->apiAgentModelLoadError();
  errors.remove(configID);
  agentVM_->setApiAgentModelLoadError(std::move(errors));
  // Copied before the wait, because the configuration list may be replaced while the request runs.
  const QString token = configs[index].token;
  QPointer<AppViewModel> self(this);
  ApiResult<QStringList> result = co_await openRouterModelsService_->fetchModels(token);
  if (!self) co_return;
  QHash<QUuid, QStringList> models = agentVM_->apiAgentModels();
  // A failure stores an empty list in place of the earlier models, and its description is recorded
  // below. The old error was cleared before the request, so a success leaves none behind.
  models.insert(configID, result.ok() ? result.value() : QStringList());
  agentVM_->setApiAgentModels(std::move(models));
  if (!result.ok()) {
    QHash<QUuid, QString> failed = agentVM_->apiAgentModelLoadError();
    failed.insert(configID, result.error().description);
    agentVM_->setApiAgentModelLoadError(std::move(failed));
  }
}

namespace {

enum class ModelList { selected, disabled };

// Shared by picking and switching: edits one sorted list of an OpenRouter
// configuration. `change` receives the set and the trimmed id.
template <typename Change>
bool editModelList(QList<ApiAgentConfig>& configs, const QUuid& id, const QString& modelID,
                   ModelList which, Change change) {
  // On false nothing in configs has changed, and the callers stop without saving. True means that
  // the ID exists, not that the list differs: selecting a model twice still updates the time and
  // saves.
  const qsizetype index = indexOfConfig(configs, id);
  if (index < 0 || configs[index].provider != ApiProvider::openrouter) return false;
  const QString trimmed = trimmedWhitespace(modelID);
  if (trimmed.isEmpty()) return false;
  QStringList& list =
      which == ModelList::selected ? configs[index].selectedModels : configs[index].disabledModels;
  // The set removes duplicates but has no fixed order, so the result is sorted to keep the stored
  // list stable. Adding "a" to a list holding "b" gives "a", "b".
  QSet<QString> set(list.cbegin(), list.cend());
  change(set, trimmed);
  list = QStringList(set.cbegin(), set.cend());
  std::sort(list.begin(), list.end());
  return true;
}

}  // namespace

void AppViewModel::setOpenRouterModelSelected(const QString& modelID, bool selected,
                                              QUuid configID) {
  QList<ApiAgentConfig> configs = agentVM_->apiAgents();
  if (!editModelList(configs, configID, modelID, ModelList::selected,
                     [selected](QSet<QString>& set, const QString& id) {
                       if (selected)
                         set.insert(id);
                       else
                         set.remove(id);
                     }))
    return;
  agentVM_->setApiAgents(configs);
  // The index needs no test, since editModelList returned true only after finding this ID in the
  // same list.
  configs[indexOfConfig(configs, configID)].updatedAt = clock_->now();
  agentVM_->setApiAgents(std::move(configs));
  persistApiAgents();
}

void AppViewModel::toggleApiModelEnabled(const QString& modelID, QUuid configID) {
  QList<ApiAgentConfig> configs = agentVM_->apiAgents();
  if (!editModelList(configs, configID, modelID, ModelList::disabled,
                     [](QSet<QString>& set, const QString& id) {
                       // QSet::remove tells whether the ID was there: if so the model is now
                       // enabled again, if not it is added to the disabled ones.
                       if (!set.remove(id)) set.insert(id);
                     }))
    return;
  agentVM_->setApiAgents(configs);
  configs[indexOfConfig(configs, configID)].updatedAt = clock_->now();
  agentVM_->setApiAgents(std::move(configs));
  persistApiAgents();
}

// Models are enabled unless listed as disabled, so an unknown configuration or model also gives
// true. The ID is compared exactly, including case.
bool AppViewModel::isApiModelEnabled(const QString& modelID, QUuid configID) const {
  const QList<ApiAgentConfig>& configs = agentVM_->apiAgents();
  const qsizetype index = indexOfConfig(configs, configID);
  if (index < 0) return true;
  return !configs[index].disabledModels.contains(modelID);
}

void AppViewModel::persistApiAgents() {
  // The store writes in turn with its other work; a failed save is told
  // and the list shows again what is saved.
  const QList<ApiAgentConfig> configs = agentVM_->apiAgents();
  // The task takes its own copy of the list, and the ticket from ask belongs to that copy. Edits
  // made during the save don't alter what apiAgentsSaved is given.
  saveApiAgentsTask(this, apiAgentStore_.get(), configs, savedApiAgents_.ask(configs));
}

}  // namespace korvantis
