#pragma once
// The tool server that runs one shell command line ("/bin/zsh -lc <line>") in a
// working folder and hands its output back as text, behind a filter of
// dangerous command patterns and, when confined, an allowed folder. The git
// tools and the git panel run git through execute().
#include "agents/mcp_server.h"

#include <QByteArray>
#include <optional>

namespace korvantis {

class Clock;

struct ShellRunOutput {
  QString standardOutput;
  QString standardError;
  int exitCode = 0;
  // Set when the shell could not be started (the other fields are then empty).
  std::optional<QString> startError;
  // The standard output as the command wrote it; kept only when asked for.
  QByteArray rawStandardOutput;
  // The shell ended by a signal (exitCode then means nothing).
  bool crashed = false;
  bool cancelled = false;
  // Confined: the shell found itself in another folder than the one held
  // open for it, and ran nothing.
  bool folderReplaced = false;
};

// How one run captures its child.
struct ShellRunLimits {
  // Bytes kept of each stream; the rest is read and dropped.
  qsizetype captureLimit = 1024 * 1024;
  // Keep the standard output as bytes (rawStandardOutput); standardOutput
  // then holds only as much of it, decoded, as the framed text can show.
  bool keepRawOutput = false;
  // The clock of the grace between asking a cancelled child to end and
  // killing it; the real clock when absent.
  Clock* clock = nullptr;
  // The folder must be the one the line runs in (see runProcess): opened
  // without following links, and verified by the shell itself.
  bool confined = false;
};

// One command line run for a caller that reads the command's own output:
// the framed text that agents get, and beside it standard output as bytes,
// standard error and the exit code.
struct ShellCommandRun {
  MCPToolResult result;      // what execute() hands back
  QByteArray standardOutput;  // whole, up to the capture limit
  QString standardError;
  int exitCode = -1;
  bool ran = false;        // false when refused or not started
  bool crashed = false;
  bool cancelled = false;
  bool succeeded() const { return ran && !crashed && !cancelled && exitCode == 0; }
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

  // Runs one command line in the working folder like the tool "run_command"
  // (same checks, same shell, same framed text), keeping the command's whole
  // standard output (up to `captureLimit` bytes) apart from the frame.
  QCoro::Task<ShellCommandRun> executeCommand(QString command, CancelToken cancel = CancelToken(),
                                              Clock* clock = nullptr,
                                              qsizetype captureLimit = kCommandCaptureLimit) const;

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

  // Runs the line with the login shell in the folder, in a session of its
  // own (no terminal to ask on). The folder is opened once and entered by
  // its descriptor; a folder that cannot be opened is a start error.
  // `limits.confined`: the path has its links resolved already and is
  // opened without following any link on the way, and the shell, after its
  // profile and right before the line, compares its current folder (device
  // and inode) with the one held open: another folder (a profile or the
  // shell's own start that entered it again by name) runs nothing and gives
  // `folderReplaced`. Cancelling asks the child's session to stop, kills the
  // session after a grace, and gives the standard error "Command cancelled"
  // with exit code -1 at once.
  static QCoro::Task<ShellRunOutput> runProcess(QString command, QString workingFolder, CancelToken cancel,
                                                ShellRunLimits limits = ShellRunLimits());

  // The output text handed to the agent ("Exit code: N" line, output, cut).
  static QString composeOutput(const ShellRunOutput& run);

  // The refusal of a line whose shell found itself in another folder than
  // the one checked (and a "[Security] " log line).
  static QString folderReplacedRefusal(const QString& command, const QString& folder);

  static constexpr int kOutputLimit = 8000;
  // What executeCommand() keeps of a command's output by default.
  static constexpr qsizetype kCommandCaptureLimit = 64 * 1024 * 1024;
  // Between the request to stop and the kill of a cancelled child.
  static constexpr qint64 kKillGraceMs = 3000;

 private:
  QString workingDirectory_;
  std::optional<QString> allowedDirectory_;
};

// A path with symbolic links resolved when it exists; else cleaned as text.
QString resolvedFolderPath(const QString& path);
// True when `path` is `folder` or lies below it, compared by whole components.
bool isPathInside(const QString& path, const QString& folder);

}  // namespace korvantis
