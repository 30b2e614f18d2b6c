#pragma once
// Runs one simulator build command and reports whether it succeeded, its
// whole log and where the built application bundle lies.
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

  // `arguments` is the whole command, its first element the tool (run
  // through /usr/bin/env, so it is found on the search path).
  // `derivedDataPath` is the derived-data folder the arguments also name.
  // Never fails: every problem is in the result.
  QCoro::Task<BuildResult> build(QStringList arguments, QString derivedDataPath) const;
};

}  // namespace korvantis
