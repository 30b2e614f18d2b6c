#pragma once
// The tool server that generates a picture with the OpenAI image API
// ("dall-e-3"), downloads it and saves it in the attachments folder.
#include "agents/mcp_server.h"

#include <QStringList>

namespace korvantis {

class BuiltinImageGenServer : public MCPServer {
 public:
  // Requests go to the OpenAI host of the provider-hosts settings.
  explicit BuiltinImageGenServer(QString apiKey);

  QList<MCPTool> tools() const override;
  QCoro::Task<MCPToolResult> call(QString tool, MCPArguments arguments,
                                  CancelToken cancel = CancelToken()) const override;

  static const QStringList& allowedImageSizes();

 private:
  QString apiKey_;
};

}  // namespace korvantis
