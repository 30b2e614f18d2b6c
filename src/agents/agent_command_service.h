#pragma once
// How a local command-line agent is addressed: the prompt it receives, the
// display form of its command line, and the reply text made from its output.
// The callers start the process through the service's runner, which starts
// each agent in a process group of its own: a stop, a time-out or the
// program's quit reaches whatever the agent started, not only the agent.
#include "model/app_language.h"
#include "process/process_runner.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace korvantis {

// The outcome of one CLI-agent run, filled by the caller.
struct AgentResponse {
  QString agentID;
  QString agentName;
  QString text;         // from AgentCommandService::responseText
  bool success = false;  // exactly when exitCode is 0
  qint32 exitCode = 0;
  QString commandLine;  // from AgentCommandService::commandLine
  QDateTime startedAt;   // before the prompt was built
  QDateTime finishedAt;  // after the process ended, when the text was made
};

class AgentCommandService {
 public:
  explicit AgentCommandService(std::shared_ptr<ProcessRunning> runner) : runner_(std::move(runner)) {}

  ProcessRunning& runner() const { return *runner_; }
  const std::shared_ptr<ProcessRunning>& sharedRunner() const { return runner_; }

  // The working rules, then either the task alone or the context header with
  // the project memory, the history and the user's message as sections.
  static QString buildPrompt(const QString& task, const std::optional<QString>& history,
                             const std::optional<QString>& memory, AppLanguage language);

  // One display line: elements with white space or quotes are single-quoted.
  // For display and records only; runs use the argument list itself.
  static QString commandLine(const QString& executable, const QStringList& arguments);

  // The cleaned standard output (lastDrawings, cleanCliOutput), trimmed, with wrapped
  // lines rejoined; else "STDERR: " and the cleaned, trimmed standard error;
  // else the empty-response sentence. `joined`, when given, tells whether
  // the text is the output with its lines rejoined.
  static QString responseText(const QString& stdoutText, const QString& stderrText,
                              AppLanguage language, bool* joined = nullptr);

 private:
  std::shared_ptr<ProcessRunning> runner_;
};

}  // namespace korvantis
