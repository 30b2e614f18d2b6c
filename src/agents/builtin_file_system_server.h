#pragma once
// The tool server through which an agent reads, writes, lists and finds files.
// Relative paths are taken inside the working folder; absolute paths are used
// as they stand. Confined to an allowed folder (for agents that run with
// nobody watching), every path is followed beneath that folder on file
// descriptors (ConfinedFolder): links and ".." are followed while they stay
// inside, a path that leads out is refused, and the tool works on what was
// opened on the way, so that a folder swapped for a link in the meantime
// cannot lead it out.
#include "agents/mcp_server.h"

#include <functional>
#include <optional>

namespace korvantis {

class BuiltinFileSystemServer : public MCPServer {
 public:
  explicit BuiltinFileSystemServer(QString workingDirectory,
                                   std::optional<QString> allowedDirectory = std::nullopt);

  const QString& workingDirectory() const { return workingDirectory_; }
  const std::optional<QString>& allowedDirectory() const { return allowedDirectory_; }

  QList<MCPTool> tools() const override;
  QCoro::Task<MCPToolResult> call(QString tool, MCPArguments arguments,
                                  CancelToken cancel = CancelToken()) const override;

  // The synchronous work behind call(). A cancelled token stops a long read
  // or search, which then fails.
  MCPToolResult run(const QString& tool, const MCPArguments& arguments,
                    const CancelToken& cancel = CancelToken()) const;

  // Run on the worker thread before the work of each call(); none is set in
  // the program. Tests hold the work back with it while the caller goes on.
  static void setWorkGate(std::function<void()> gate);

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
  std::optional<QString> allowedDirectory_;
};

}  // namespace korvantis
