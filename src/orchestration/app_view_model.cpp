#include "app_view_model.h"

#include "model/app_support.h"

namespace korvantis {

bool isDeveloperUIEnabled() { return qgetenv("KORVANTIS_DEV_UI") == "1"; }

AppViewModel::AppViewModel(std::unique_ptr<AgentStore> agentStore, QObject* parent)
    : QObject(parent),
      agentVM_(std::make_unique<AgentViewModel>()),
      agentStore_(std::move(agentStore)) {
  Q_ASSERT(agentStore_);
  agentVM_->setLocalAgents(agentStore_->agents());
  // Delivered on a later turn of the event loop, like every other store
  // subscription of this object; the copy is taken at delivery.
  connect(
      agentStore_.get(), &AgentStore::agentsChanged, this,
      [this] { agentVM_->setLocalAgents(agentStore_->agents()); }, Qt::QueuedConnection);
}

AppViewModel::AppViewModel(ServiceProvider services, QObject* parent)
    : AppViewModel(std::move(services.agentStore), parent) {}

AppViewModel::~AppViewModel() = default;

void AppViewModel::setAppLanguage(AppLanguage language) {
  // Stored on every set, so the setting never lags behind the view model.
  openSettings()->setValue(QStringLiteral("appLanguage"), appLanguageRawValue(language));
  if (appLanguage_ == language) return;
  appLanguage_ = language;
  Q_EMIT appLanguageChanged();
}

void AppViewModel::setPendingTerminalCommand(std::optional<QString> command) {
  if (pendingTerminalCommand_ == command) return;
  pendingTerminalCommand_ = std::move(command);
  Q_EMIT pendingTerminalCommandChanged();
}

QString AppViewModel::artifactKey(const TaskArtifact& artifact) {
  return artifactKindRawValue(artifact.kind) + QLatin1Char('|') + artifact.title +
         QLatin1Char('|') + artifact.content;
}

}  // namespace korvantis
