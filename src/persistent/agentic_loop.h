#pragma once
// The tool-using loop of an API persistent agent: it sends the conversation
// and the offered tools to the model, runs the tool calls the model asks for,
// sends their results back and repeats until the model answers without a
// tool call, the iteration limit is used up, the run is cancelled or a
// request fails. Runs on the main thread; one loop object serves any number
// of runs, also at once.
#include "agents/api_agent_command_service.h"
#include "agents/api_agent_config.h"
#include "agents/mcp_records.h"
#include "agents/mcp_tool_router.h"
#include "base/cancel_token.h"
#include "base/clock.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <variant>

namespace korvantis {

enum class AgenticLoopStopReason { completed, maxIterations, cancelled, error };
QString agenticLoopStopReasonRawValue(AgenticLoopStopReason reason);

struct ToolCallRecord {
  MCPToolCall call;
  MCPToolResult result;
  bool operator==(const ToolCallRecord&) const = default;
};

struct AgenticLoopResult {
  QString finalText;
  QList<ToolCallRecord> toolCallLog;
  qint64 iterations = 0;
  bool success = false;
  AgenticLoopStopReason stopReason = AgenticLoopStopReason::completed;
  bool operator==(const AgenticLoopResult&) const = default;
};

// One step of a running loop, reported in order.
struct LoopEvent {
  struct TextChunk {
    QString text;
  };
  struct ToolCallStarted {
    MCPToolCall call;
  };
  struct ToolCallCompleted {
    MCPToolCall call;
    MCPToolResult result;
  };
  struct IterationCompleted {
    qint64 iteration = 0;
    qint64 maxIterations = 0;
  };
  // Only when the run completes.
  struct Finished {
    AgenticLoopResult result;
  };
  std::variant<TextChunk, ToolCallStarted, ToolCallCompleted, IterationCompleted, Finished> value;
};

class AgenticLoop {
 public:
  // How long one tool call may take, as long as a command-line agent's run.
  static constexpr qint64 kToolCallTimeoutMs = 600'000;

  struct Config {
    // The most model requests in one run; a limit below 1 is taken as 1.
    qint64 maxIterations = 25;
    // The tools offered to the model; empty offers every registered tool.
    QStringList allowedTools;
    // A tool call still going after this long is cancelled (a command is
    // stopped with the commands it started) and the model gets a failed
    // result saying so; the run goes on.
    qint64 toolCallTimeoutMs = kToolCallTimeoutMs;
    // The clock of that time-out; the real clock when absent.
    Clock* clock = nullptr;
  };
  // The refusal for a tool call that may not run (its result's output), or
  // none. Asked before every call the loop would run.
  using ToolGate = std::function<std::optional<QString>(const MCPToolCall&)>;
  using EventCallback = std::function<void(const LoopEvent&)>;

  // Service and router must outlive every run.
  AgenticLoop(const ApiAgentCommandService& apiService, const MCPToolRouter& toolRouter, Config config,
              ToolGate gate = {});

  const Config& config() const { return config_; }

  QCoro::Task<AgenticLoopResult> run(QString task, ApiAgentConfig apiConfig, QString model,
                                     QString systemPrompt, QStringList memoryLines,
                                     CancelToken cancel = CancelToken()) const;
  QCoro::Task<AgenticLoopResult> runStreaming(QString task, ApiAgentConfig apiConfig, QString model,
                                              QString systemPrompt, QStringList memoryLines,
                                              EventCallback onEvent,
                                              CancelToken cancel = CancelToken()) const;

  // The tool schemas offered for the provider: the router's, narrowed to
  // the allowed tools; none for providers without tool use.
  QList<QJsonObject> offeredTools(ApiProvider provider) const;

  // The model's turn as the provider takes it back; the calls' ids carry the
  // iteration, so they are unique within a run.
  static QJsonObject makeAssistantMessage(const QString& text, const QList<MCPToolCall>& calls,
                                          ApiProvider provider, qint64 iteration);
  // One tool result, paired with call `index` of that iteration's reply.
  static QJsonObject makeToolResultMessage(const QString& toolName, const QString& output,
                                           ApiProvider provider, qint64 index, qint64 iteration);
  // "call_<iteration>_<index>_<name>" (OpenAI, OpenRouter) or
  // "tool_<iteration>_<index>_<name>" (Anthropic).
  static QString toolCallID(ApiProvider provider, qint64 iteration, qint64 index, const QString& name);

  static QString notAllowedOutput(const QString& toolName) {
    return QStringLiteral("Tool not allowed: ") + toolName;
  }
  static QString timedOutOutput(qint64 timeoutMs) {
    return QStringLiteral("Tool call timed out after ") + QString::number(double(timeoutMs) / 1000.0) +
           QStringLiteral(" seconds and was stopped");
  }

 private:
  QCoro::Task<AgenticLoopResult> loop(QString task, ApiAgentConfig apiConfig, QString model,
                                      QString systemPrompt, QStringList memoryLines,
                                      EventCallback onEvent, CancelToken cancel) const;
  // One call through the router, cancelled with the run or at the time-out,
  // whichever comes first; a call that does not end when cancelled is left
  // to end on its own.
  QCoro::Task<MCPToolResult> callTool(MCPToolCall call, CancelToken runCancel) const;

  const ApiAgentCommandService* apiService_;
  const MCPToolRouter* toolRouter_;
  Config config_;
  ToolGate gate_;
};

}  // namespace korvantis
