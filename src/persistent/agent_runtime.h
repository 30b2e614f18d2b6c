#pragma once
// The live counterpart of one persistent agent: runs it on its API model
// through the agentic loop or on its command-line agent as a child process,
// keeps its run state and memory, writes each run's outcome into its memory
// file and reports every state change. Lives on the main thread.
//
// Every run holds a cancel token of its own, which stop() cancels: the loop
// then ends as cancelled and a child process is stopped; the end of a
// cancelled run leaves the state as the stop left it. Once removed, the
// runtime writes no memory and reports nothing more.
#include "agents/agent_command_service.h"
#include "base/cancel_token.h"
#include "model/local_agent.h"
#include "persistent/agent_memory_store.h"
#include "persistent/agentic_loop.h"
#include "persistent/persistent_agent_records.h"

#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>

namespace korvantis {

// (agent id, new state, action text or none); called on the main thread.
using AgentStateCallback = std::function<void(QUuid, PersistentAgentState, std::optional<QString>)>;
// One non-empty piece of a CLI agent's standard output, on the main thread.
using AgentOutputCallback = std::function<void(const QString&)>;

class AgentRuntime : public QObject, public std::enable_shared_from_this<AgentRuntime> {
  Q_OBJECT
 public:
  static constexpr int kApiMemoryLines = 20;
  static constexpr int kCliMemoryLines = 10;
  static constexpr int kMemoryContentLimit = 500;
  static constexpr int kLastResultLimit = 200;
  static constexpr double kCliTimeoutSeconds = 600;

  AgentRuntime(PersistentAgentConfig config, std::shared_ptr<const AgenticLoop> loop,
               AgentCommandService* cliService, std::shared_ptr<AgentMemoryStore> memoryStore,
               AgentStateCallback onStateChanged);
  ~AgentRuntime() override;

  QUuid id() const { return id_; }
  const PersistentAgentConfig& config() const { return config_; }
  PersistentAgentState state() const { return state_; }
  // Sets the state without reporting it.
  void setState(PersistentAgentState state) { state_ = state; }
  const std::optional<QDateTime>& lastRunAt() const { return lastRunAt_; }
  const std::optional<QString>& lastResult() const { return lastResult_; }
  qint64 runCount() const { return runCount_; }
  const QList<AgentMemoryEntry>& memory() const { return memory_; }
  // Taken whole (each run's append then keeps the newest 100).
  void setMemory(QList<AgentMemoryEntry> entries);
  const QList<ToolCallRecord>& lastToolLog() const { return lastToolLog_; }
  bool hasLoop() const { return static_cast<bool>(loop_); }
  bool hasCliService() const { return cliService_ != nullptr; }

  // The configuration, loop and CLI service of the runs that start from now
  // on; runs under way keep theirs.
  void reconfigure(PersistentAgentConfig config, std::shared_ptr<const AgenticLoop> loop,
                   AgentCommandService* cliService);

  // Idle → working in one step (reported with `action`); false in any other
  // state, and nothing changes.
  bool tryBeginRun(const std::optional<QString>& action = std::nullopt);
  // Sets the state and reports it with the action.
  void changeState(PersistentAgentState state, const std::optional<QString>& action = std::nullopt);

  // A run on the API model, without and with loop events.
  QCoro::Task<AgenticLoopResult> run(QString reason, QString task, ApiAgentConfig apiConfig);
  QCoro::Task<AgenticLoopResult> runTask(QString reason, QString task, ApiAgentConfig apiConfig,
                                         AgenticLoop::EventCallback onEvent);
  // A run of the command-line agent.
  QCoro::Task<AgenticLoopResult> runCLI(QString reason, QString task, LocalAgent agent,
                                        AgentOutputCallback onOutput);
  // Adds the outcome to the memory (when enabled) and to the last-run fields.
  QCoro::Task<> recordResult(QString reason, QString text);

  // Cancels every run under way, sets stopped and reports it.
  void stop();
  // Silences the runtime for good: no more memory writes and reports.
  void markRemoved();
  bool isRemoved() const { return removed_; }

  int activeRunCount() const { return int(runs_.size()); }
  // Returns when no run is under way.
  QCoro::Task<> waitForRuns();

  static QString timeoutText();
  static QString cancelledText();
  static QString failedToStartText(const QString& agentName);
  static QString noLoopText();
  static QString noCliServiceText();
  static QString defaultModelID() { return QStringLiteral("claude-sonnet-4-20250514"); }

 Q_SIGNALS:
  void runsEnded();

 private:
  QCoro::Task<AgenticLoopResult> runApi(QString reason, QString task, ApiAgentConfig apiConfig,
                                        AgenticLoop::EventCallback onEvent, bool streaming);
  CancelToken beginRun();
  void endRun(const CancelToken& token);
  // The state after a finished run: idle or error, reported with the last
  // result; a cancelled run changes nothing.
  void settle(const CancelToken& token, bool success);
  void report(PersistentAgentState state, const std::optional<QString>& action);

  QUuid id_;
  PersistentAgentConfig config_;
  PersistentAgentState state_ = PersistentAgentState::idle;
  std::optional<QDateTime> lastRunAt_;
  std::optional<QString> lastResult_;
  qint64 runCount_ = 0;
  QList<AgentMemoryEntry> memory_;
  QList<ToolCallRecord> lastToolLog_;
  std::shared_ptr<const AgenticLoop> loop_;
  AgentCommandService* cliService_;
  std::shared_ptr<AgentMemoryStore> memoryStore_;
  AgentStateCallback onStateChanged_;
  QList<CancelToken> runs_;
  bool removed_ = false;
};

}  // namespace korvantis
