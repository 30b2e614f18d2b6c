/*
 * Keeps a list of tool names in order of first registration beside a map from name to server, both
 * guarded by lock_. Registration updates the two together; listing and calling copy what they need
 * under the lock and go on without it. Both schema exports build on allTools(), so they show the
 * same tools in the same order.
 */
#include "mcp_tool_router.h"

#include <QJsonArray>
#include <QSet>

namespace korvantis {

// A null server is ignored, so the map holds no null pointers and allTools() can dereference what
// it finds. tools() runs here while the lock is held; a server whose tools() called back into this
// router would deadlock, as QMutex is not recursive by default.
void MCPToolRouter::registerServer(std::shared_ptr<const MCPServer> server) {
  if (!server) return;
  QMutexLocker locker(&lock_);
  for (const MCPTool& tool : server->tools()) {
    // The test must come before the insert, otherwise the name would always be found and never
    // enter order_. A name registered again keeps its old place and only changes its server.
    if (!servers_.contains(tool.name)) order_.append(tool.name);
    servers_.insert(tool.name, server);
  }
}

QList<MCPTool> MCPToolRouter::allTools() const {
  QStringList order;
  QHash<QString, std::shared_ptr<const MCPServer>> servers;
  {
    // The copied shared pointers keep the servers alive after the lock is released, even if a
    // registration replaces them meanwhile.
    QMutexLocker locker(&lock_);
    order = order_;
    servers = servers_;
  }
  QList<MCPTool> result;
  QSet<QString> emitted;
  for (const QString& name : order) {
    if (emitted.contains(name)) continue;
    emitted.insert(name);
    // Asks the server that owns the name now. If A offers x and y and B later registers y, the
    // list is x from A, then y from B.
    for (const MCPTool& tool : servers.value(name)->tools()) {
      if (tool.name == name) {
        result.append(tool);
        break;
      }
    }
  }
  return result;
}

QCoro::Task<MCPToolResult> MCPToolRouter::callTool(MCPToolCall call, CancelToken cancel) const {
  std::shared_ptr<const MCPServer> server;
  {
    // The lock ends with this block because a call may stay suspended for long, and a QMutex must
    // be unlocked by the thread that locked it. value() returns a null pointer for an unregistered
    // name and adds no entry.
    QMutexLocker locker(&lock_);
    server = servers_.value(call.tool);
  }
  if (!server) co_return MCPToolResult{call.tool, false, QStringLiteral("Unknown tool: ") + call.tool};
  // The local shared pointer keeps the server alive while its call runs.
  co_return co_await server->call(call.tool, call.arguments, cancel);
}

QJsonObject MCPToolRouter::parameterSchema(const MCPTool& tool) {
  QJsonObject properties;
  QJsonArray required;
  for (const MCPToolParam& p : tool.parameters) {
    // Types other than "integer" are declared as "string", "boolean" included; the tool receives
    // its arguments as text in either case.
    const QString type = p.type == QLatin1String("integer") ? QStringLiteral("integer")
                                                            : QStringLiteral("string");
    properties.insert(p.name, QJsonObject{{QStringLiteral("type"), type},
                                          {QStringLiteral("description"), p.description}});
    if (p.required) required.append(p.name);
  }
  QJsonObject schema{{QStringLiteral("type"), QStringLiteral("object")},
                     {QStringLiteral("properties"), properties}};
  // The key is left out when no parameter is required, so no empty list is sent.
  if (!required.isEmpty()) schema.insert(QStringLiteral("required"), required);
  return schema;
}

QList<QJsonObject> MCPToolRouter::anthropicToolSchemas() const {
  QList<QJsonObject> schemas;
  for (const MCPTool& tool : allTools()) {
    schemas.append(QJsonObject{{QStringLiteral("name"), tool.name},
                               {QStringLiteral("description"), tool.description},
                               {QStringLiteral("input_schema"), parameterSchema(tool)}});
  }
  return schemas;
}

// Differs from the Anthropic form only in the wrapping: the same schema object stands under
// "parameters", inside a "function" entry.
QList<QJsonObject> MCPToolRouter::openAIToolSchemas() const {
  QList<QJsonObject> schemas;
  for (const MCPTool& tool : allTools()) {
    const QJsonObject function{{QStringLiteral("name"), tool.name},
                               {QStringLiteral("description"), tool.description},
                               {QStringLiteral("parameters"), parameterSchema(tool)}};
    schemas.append(QJsonObject{{QStringLiteral("type"), QStringLiteral("function")},
                               {QStringLiteral("function"), function}});
  }
  return schemas;
}

}  // namespace korvantis
