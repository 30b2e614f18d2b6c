#pragma once
// One turn of a tool-using conversation with an API model: the request with
// the conversation and the tool schemas, streamed as server-sent events, and
// the answer assembled from them (text, tool calls, stop reason). Anthropic's
// Messages interface and the chat completions of OpenAI and OpenRouter.
#include "agents/api_agent_command_service.h"
#include "agents/api_agent_config.h"
#include "agents/api_error.h"
#include "agents/mcp_records.h"
#include "agents/provider_requests.h"
#include "base/cancel_token.h"
#include "base/clock.h"

#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QCoroTask>
#include <functional>
#include <optional>

namespace korvantis {

enum class ApiStopReason { endTurn, toolUse, maxTokens, stop };

// "end_turn", "tool_use", "max_tokens", "stop".
QString apiStopReasonRawValue(ApiStopReason reason);

struct ApiToolResponse {
  QString text;
  QList<MCPToolCall> toolCalls;
  bool success = false;
  ApiStopReason stopReason = ApiStopReason::endTurn;
  friend bool operator==(const ApiToolResponse&, const ApiToolResponse&) = default;
};

using ApiTextCallback = std::function<void(const QString& fragment)>;

// Builds the request for the configuration's provider and streams the answer
// through the service's shared session (and on its clock).
// An empty token and the providers without tool use (Gemini, unknown) give a
// refusal response at once, without sending. Fails with the stream's error:
// transport, HTTP status ("ApiAgent"), an error event of the provider, a
// body that ends before the provider's end of answer (incomplete answer:
// no partial tool call is returned), or cancellation (the partial answer is
// dropped).
// The service must outlive the call.
QCoro::Task<ApiResult<ApiToolResponse>> sendToolRequest(
    const ApiAgentCommandService& service, QList<QJsonObject> messages, ApiAgentConfig config,
    QString model, std::optional<QString> systemPrompt, QList<QJsonObject> tools,
    ApiTextCallback onText = {}, CancelToken cancel = CancelToken());

// The request bodies, for the providers served (token already trimmed).
ProviderRequest buildAnthropicToolRequest(const QString& token, const QString& model,
                                          const QList<QJsonObject>& messages,
                                          const std::optional<QString>& systemPrompt,
                                          const QList<QJsonObject>& tools);
ProviderRequest buildChatCompletionsToolRequest(const QString& token, ApiProvider provider,
                                                const QString& model, const QList<QJsonObject>& messages,
                                                const std::optional<QString>& systemPrompt,
                                                const QList<QJsonObject>& tools);

// Sends a built request and reads its event stream into a response; `secret`
// is kept out of error descriptions.
QCoro::Task<ApiResult<ApiToolResponse>> streamToolResponse(
    QPointer<QNetworkAccessManager> manager, ProviderRequest request, ApiProvider provider,
    ApiTextCallback onText, CancelToken cancel, Clock* clock, QString secret);

}  // namespace korvantis
