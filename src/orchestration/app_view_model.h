#pragma once
// The central view model: one object on the main thread for the life of the
// window, holding the state that the window shows and the services it uses.
// Its operations are defined in one source file per concern.
#include "agents/agent_store.h"
#include "agents/agent_view_model.h"
#include "model/app_language.h"
#include "model/task_artifact.h"
#include "process/service_provider.h"

#include <QObject>
#include <QString>
#include <memory>
#include <optional>

namespace korvantis {

// True when the environment variable "KORVANTIS_DEV_UI" is exactly "1";
// read at every call.
bool isDeveloperUIEnabled();

class AppViewModel final : public QObject {
  Q_OBJECT
 public:
  // Takes the command-line agent registry (from the service container) for
  // its whole life. `agentVM` starts with the registry's list and follows
  // every later change of it on the next turn of the event loop.
  explicit AppViewModel(std::unique_ptr<AgentStore> agentStore, QObject* parent = nullptr);
  // Takes its services from the container (which is dropped afterwards).
  explicit AppViewModel(ServiceProvider services, QObject* parent = nullptr);
  ~AppViewModel() override;

  // The interface language; "ru" at start. Every set also stores the
  // language under "appLanguage" in the settings, where appLanguageCurrent()
  // reads it.
  AppLanguage appLanguage() const { return appLanguage_; }
  void setAppLanguage(AppLanguage language);

  // A command line for the embedded terminal to run the next time it opens;
  // absent at start. The terminal tab clears it after writing the command.
  const std::optional<QString>& pendingTerminalCommand() const { return pendingTerminalCommand_; }
  void setPendingTerminalCommand(std::optional<QString> command);

  AgentViewModel& agentVM() const { return *agentVM_; }
  AgentStore& agentStore() const { return *agentStore_; }

  // The key of a pinned artifact: its stored kind, title and content joined
  // by "|".
  static QString artifactKey(const TaskArtifact& artifact);

 Q_SIGNALS:
  void appLanguageChanged();
  void pendingTerminalCommandChanged();

 private:
  std::unique_ptr<AgentViewModel> agentVM_;
  AppLanguage appLanguage_ = AppLanguage::ru;
  std::optional<QString> pendingTerminalCommand_;
  std::unique_ptr<AgentStore> agentStore_;
};

}  // namespace korvantis
