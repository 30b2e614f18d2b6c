#pragma once
// The interface of a built-in tool server. A server holds only its
// configuration; it may be shared and called from several operations at once.
// call() never fails with an error: every failure is a result with success
// false and an explanatory output.
#include "agents/mcp_records.h"
#include "base/cancel_token.h"

#include <QCoroTask>

namespace korvantis {

class MCPServer {
 public:
  virtual ~MCPServer() = default;

  // The server's tools, the same list on every request.
  virtual QList<MCPTool> tools() const = 0;

  // Runs one tool. Cancelling `cancel` stops the work where the server can
  // stop it (the shell server stops its child).
  virtual QCoro::Task<MCPToolResult> call(QString tool, MCPArguments arguments,
                                          CancelToken cancel = CancelToken()) const = 0;
};

}  // namespace korvantis
