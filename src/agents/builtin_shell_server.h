#pragma once
// The tool server that runs one shell command line ("/bin/zsh -lc <line>") in a
// working folder and hands its output back as text, behind a filter of
// dangerous command patterns and, when confined, an allowed folder. The git
// tools and the git panel run git through execute().
#include "agents/mcp_server.h"

#include <optional>

namespace korvantis {

struct ShellRunOutput {
  QString standardOutput;
  QString standardError;
  int exitCode = 0;
  // Set when the shell could not be started (the other fields are then empty).
  std::optional<QString> startError;
};

class BuiltinShellServer : public MCPServer {
 public:
  explicit BuiltinShellServer(QString workingDirectory,
                              std::optional<QString> allowedDirectory = std::nullopt);

  const QString& workingDirectory() const { return workingDirectory_; }
  const std::optional<QString>& allowedDirectory() const { return allowedDirectory_; }

  QList<MCPTool> tools() const override;
  QCoro::Task<MCPToolResult> call(QString tool, MCPArguments arguments,
                                  CancelToken cancel = CancelToken()) const override;

  QCoro::Task<MCPToolResult> execute(QString tool, MCPArguments arguments,
                                     CancelToken cancel = CancelToken()) const;

  // The refusal text when the command may not run (and a "[Security] " log
  // line), or absent when it may. Confined, `checkedFolder` (when given)
  // receives the folder as it was checked, its links resolved.
  std::optional<QString> securityCheck(const QString& command, const QString& workingFolder,
                                       QString* checkedFolder = nullptr) const;

  struct BlockedPattern {
    QString pattern;
    QString reason;
  };
  static const QList<BlockedPattern>& blockedPatterns();

  // Runs the line with the login shell in the folder, which is opened once
  // and entered by its descriptor; `withoutLinks` (a path whose links are
  // resolved already) opens it without following any link on the way. A
  // folder that cannot be opened is a start error. Cancelling stops the
  // child and gives the standard error "Command cancelled" with exit code -1.
  static QCoro::Task<ShellRunOutput> runProcess(QString command, QString workingFolder, CancelToken cancel,
                                                bool withoutLinks = false);

  // The output text handed to the agent ("Exit code: N" line, output, cut).
  static QString composeOutput(const ShellRunOutput& run);

  static constexpr int kOutputLimit = 8000;

 private:
  QString workingDirectory_;
  std::optional<QString> allowedDirectory_;
};

// A path with symbolic links resolved when it exists; else cleaned as text.
QString resolvedFolderPath(const QString& path);
// True when `path` is `folder` or lies below it, compared by whole components.
bool isPathInside(const QString& path, const QString& folder);

}  // namespace korvantis
