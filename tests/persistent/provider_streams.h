#pragma once
// Scripted model replies as the providers stream them: text, and tool calls
// with their arguments, for Anthropic and for OpenAI-style chat completions.
#include "agents/api_provider.h"
#include "support/scripted_http_server.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QPair>

namespace korvantis::test {

// One tool call: the tool's name and its arguments.
using ScriptedCall = QPair<QString, QJsonObject>;

inline QByteArray sseEvent(const QJsonObject& event) {
  return "data: " + QJsonDocument(event).toJson(QJsonDocument::Compact) + "\n\n";
}

// A whole reply; the stop reason is "tool_use" when there are calls, else "end_turn".
inline QList<QByteArray> replyEvents(ApiProvider provider, const QString& text, const QList<ScriptedCall>& calls = {}) {
  QList<QByteArray> events;
  if (provider == ApiProvider::anthropic) {
    events << sseEvent({{"type", "message_start"}, {"message", QJsonObject()}});
    if (!text.isEmpty()) {
      events << sseEvent({{"type", "content_block_start"}, {"content_block", QJsonObject{{"type", "text"}}}});
      events << sseEvent({{"type", "content_block_delta"}, {"delta", QJsonObject{{"type", "text_delta"}, {"text", text}}}});
      events << sseEvent({{"type", "content_block_stop"}});
    }
    for (const ScriptedCall& call : calls) {
      events << sseEvent({{"type", "content_block_start"},
                          {"content_block", QJsonObject{{"type", "tool_use"}, {"id", "x"}, {"name", call.first}}}});
      const QString input = QString::fromUtf8(QJsonDocument(call.second).toJson(QJsonDocument::Compact));
      events << sseEvent({{"type", "content_block_delta"},
                          {"delta", QJsonObject{{"type", "input_json_delta"}, {"partial_json", input}}}});
      events << sseEvent({{"type", "content_block_stop"}});
    }
    const QString stop = calls.isEmpty() ? "end_turn" : "tool_use";
    events << sseEvent({{"type", "message_delta"}, {"delta", QJsonObject{{"stop_reason", stop}}}});
    events << sseEvent({{"type", "message_stop"}});
    return events;
  }
  const auto choice = [](const QJsonObject& delta, const QJsonValue& finish = QJsonValue()) {
    QJsonObject c{{"delta", delta}};
    if (!finish.isUndefined() && !finish.isNull()) c.insert("finish_reason", finish);
    return sseEvent({{"choices", QJsonArray{c}}});
  };
  if (!text.isEmpty()) events << choice({{"content", text}});
  for (qsizetype i = 0; i < calls.size(); ++i) {
    const QString arguments = QString::fromUtf8(QJsonDocument(calls[i].second).toJson(QJsonDocument::Compact));
    const QJsonObject function{{"name", calls[i].first}, {"arguments", arguments}};
    events << choice({{"tool_calls", QJsonArray{QJsonObject{{"index", int(i)}, {"id", "x"}, {"function", function}}}}});
  }
  events << choice(QJsonObject(), calls.isEmpty() ? "stop" : "tool_calls");
  events << "data: [DONE]\n\n";
  return events;
}

// Sent with its length on a connection that stays open: a close-delimited
// stream would let the next request meet a closing connection and be sent
// (and recorded) twice.
inline ScriptedResponse reply(ApiProvider provider, const QString& text, const QList<ScriptedCall>& calls = {}) {
  ScriptedResponse response = ScriptedResponse::eventStream(replyEvents(provider, text, calls));
  response.contentLength = true;
  return response;
}

inline QString requestPath(ApiProvider provider) {
  return provider == ApiProvider::anthropic ? QStringLiteral("/v1/messages") : QStringLiteral("/v1/chat/completions");
}

inline QJsonObject requestBody(const RecordedRequest& request) { return QJsonDocument::fromJson(request.body).object(); }

}  // namespace korvantis::test
