#pragma once
// The tool server through which an agent reads, writes, lists and finds files.
// Relative paths are taken inside the working folder; absolute paths are used
// as they stand.
#include "agents/mcp_server.h"

namespace korvantis {

class BuiltinFileSystemServer : public MCPServer {
 public:
  explicit BuiltinFileSystemServer(QString workingDirectory);

  const QString& workingDirectory() const { return workingDirectory_; }

  QList<MCPTool> tools() const override;
  QCoro::Task<MCPToolResult> call(QString tool, MCPArguments arguments,
                                  CancelToken cancel = CancelToken()) const override;

  // The synchronous work behind call(). A cancelled token stops a long read
  // or search, which then fails.
  MCPToolResult run(const QString& tool, const MCPArguments& arguments,
                    const CancelToken& cancel = CancelToken()) const;

  // "/..." as it stands; anything else (the empty path too) inside the working folder.
  QString resolve(const QString& path) const;

  static constexpr int kReadLimit = 12000;
  static constexpr qint64 kReadPiece = 64 * 1024;
  static constexpr int kListLimit = 100;
  static constexpr int kSearchLimit = 50;

 private:
  MCPToolResult readFile(const QString& path, const CancelToken& cancel) const;
  MCPToolResult writeFile(const QString& path, const QString& content) const;
  MCPToolResult listDirectory(const QString& folder) const;
  MCPToolResult searchFiles(const QString& pattern, const QString& root, const CancelToken& cancel) const;

  QString workingDirectory_;
};

}  // namespace korvantis
