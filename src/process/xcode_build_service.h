#pragma once
// Runs one simulator build command and reports whether it succeeded, its
// whole log and where the built application bundle lies.
#include "base/cancel_token.h"
#include "base/clock.h"
#include "process/process_runner.h"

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
    // Standard output and standard error together, or why the build did not
    // run to its end.
    QString log;
  };

  // A build still running after this long is stopped and counts as failed.
  static constexpr qint64 kTimeoutMs = 20 * 60 * 1000;

  // The time-out and the stopping of a build run on `clock`.
  explicit XcodeBuildService(Clock& clock = Clock::system()) : runner_(clock) {}
  // Builds still running are stopped; their callers get a failed result.
  ~XcodeBuildService();
  XcodeBuildService(const XcodeBuildService&) = delete;
  XcodeBuildService& operator=(const XcodeBuildService&) = delete;

  // `arguments` is the whole command, its first element the tool (run
  // through /usr/bin/env, so it is found on the search path), in a session
  // of its own: stopping a build (its time-out, the service's end) reaches
  // the compilers it started, and the tool is reaped without waiting on
  // the caller's thread. `derivedDataPath` is the derived-data folder the
  // arguments also name. Never fails: every problem is in the result.
  QCoro::Task<BuildResult> build(QStringList arguments, QString derivedDataPath, qint64 timeoutMs = kTimeoutMs);

 private:
  ProcessRunner runner_;
  CancelToken stopAll_;
};

}  // namespace korvantis
