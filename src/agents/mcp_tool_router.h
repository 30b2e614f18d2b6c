#pragma once
// The single registry of built-in tools: maps each tool name to the server
// that implements it, routes calls, and exports the tools as the provider
// schemas of native tool calling.
#include "agents/mcp_server.h"

#include <QHash>
#include <QJsonObject>
#include <QMutex>
#include <QStringList>
#include <memory>

namespace korvantis {

class MCPToolRouter {
 public:
  // Adds every tool of the server; a name that is already registered now
  // leads to this server (the later registration wins).
  void registerServer(std::shared_ptr<const MCPServer> server);

  // One tool per registered name, in the order the names were first registered.
  QList<MCPTool> allTools() const;

  // Finds the server under the lock and awaits its call outside it. An
  // unregistered name gives "Unknown tool: <name>".
  QCoro::Task<MCPToolResult> callTool(MCPToolCall call, CancelToken cancel = CancelToken()) const;

  QList<QJsonObject> anthropicToolSchemas() const;
  QList<QJsonObject> openAIToolSchemas() const;

  // The "input_schema"/"parameters" object of one tool.
  static QJsonObject parameterSchema(const MCPTool& tool);

 private:
  mutable QMutex lock_;
  QStringList order_;
  QHash<QString, std::shared_ptr<const MCPServer>> servers_;
};

}  // namespace korvantis
