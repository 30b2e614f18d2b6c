#pragma once
// What the agent configuration sheet holds and decides, without a screen:
// the agents one can choose, the choice of one, the check that enables the
// confirm button, the form filled from the agent being edited, and the
// configuration that the confirm button saves. The sheet only shows this
// state and changes it as the user types and taps.
#include "model/app_language.h"
#include "persistent/persistent_agent_records.h"

#include <QColor>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <optional>

namespace korvantis {

class AgentViewModel;

struct AgentConfigSheetModel {
  // What starts a run, as the trigger picker offers it (in this order).
  enum class TriggerType { manual, cron, fileChanged };

  // One choosable agent: a command-line agent or an API configuration.
  struct AgentOption {
    QString id;  // "cli:" + the local agent's id, or "api:" + the configuration's UUID
    QString name;
    QString icon;
    AgentBackendType type = AgentBackendType::cli;
    QColor color;
    bool installed = false;
    bool operator==(const AgentOption&) const = default;
  };

  static constexpr int kMinIterations = 1;
  static constexpr int kMaxIterations = 50;

  // Create mode without an agent, edit mode with one.
  explicit AgentConfigSheetModel(std::optional<PersistentAgentConfig> editingAgent = std::nullopt);

  // Every local agent (enabled or not, with its install status), then every
  // enabled API configuration; computed afresh on each call.
  static QList<AgentOption> agentOptions(const AgentViewModel& agents);
  static QList<TriggerType> allTriggerTypes();
  // "Manual" / "Ручной", "Timer" / "Таймер", "File watch" / "Файл".
  static QString triggerLabel(TriggerType type, AppLanguage language);
  // "(auto)" / "(авто)" after an option's name.
  static QString autoName(const QString& optionName, AppLanguage language);

  bool isEditing() const { return editingAgent_.has_value(); }
  const std::optional<PersistentAgentConfig>& editingAgent() const { return editingAgent_; }

  // A tapped card: chooses the option, names the agent after it while the
  // name is empty or an option's name, and keeps the model text.
  void selectOption(const AgentOption& option, const QList<AgentOption>& options, AppLanguage language);
  // A name and an instruction that are not blank once spaces and tabs are
  // trimmed, and a chosen option.
  bool isValid() const;
  // Fills the form from the agent being edited; nothing in create mode.
  void prefill();
  // The configuration the confirm button saves. `newID` and `now` are used
  // in create mode only. Editing keeps what the form cannot show: the
  // agent's tools, its triggers after the first, and a first trigger that
  // waits for another agent while the picker stays as it was prefilled.
  PersistentAgentConfig savedConfig(const QUuid& newID, const QDateTime& now) const;

  // The form's state.
  QString name;
  QString role;
  AgentBackendType backendType = AgentBackendType::cli;
  std::optional<QUuid> selectedApiConfigID;
  QString modelID;
  std::optional<QString> selectedCLIAgentID;
  int maxIterations = 25;
  bool memoryEnabled = true;
  TriggerType triggerType = TriggerType::manual;
  int cronInterval = 5;  // minutes
  QString watchFilePath;
  QStringList selectedTools;  // saved as the agent's tools; no control edits them
  QString selectedAgentOption;  // the chosen option's id; empty while none is chosen

 private:
  AgentTrigger savedTrigger() const;

  std::optional<PersistentAgentConfig> editingAgent_;
  TriggerType prefilledTriggerType_ = TriggerType::manual;
};

}  // namespace korvantis
