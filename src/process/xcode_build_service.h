#pragma once
// Runs one simulator build command and reports whether it succeeded, its
// whole log and where the built application bundle lies.
#include "base/clock.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <optional>

namespace korvantis {

class XcodeBuildService {
 public:
  struct BuildResult {
    bool success = false;
    // Full path of the built ".app" bundle; absent when the build failed or
    // no bundle was found.
    std::optional<QString> appPath;
    // Standard output and standard error together, or the launch error.
    QString log;
  };

  // A build still running after this long is stopped and counts as failed.
  static constexpr qint64 kTimeoutMs = 20 * 60 * 1000;
  // A stopped build still alive this long after the terminate signal is killed.
  static constexpr qint64 kKillAfterTerminateMs = 5000;

  // The time-out runs on `clock`.
  explicit XcodeBuildService(Clock& clock = Clock::system()) : clock_(&clock) {}

  // `arguments` is the whole command, its first element the tool (run
  // through /usr/bin/env, so it is found on the search path).
  // `derivedDataPath` is the derived-data folder the arguments also name.
  // Never fails: every problem is in the result.
  QCoro::Task<BuildResult> build(QStringList arguments, QString derivedDataPath,
                                 qint64 timeoutMs = kTimeoutMs) const;

 private:
  Clock* clock_;
};

}  // namespace korvantis
