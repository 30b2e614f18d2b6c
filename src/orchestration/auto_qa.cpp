/*
 * Chooses a test command for a project folder, runs the steps in turn and words the outcome for
 * the user. makeAutoQASteps yields one step or none. runAutoQASteps awaits the runner for each
 * step, reports through the post callback and stops at the first failure, so its result list can
 * be shorter than the step list. autoQASummary sees only those results. Exit code 0 is the one
 * sign of success throughout, and a step whose command gave no result is entered with -1.
 */
#include "auto_qa.h"

#include "base/ids.h"
#include "base/text.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>

namespace korvantis {

namespace {

// Each line feed becomes one space, so "a\nb" turns into "a b". This keeps multi-line output or
// task text on a single line before it is shortened.
QString flattened(const QString& text) {
  QString flat = text;
  flat.replace(QLatin1Char('\n'), QLatin1Char(' '));
  return trimmedWhitespace(flat);
}

QString runnerErrorText(ProcessRunnerError error, AppLanguage language) {
  switch (error) {
    case ProcessRunnerError::commandTimedOut:
      return bilingual(language, QStringLiteral("the command timed out"),
                       QStringLiteral("команда превысила лимит ожидания"));
    case ProcessRunnerError::commandFailedToStart:
      return bilingual(language, QStringLiteral("the command failed to start"),
                       QStringLiteral("команду не удалось запустить"));
    case ProcessRunnerError::commandCancelled:
      return bilingual(language, QStringLiteral("the command was cancelled"),
                       QStringLiteral("команда остановлена"));
    case ProcessRunnerError::commandArgumentTooLong:
      return argumentTooLongMessage(language);
  }
  return QString();
}

}  // namespace

QString AutoQAStepResult::outputText() const {
  const QString out = trimmedWhitespace(stdoutText);
  return out.isEmpty() ? trimmedWhitespace(stderrText) : out;
}

void sortByLastPathComponent(QStringList& paths) {
  std::stable_sort(paths.begin(), paths.end(), [](const QString& a, const QString& b) {
    return QFileInfo(a).fileName() < QFileInfo(b).fileName();
  });
}

std::optional<QString> findXcodeProject(const QString& folder) {
  const QDir dir(folder);
  if (!dir.exists()) return std::nullopt;
  QStringList projects;
  // Only the suffix is tested, which has to match in case; whether the entry is a file or a
  // directory plays no part.
  for (const QFileInfo& entry :
       dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System, QDir::Unsorted))
    if (entry.suffix() == QLatin1String("xcodeproj")) projects << entry.absoluteFilePath();
  if (projects.isEmpty()) return std::nullopt;
  // The listing comes unsorted, so sorting makes the choice repeatable. Plain string order puts
  // capitals first: "B.xcodeproj" is taken before "a.xcodeproj".
  sortByLastPathComponent(projects);
  return projects.first();
}

QList<AutoQAStep> makeAutoQASteps(const std::optional<QString>& projectFolder) {
  if (!projectFolder) return {};
  const QString folder = QDir(*projectFolder).absolutePath();
  // A Swift package takes precedence: when the folder also holds an Xcode project, that project is
  // not looked for.
  if (QFileInfo::exists(QDir(folder).filePath(QStringLiteral("Package.swift"))))
    return {AutoQAStep{newUuid(), QStringLiteral("swift test"), QStringLiteral("swift"),
                       {QStringLiteral("test"), QStringLiteral("--package-path"), folder},
                       600.0}};
  const std::optional<QString> project = findXcodeProject(folder);
  if (!project) return {};
  // The scheme is assumed to be named after the project. completeBaseName drops only the last
  // suffix, so "My.App.xcodeproj" gives "My.App", where baseName would give just "My".
  const QString scheme = QFileInfo(*project).completeBaseName();
  return {AutoQAStep{newUuid(), QStringLiteral("xcodebuild test (") + scheme + QLatin1Char(')'),
                     QStringLiteral("xcodebuild"),
                     {QStringLiteral("-project"), *project, QStringLiteral("-scheme"), scheme,
                      QStringLiteral("-destination"), QStringLiteral("platform=macOS"),
                      QStringLiteral("test")},
                     900.0}};
}

