#pragma once
// Eight git operations on the repository in the working folder. Each becomes
// a git command line of fixed words and the agent's checked, quoted
// arguments, run through the shell tool server's runner.
#include "agents/mcp_server.h"

#include <QStringList>

namespace korvantis {

class BuiltinGitServer : public MCPServer {
 public:
  explicit BuiltinGitServer(QString workingDirectory);

  const QString& workingDirectory() const { return workingDirectory_; }

  QList<MCPTool> tools() const override;
  QCoro::Task<MCPToolResult> call(QString tool, MCPArguments arguments,
                                  CancelToken cancel = CancelToken()) const override;

  // Runs "git" and the words in the working folder; the shell server's result.
  QCoro::Task<MCPToolResult> runGit(QStringList words, CancelToken cancel = CancelToken()) const;

  // The characters a branch name or a path may not contain.
  static const QString& unsafeCharacters();
  // One word of a shell command line, bare when that is safe, else in single quotes.
  static QString shellQuote(const QString& word);
  // A word given as bytes: as shellQuote() when it is UTF-8, else in the
  // shell's $'…' quoting with every byte outside printable ASCII as \xNN,
  // so that a file name that is not UTF-8 reaches the command unchanged.
  static QString shellQuoteBytes(const QByteArray& word);
  // The command line of "git" and the words.
  static QString gitCommandLine(const QStringList& words);

 private:
  QString workingDirectory_;
};

}  // namespace korvantis
