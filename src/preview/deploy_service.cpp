/*
 * Turns a deploy target into shell command lines, runs them in the project folder and condenses
 * what they print into a DeployCommandResult. Detection, the git check and the deploy itself all
 * go through runCommand, which adds the time limit and turns the ways a run can end into success
 * or failure. An empty folder is refused before a process is started.
 */
#include "deploy_service.h"

#include "agents/builtin_shell_server.h"
#include "base/regex.h"
#include "base/text.h"

#include <QObject>

namespace korvantis {

QList<DeployTarget> allDeployTargets() {
  return {DeployTarget::vercel, DeployTarget::netlify, DeployTarget::githubPages};
}

QString deployTargetRawValue(DeployTarget target) {
  switch (target) {
    case DeployTarget::vercel: return QStringLiteral("Vercel");
    case DeployTarget::netlify: return QStringLiteral("Netlify");
    case DeployTarget::githubPages: return QStringLiteral("GitHub Pages");
  }
  return QString();
}

// The comparison is exact, including case: "Vercel" is found, "vercel" is not.
std::optional<DeployTarget> deployTargetFromRawValue(const QString& raw) {
  for (DeployTarget target : allDeployTargets())
    if (deployTargetRawValue(target) == raw) return target;
  return std::nullopt;
}

DeployService::DeployService(QString workingDirectory, Clock* clock)
    : workingDirectory_(std::move(workingDirectory)), clock_(clock) {}

QStringList DeployService::commandLines(DeployTarget target) {
  switch (target) {
    case DeployTarget::vercel: return {QStringLiteral("vercel --yes --prod")};
    case DeployTarget::netlify: return {QStringLiteral("netlify deploy --prod")};
    case DeployTarget::githubPages:
      // Git refuses a commit without changes unless --allow-empty is given; that failure would end
      // the deploy before the push.
      return {QStringLiteral("git add -A"), QStringLiteral("git commit -m \"deploy\" --allow-empty"),
              QStringLiteral("git push")};
  }
  return {};
}

// The match ends at white space, a closing bracket or parenthesis, or a quote, so an address
// printed in parentheses comes out without the closing one.
std::optional<QString> DeployService::firstAddress(const QString& text) {
  static const QRegularExpression address = makeRegex(QStringLiteral("https?://[^\\s\\]\\)\"']+"));
  const QRegularExpressionMatch match = address.match(text);
  if (!match.hasMatch()) return std::nullopt;
  return match.captured(0);
}

DeployCommandResult DeployService::makeResult(bool success, const QString& standardOutput,
                                              const QString& standardError) {
  QString combined = standardOutput;
  if (!standardError.isEmpty()) combined += QLatin1Char('\n') + standardError;
  DeployCommandResult result;
  result.success = success;
  // Searched before the cut, so an address that starts at character 5000 is still found although
  // the output keeps 4000. Standard output comes first, so its address wins over one in standard
  // error.
  result.url = firstAddress(combined);
  result.output = firstGraphemes(combined, kOutputLimit);
  return result;
}

// The command line is taken by value, because the coroutine still needs it after it suspends. The
// deadline does not end the wait itself: it sets timedOut and cancels the token given to the
// runner, and the run then returns.
QCoro::Task<DeployCommandResult> DeployService::runCommand(QString commandLine) {
  if (workingDirectory_.isEmpty()) {
    DeployCommandResult refused;
    refused.output = QStringLiteral("Failed: no project folder");
    co_return refused;
  }
  Clock& clock = clock_ ? *clock_ : Clock::system();
  CancelToken stop;
  bool timedOut = false;
  QObject context;
  const ScheduledCallHandle deadline = clock.schedule(kCommandTimeoutMs, &context, [&timedOut, stop]() mutable {
    timedOut = true;
    stop.cancel();
  });
  ShellRunLimits limits;
  limits.clock = clock_;
  const ShellRunOutput run = co_await BuiltinShellServer::runProcess(commandLine, workingDirectory_, stop, limits);
  // The deadline's callback refers to a local of this coroutine, so it is called off as soon as
  // the run is over.
  deadline->cancel();
  DeployCommandResult result;
  if (run.startError) {
    result.output = QStringLiteral("Failed: ") + *run.startError;
    co_return result;
  }
  // Checked before the exit state, so that a run stopped by the deadline reports the time limit
  // (600000 / 60000 = 10 minutes) and not its partial output.
  if (timedOut) {
    result.output = QStringLiteral("Failed: the command did not finish within %1 minutes").arg(kCommandTimeoutMs / 60000);
    co_return result;
  }
  co_return makeResult(!run.crashed && !run.cancelled && run.exitCode == 0, run.standardOutput, run.standardError);
}

QCoro::Task<bool> DeployService::isGitRepository() {
  const DeployCommandResult result = co_await runCommand(QStringLiteral("git rev-parse --is-inside-work-tree"));
  // Success alone is not enough: inside a .git folder the command also exits with 0 but prints
  // "false".
  co_return result.success && result.output.contains(QStringLiteral("true"));
}

QCoro::Task<QList<DeployTarget>> DeployService::detectTargets() {
  QList<DeployTarget> targets;
  if (workingDirectory_.isEmpty()) co_return targets;
  if ((co_await runCommand(QStringLiteral("which vercel"))).success) targets << DeployTarget::vercel;
  if ((co_await runCommand(QStringLiteral("which netlify"))).success) targets << DeployTarget::netlify;
  if (co_await isGitRepository()) targets << DeployTarget::githubPages;
  co_return targets;
}

QCoro::Task<DeployCommandResult> DeployService::deploy(DeployTarget target) {
  DeployCommandResult result;
  if (workingDirectory_.isEmpty()) {
    result.output = QStringLiteral("Failed: no project folder");
    co_return result;
  }
  // The steps run in order; the first that fails ends the deploy.
  for (const QString& line : commandLines(target)) {
    // Each step replaces the result of the one before, so the caller gets the output and address
    // of the last step run: the push when the git steps all succeed, otherwise the step that
    // failed.
    result = co_await runCommand(line);
    if (!result.success) break;
  }
  co_return result;
}

}  // namespace korvantis
