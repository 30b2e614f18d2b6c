/*
 * Runs a build command through the process runner and turns its outcome into a BuildResult. Output
 * is gathered twice: the runner returns it whole when the process ends by itself, and a handler
 * collects it along the way for builds that are stopped. Every build shares the stopAll_ token,
 * which the destructor cancels.
 */
#include "xcode_build_service.h"

#include <QDir>
#include <QMutex>

#include <memory>

namespace korvantis {

namespace {

// The output read so far, for the log of a build that is stopped.
struct PartialLog {
  // Guards text between the output handler's appends and the final read in build().
  QMutex mutex;
  QString text;
};

QString appPathIn(const QString& derivedDataPath) {
  const QString products = derivedDataPath + QStringLiteral("/Build/Products/Debug-iphonesimulator");
  // Sorted by name, so with "Alpha.app" and "Beta.app" the first is returned. A missing folder
  // lists nothing and gives an empty string.
  const QStringList names =
      QDir(products).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
  for (const QString& name : names)
    if (name.endsWith(QStringLiteral(".app"))) return products + QLatin1Char('/') + name;
  return QString();
}

}  // namespace

XcodeBuildService::~XcodeBuildService() { stopAll_.cancel(); }

// The parameters are taken by value because the coroutine outlives the call expression, and
// references could dangle once it suspends.
QCoro::Task<XcodeBuildService::BuildResult> XcodeBuildService::build(QStringList arguments, QString derivedDataPath,
                                                                     qint64 timeoutMs) {
  BuildResult result;
  if (arguments.isEmpty()) {
    result.log = QStringLiteral("No build command was given.");
    co_return result;
  }
  ProcessLaunchOptions options;
  options.inheritEnvironment = true;
  options.mergeOutput = true;
  options.killGroupWhenStoppedChildEnds = true;
  auto partial = std::make_shared<PartialLog>();
  ProcessOutputHandler keep = [partial](const QString& text, bool) {
    QMutexLocker lock(&partial->mutex);
    partial->text += text;
  };
  const QString tool = arguments.takeFirst();
  // Nothing of the service is used after this point: it may be gone when
  // the build ends.
  const ProcessRunOutcome outcome = co_await runner_.runWith(options, tool, arguments, double(timeoutMs) / 1000.0,
                                                             std::move(keep), stopAll_);
  // ok() means the process ran to its end. A non-zero exit code still returns the full log, with
  // success left false.
  if (outcome.ok()) {
    result.log = outcome.result->stdoutText;
    if (outcome.result->exitCode != 0) co_return result;
    result.success = true;
    const QString app = appPathIn(derivedDataPath);
    if (!app.isEmpty()) result.appPath = app;
    co_return result;
  }
  {
    QMutexLocker lock(&partial->mutex);
    result.log = std::move(partial->text);
  }
  // A stopped build keeps its partial log and gains a closing line; one that never started gets
  // the message alone.
  switch (*outcome.error) {
    case ProcessRunnerError::commandTimedOut:
      result.log += QStringLiteral("\nThe build did not finish within %1 seconds and was stopped.").arg(timeoutMs / 1000);
      break;
    case ProcessRunnerError::commandCancelled:
      result.log += QStringLiteral("\nThe build was stopped.");
      break;
    case ProcessRunnerError::commandFailedToStart:
      result.log = QStringLiteral("The build tool could not be started.");
      break;
    case ProcessRunnerError::commandArgumentTooLong:
      result.log = QStringLiteral("The build command is too long to start.");
      break;
  }
  co_return result;
}

}  // namespace korvantis
