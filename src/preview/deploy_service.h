#pragma once
// Publishes a project folder to a static-site host through the host's own
// command-line tool, and finds out which hosts can be used from the folder.
// Every command line runs through the user's login shell ("/bin/zsh -lc") in
// the folder, by the shell tool server's runner, with a time-out of ten
// minutes. A service serves one caller, one command at a time.
#include "base/clock.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <optional>

namespace korvantis {

enum class DeployTarget { vercel, netlify, githubPages };
// Every case, in order.
QList<DeployTarget> allDeployTargets();
// The title shown to the user, the same in both languages.
QString deployTargetRawValue(DeployTarget target);
std::optional<DeployTarget> deployTargetFromRawValue(const QString& raw);

struct DeployCommandResult {
  bool success = false;
  // Standard output, then a line feed and standard error when there is any,
  // cut to 4000 characters; "Failed: " and the reason when the command could
  // not be started or did not end in time.
  QString output;
  // The first http(s) address of the whole output, before the cut.
  std::optional<QString> url;

  bool operator==(const DeployCommandResult& other) const = default;
};

class DeployService {
 public:
  static constexpr qint64 kCommandTimeoutMs = 10 * 60 * 1000;
  static constexpr int kOutputLimit = 4000;

  // An empty folder (no project) detects nothing and runs nothing. The
  // time-out and the kill after a stop run on `clock` (the real one when
  // absent).
  explicit DeployService(QString workingDirectory, Clock* clock = nullptr);

  const QString& workingDirectory() const { return workingDirectory_; }

  QCoro::Task<QList<DeployTarget>> detectTargets();
  QCoro::Task<DeployCommandResult> deploy(DeployTarget target);
  QCoro::Task<bool> isGitRepository();
  QCoro::Task<DeployCommandResult> runCommand(QString commandLine);

  // The deploy command lines of a target, in order.
  static QStringList commandLines(DeployTarget target);
  // The result of a command that ended with `exitCode`.
  static DeployCommandResult makeResult(bool success, const QString& standardOutput, const QString& standardError);
  static std::optional<QString> firstAddress(const QString& text);

 private:
  QString workingDirectory_;
  Clock* clock_;
};

}  // namespace korvantis
