#pragma once
// The tool server that generates a picture with the OpenAI image API
// ("dall-e-3"), downloads it and saves it in the attachments folder.
#include "agents/mcp_server.h"

#include <QStringList>
#include <QUrl>

namespace korvantis {

class BuiltinImageGenServer : public MCPServer {
 public:
  // `apiBase` is the OpenAI API host ("https://api.openai.com" unless set otherwise).
  explicit BuiltinImageGenServer(QString apiKey, QUrl apiBase = defaultApiBase());

  QList<MCPTool> tools() const override;
  QCoro::Task<MCPToolResult> call(QString tool, MCPArguments arguments,
                                  CancelToken cancel = CancelToken()) const override;

  static const QStringList& allowedImageSizes();
  // The settings value "providerHosts/openai" when set, else the public host.
  static QUrl defaultApiBase();

 private:
  QString apiKey_;
  QUrl apiBase_;
};

}  // namespace korvantis
