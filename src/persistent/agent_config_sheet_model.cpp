/*
 * Turns agents into choosable options and carries one agent's settings between its stored
 * configuration and the plain fields of a form. prefill copies the edited agent into the fields,
 * selectOption ties them to a chosen option, and savedConfig builds a configuration from them
 * again. agentOptions and prefill must form option ids in the same way, or the edited agent would
 * match no option. The constructor only stores the edited agent, so prefill has to run before the
 * user edits and before savedConfig; otherwise saving would put field defaults over the agent's
 * settings.
 */
#include "agent_config_sheet_model.h"

#include "agents/agent_view_model.h"
#include "artifacts/theme.h"
#include "base/ids.h"
#include "base/text.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace korvantis {

namespace {

const QString kCliPrefix = QStringLiteral("cli:");
const QString kApiPrefix = QStringLiteral("api:");
// Both prefixes have four characters, so one length cuts either off in selectOption: "cli:abc"
// leaves "abc".
constexpr qsizetype kPrefixLength = 4;

// A whole count that fits the form's integer fields.
int clampedToInt(double value) {
  // Casting NaN or a double outside the range of int is undefined behaviour, so these cases are
  // settled before the cast below.
  if (std::isnan(value)) return 0;
  if (value >= double(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
  if (value <= double(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
  return int(value);  // towards zero
}

}  // namespace

AgentConfigSheetModel::AgentConfigSheetModel(std::optional<PersistentAgentConfig> editingAgent)
    : editingAgent_(std::move(editingAgent)) {}

QList<AgentConfigSheetModel::AgentOption> AgentConfigSheetModel::agentOptions(const AgentViewModel& agents) {
  QList<AgentOption> options;
  for (const LocalAgent& agent : agents.localAgents()) {
    // An agent without a status entry counts as not installed; the end check has to come before
    // the entry is read.
    const auto status = agents.statuses().constFind(agent.id);
    options.append({kCliPrefix + agent.id, agent.name, agent.icon, AgentBackendType::cli, agentColor(agent),
                    status != agents.statuses().constEnd() && status->isInstalled});
  }
  for (const ApiAgentConfig& config : agents.apiAgents()) {
    if (!config.isEnabled) continue;
    options.append({kApiPrefix + uuidText(config.id), config.displayName(), QStringLiteral("cloud.fill"),
                    AgentBackendType::api, Theme::indigo(), true});
  }
  return options;
}

QList<AgentConfigSheetModel::TriggerType> AgentConfigSheetModel::allTriggerTypes() {
  return {TriggerType::manual, TriggerType::cron, TriggerType::fileChanged};
}

QString AgentConfigSheetModel::triggerLabel(TriggerType type, AppLanguage language) {
  switch (type) {
    case TriggerType::manual: return bilingual(language, QStringLiteral("Manual"), QStringLiteral("Ручной"));
    case TriggerType::cron: return bilingual(language, QStringLiteral("Timer"), QStringLiteral("Таймер"));
    case TriggerType::fileChanged: return bilingual(language, QStringLiteral("File watch"), QStringLiteral("Файл"));
  }
  return QString();
}

QString AgentConfigSheetModel::autoName(const QString& optionName, AppLanguage language) {
  return optionName + QLatin1Char(' ') + bilingual(language, QStringLiteral("(auto)"), QStringLiteral("(авто)"));
}

void AgentConfigSheetModel::selectOption(const AgentOption& option, const QList<AgentOption>& options,
                                         AppLanguage language) {
  selectedAgentOption = option.id;
  backendType = option.type;
  // An empty name or one equal to an option's name is replaced, while other typed text, such as
  // "Night build", survives the choice.
  const bool nameIsAnOption =
      std::any_of(options.cbegin(), options.cend(), [this](const AgentOption& o) { return o.name == name; });
  if (name.isEmpty() || nameIsAnOption) name = autoName(option.name, language);
  const QString rest = option.id.mid(kPrefixLength);
  if (option.type == AgentBackendType::cli) {
    // Setting one id clears the other, so a choice never leaves the ids of both backends filled.
    selectedCLIAgentID = rest;
    selectedApiConfigID.reset();
  } else {
    selectedApiConfigID = parseUuid(rest);
    selectedCLIAgentID.reset();
  }
}

bool AgentConfigSheetModel::isValid() const {
  // savedConfig trims name and role in the same way, so a form that passes here cannot save either
  // of them blank.
  return !trimmedSpacesAndTabs(name).isEmpty() && !trimmedSpacesAndTabs(role).isEmpty() &&
         !selectedAgentOption.isEmpty();
}

void AgentConfigSheetModel::prefill() {
  if (!editingAgent_) return;
  const PersistentAgentConfig& agent = *editingAgent_;
  name = agent.name;
  role = agent.role;
  backendType = agent.backendType;
  selectedApiConfigID = agent.apiConfigID;
  // A missing model becomes empty text, and savedConfig turns empty text back into a missing
  // model.
  modelID = agent.modelID.value_or(QString());
  selectedCLIAgentID = agent.cliAgentID;
  maxIterations = clampedToInt(double(agent.maxIterationsPerRun));
  memoryEnabled = agent.memoryEnabled;
  if (agent.backendType == AgentBackendType::cli && agent.cliAgentID)
    selectedAgentOption = kCliPrefix + *agent.cliAgentID;
  else if (agent.apiConfigID)
    selectedAgentOption = kApiPrefix + uuidText(*agent.apiConfigID);
  if (!agent.triggers.isEmpty()) {
    const AgentTrigger& first = agent.triggers.first();
    if (const AgentTrigger::Cron* cron = first.asCron()) {
      triggerType = TriggerType::cron;
      // Seconds become whole minutes, cut towards zero: 90 seconds show as 1 and 30 seconds as 0,
      // which savedTrigger raises to one minute.
      cronInterval = clampedToInt(cron->intervalSeconds / 60.0);
    } else if (const AgentTrigger::FileChanged* file = first.asFileChanged()) {
      triggerType = TriggerType::fileChanged;
      watchFilePath = file->path;
    } else {
      // A trigger that waits for another agent also lands here, because the picker has no entry
      // for it.
      triggerType = TriggerType::manual;
    }
  }
  // Taken after the trigger is read, so that savedConfig can tell whether the picker still stands
  // where prefill left it.
  prefilledTriggerType_ = triggerType;
  // No control shows the tools: they stay as the agent has them.
  selectedTools = agent.allowedTools;
}

AgentTrigger AgentConfigSheetModel::savedTrigger() const {
  switch (triggerType) {
    case TriggerType::manual: break;
    case TriggerType::fileChanged: return AgentTrigger::fileChanged(watchFilePath);
    case TriggerType::cron: {
      // Below one minute the timer runs every minute; the label names the
      // interval as it was typed.
      return AgentTrigger::cron(std::max(cronInterval, 1) * 60.0,
                                QString::number(cronInterval) + QStringLiteral(" min"));
    }
  }
  return AgentTrigger::manual();
}

PersistentAgentConfig AgentConfigSheetModel::savedConfig(const QUuid& newID, const QDateTime& now) const {
  // Starts from a default configuration even when editing, so a field added to
  // PersistentAgentConfig must also be copied here or an edit resets it.
  PersistentAgentConfig config;
  config.id = editingAgent_ ? editingAgent_->id : newID;
  config.name = trimmedSpacesAndTabs(name);
  config.role = trimmedSpacesAndTabs(role);
  config.backendType = backendType;
  // Only the chosen backend's fields are saved: model text left in the form is dropped when a
  // command-line agent is chosen.
  const bool api = backendType == AgentBackendType::api;
  if (api) config.apiConfigID = selectedApiConfigID;
  if (api && !modelID.isEmpty()) config.modelID = modelID;
  if (!api) config.cliAgentID = selectedCLIAgentID;
  config.allowedTools = selectedTools;
  AgentTrigger first = savedTrigger();
  if (editingAgent_ && !editingAgent_->triggers.isEmpty()) {
    const AgentTrigger& original = editingAgent_->triggers.first();
    // The types are compared, not the user's steps, so switching to the timer and back to manual
    // still keeps the original trigger.
    if (original.asAgentCompleted() && triggerType == prefilledTriggerType_) first = original;
  }
  config.triggers = {first};
  // Triggers A, B, C are saved as the new first one, then B and C; with a single trigger mid(1) is
  // empty and adds nothing.
  if (editingAgent_) config.triggers += editingAgent_->triggers.mid(1);
  config.maxIterationsPerRun = maxIterations;
  config.memoryEnabled = memoryEnabled;
  config.isEnabled = true;
  config.createdAt = editingAgent_ ? editingAgent_->createdAt : now;
  return config;
}

}  // namespace korvantis