QString autoQASummary(const QList<AutoQAStepResult>& results, AppLanguage language,
                      const QString& taskText) {
  if (results.isEmpty())
    return bilingual(language, QStringLiteral("Auto-QA: no steps were executed."),
                     QStringLiteral("Auto-QA: шаги не запускались."));
  // Counts the steps that were run, not those planned. If the second of three steps fails, the run
  // ends there and the summary reads 1/2.
  const int total = int(results.size());
  int passed = 0;
  double seconds = 0;
  const AutoQAStepResult* failed = nullptr;
  for (const AutoQAStepResult& result : results) {
    seconds += result.duration;
    if (result.exitCode == 0)
      ++passed;
    else if (!failed)
      failed = &result;
  }
  if (failed) {
    // One arg call with all values fills the places in a single pass, so a step title that itself
    // contains "%2" stays as it is. Chained calls would substitute into it.
    return bilingual(language, QStringLiteral("Auto-QA: step '%1' failed (code %2). Passed: %3/%4."),
                     QStringLiteral("Auto-QA: провален шаг '%1' (code %2). Пройдено: %3/%4."))
        .arg(failed->step.title, QString::number(failed->exitCode), QString::number(passed),
             QString::number(total));
  }
  const QString task = truncateGraphemes(flattened(taskText), 72, QStringLiteral("..."));
  return bilingual(language, QStringLiteral("Auto-QA: %1/%1 steps passed in %2s. Task: %3"),
                   QStringLiteral("Auto-QA: %1/%1 шагов пройдено за %2с. Задача: %3"))
      .arg(QString::number(total), QString::asprintf("%.1f", seconds), task);
}

QString autoQANoStepsText(AppLanguage language) {
  return bilingual(
      language,
      QStringLiteral("Auto-QA: no steps found. Select a project or add a supported test runner."),
      QStringLiteral(
          "Auto-QA: шаги не найдены. Выбери проект или добавь поддерживаемый тестовый раннер."));
}

QString autoQAStartedText(int stepCount, AppLanguage language) {
  return bilingual(language, QStringLiteral("Auto-QA started"), QStringLiteral("Запуск Auto-QA")) +
         QStringLiteral(": ") + QString::number(stepCount) + QLatin1Char(' ') +
         bilingual(language, QStringLiteral("steps"), QStringLiteral("шагов"));
}

// The runner and the clock are held by reference across every suspension, so both must outlive the
// returned task. The steps and callbacks are the coroutine's own copies.
QCoro::Task<QList<AutoQAStepResult>> runAutoQASteps(QList<AutoQAStep> steps,
                                                    ProcessRunning& runner, Clock& clock,
                                                    std::function<AppLanguage()> language,
                                                    std::function<void(const QString&)> post,
                                                    CancelToken cancel) {
  QList<AutoQAStepResult> results;
  const int count = int(steps.size());
  for (int i = 0; i < count; ++i) {
    const AutoQAStep step = steps.at(i);
    // The title goes in last on purpose: placed earlier, a "%2" or "%3" inside it would be taken
    // by a later arg call.
    post(QStringLiteral("[%1/%2] %3…").arg(i + 1).arg(count).arg(step.title));
    // Monotonic time keeps the measured duration right when the system clock is changed during the
    // run.
    const qint64 started = clock.monotonicMs();
    const ProcessRunOutcome outcome = co_await runner.run(step.command, step.arguments, step.timeout, cancel);
    AutoQAStepResult result;
    result.step = step;
    result.duration = double(clock.monotonicMs() - started) / 1000.0;
    if (!outcome.ok()) {
      // An outcome that is not ok but carries no error is reported as a failed start.
      const QString description =
          runnerErrorText(outcome.error.value_or(ProcessRunnerError::commandFailedToStart),
                          language());
      // Must be set here, since the default exit code of 0 would count this step as passed. The
      // description goes into stderrText, and with stdoutText left empty, outputText returns it.
      result.exitCode = -1;
      result.stderrText = description;
      results << result;
      post(QStringLiteral("[FAIL] ") + step.title + QStringLiteral(": ") + description);
      break;
    }
    result.exitCode = outcome.result->exitCode;
    result.stdoutText = outcome.result->stdoutText;
    result.stderrText = outcome.result->stderrText;
    results << result;
    if (result.exitCode == 0) {
      post(QStringLiteral("[OK] ") + step.title + QStringLiteral(" • ") +
           QString::asprintf("%.1fs", result.duration));
      continue;
    }
    // outputText prefers standard output, so standard error appears in this line only when the
    // former is blank.
    const QString output =
        truncateGraphemes(flattened(result.outputText()), 360, QStringLiteral("..."));
    post(QStringLiteral("[FAIL] ") + step.title + QStringLiteral(" (") +
         QString::number(result.exitCode) + QStringLiteral(")\n") + output);
    // Later steps are not started and get no result entry.
    break;
  }
  co_return results;
}

}  // namespace korvantis
