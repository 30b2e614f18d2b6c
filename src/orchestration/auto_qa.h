#pragma once
// The automatic test loop's pieces that need no view model: which test
// command a project folder gets, running the steps one after another, and
// the summary.
#include "base/clock.h"
#include "model/app_language.h"
#include "process/process_runner.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <functional>
#include <optional>

namespace korvantis {

struct AutoQAStep {
  QUuid id;
  QString title;
  QString command;
  QStringList arguments;
  double timeout = 0;  // seconds

  bool operator==(const AutoQAStep&) const = default;
};

struct AutoQAStepResult {
  AutoQAStep step;
  qint32 exitCode = 0;
  QString stdoutText;
  QString stderrText;
  double duration = 0;  // seconds

  // Trimmed standard output, or trimmed standard error when that is empty.
  QString outputText() const;
};

// Sorts paths by their last component in plain string order, keeping the
// order of equal names.
void sortByLastPathComponent(QStringList& paths);

// The first "*.xcodeproj" entry of the folder (hidden entries skipped).
std::optional<QString> findXcodeProject(const QString& folder);

// "swift test" for a folder with "Package.swift", else the tests of its
// first Xcode project, else nothing.
QList<AutoQAStep> makeAutoQASteps(const std::optional<QString>& projectFolder);

QString autoQASummary(const QList<AutoQAStepResult>& results, AppLanguage language,
                      const QString& taskText);

QString autoQANoStepsText(AppLanguage language);
QString autoQAStartedText(int stepCount, AppLanguage language);

// Runs the steps in order on the runner, posting a line before and after
// each; stops at the first failure. `post` receives each line; `language`
// is asked at each post. Cancelling `cancel` stops the running step.
QCoro::Task<QList<AutoQAStepResult>> runAutoQASteps(QList<AutoQAStep> steps,
                                                    ProcessRunning& runner, Clock& clock,
                                                    std::function<AppLanguage()> language,
                                                    std::function<void(const QString&)> post,
                                                    CancelToken cancel = CancelToken());

}  // namespace korvantis
