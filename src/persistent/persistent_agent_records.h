#pragma once
// The value records of the persistent agents: an agent's configuration, the
// triggers that wake it, its run state and its memory entries, with the JSON
// form of the configuration file and the memory files (compact, dates as
// seconds since 2001-01-01T00:00:00Z, UUIDs in upper case).
#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <optional>
#include <variant>

namespace korvantis {

enum class AgentBackendType { api, cli };
QString agentBackendTypeRawValue(AgentBackendType type);
std::optional<AgentBackendType> agentBackendTypeFromRawValue(const QString& text);

enum class PersistentAgentState { idle, working, stopped, error };
QString persistentAgentStateRawValue(PersistentAgentState state);
std::optional<PersistentAgentState> persistentAgentStateFromRawValue(const QString& text);

enum class MemoryEntryType { taskResult, observation, toolOutput };
QString memoryEntryTypeRawValue(MemoryEntryType type);
std::optional<MemoryEntryType> memoryEntryTypeFromRawValue(const QString& text);

// What wakes a persistent agent.
struct AgentTrigger {
  struct Cron {
    double intervalSeconds = 0;
    QString label;
    bool operator==(const Cron&) const = default;
  };
  struct FileChanged {
    QString path;
    bool operator==(const FileChanged&) const = default;
  };
  struct AgentCompleted {
    QUuid agentID;
    bool operator==(const AgentCompleted&) const = default;
  };
  struct Manual {
    bool operator==(const Manual&) const = default;
  };

  std::variant<Cron, FileChanged, AgentCompleted, Manual> value = Manual{};

  static AgentTrigger cron(double intervalSeconds, QString label) {
    return {Cron{intervalSeconds, std::move(label)}};
  }
  static AgentTrigger fileChanged(QString path) { return {FileChanged{std::move(path)}}; }
  static AgentTrigger agentCompleted(QUuid agentID) { return {AgentCompleted{agentID}}; }
  static AgentTrigger manual() { return {Manual{}}; }

  const Cron* asCron() const { return std::get_if<Cron>(&value); }
  const FileChanged* asFileChanged() const { return std::get_if<FileChanged>(&value); }
  const AgentCompleted* asAgentCompleted() const { return std::get_if<AgentCompleted>(&value); }
  bool isManual() const { return std::holds_alternative<Manual>(value); }

  // The label; "File: " + path; "Agent completed"; "Manual".
  QString displayName() const;

  bool operator==(const AgentTrigger&) const = default;

  // {"<case>": {…}}; absent for a timer whose interval is not finite.
  std::optional<QJsonObject> toJson() const;
  // Exactly one of the four case keys must be present (others are ignored).
  static std::optional<AgentTrigger> fromJson(const QJsonObject& object, QString* error = nullptr);
};

// The text of a decoding failure of a trigger object with none or several
// case keys.
inline constexpr auto kInvalidTriggerKeysMessage = "Invalid number of keys found, expected one.";

struct PersistentAgentConfig {
  QUuid id;
  QString name;
  QString role;
  AgentBackendType backendType = AgentBackendType::api;
  std::optional<QUuid> apiConfigID;
  std::optional<QString> modelID;
  std::optional<QString> cliAgentID;
  QStringList allowedTools;
  QList<AgentTrigger> triggers;
  qint64 maxIterationsPerRun = 25;
  bool memoryEnabled = true;
  bool isEnabled = true;
  QDateTime createdAt;

  bool operator==(const PersistentAgentConfig&) const = default;

  // Every key is written except the three optional ones when absent; absent
  // for a configuration holding a timer whose interval is not finite.
  std::optional<QJsonObject> toJson() const;
  // Strict: every key but the three optional ones is required, and a null
  // optional key reads as absent.
  static std::optional<PersistentAgentConfig> fromJson(const QJsonObject& object,
                                                       QString* error = nullptr);
};

struct AgentMemoryEntry {
  QUuid id;
  QDateTime timestamp;
  MemoryEntryType type = MemoryEntryType::taskResult;
  QString content;

  QJsonObject toJson() const;
  static std::optional<AgentMemoryEntry> fromJson(const QJsonObject& object,
                                                  QString* error = nullptr);
};

// The files' forms: one compact JSON array of records. Encoding is absent when
// a record cannot be written; decoding is absent when anything fails to read.
std::optional<QByteArray> encodePersistentAgents(const QList<PersistentAgentConfig>& agents);
std::optional<QList<PersistentAgentConfig>> decodePersistentAgents(const QByteArray& bytes,
                                                                   QString* error = nullptr);
QByteArray encodeMemoryEntries(const QList<AgentMemoryEntry>& entries);
std::optional<QList<AgentMemoryEntry>> decodeMemoryEntries(const QByteArray& bytes,
                                                           QString* error = nullptr);

}  // namespace korvantis
