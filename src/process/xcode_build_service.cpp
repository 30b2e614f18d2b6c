#include "xcode_build_service.h"

#include "process/utf8_stream_decoder.h"

#include <QDir>
#include <QPointer>
#include <QProcess>
#include <QCoroProcess>
#include <QCoroSignal>

#include <memory>

namespace korvantis {

QCoro::Task<XcodeBuildService::BuildResult> XcodeBuildService::build(
    QStringList arguments, QString derivedDataPath, qint64 timeoutMs) const {
  BuildResult result;
  auto process = std::make_unique<QProcess>();
  process->setProgram(QStringLiteral("/usr/bin/env"));
  process->setArguments(arguments);
  process->setProcessChannelMode(QProcess::MergedChannels);
  process->setStandardInputFile(QProcess::nullDevice());
  // The output is gathered by the event loop while the build runs, so a
  // large log never stalls the child on a full pipe.
  process->start();
  const bool started = co_await qCoro(process.get()).waitForStarted(-1);
  if (!started) {
    result.log = process->errorString();
    co_return result;
  }
  // The time-out terminates the child, and kills it when it outlives the
  // terminate signal; either way the child is reaped before the result.
  bool timedOut = false;
  QProcess* child = process.get();
  ScheduledCallHandle killCall;
  const ScheduledCallHandle timeoutCall = clock_->schedule(timeoutMs, child, [&timedOut, &killCall, child, this] {
    timedOut = true;
    child->terminate();
    killCall = clock_->schedule(kKillAfterTerminateMs, child, [child] { child->kill(); });
  });
  if (process->state() != QProcess::NotRunning) co_await qCoro(process.get(), &QProcess::finished);
  timeoutCall->cancel();
  if (killCall) killCall->cancel();
  Utf8StreamDecoder decoder;
  result.log = decoder.decode(process->readAll());
  result.log += decoder.finish();
  if (timedOut) {
    result.log += QStringLiteral("\nThe build did not finish within %1 seconds and was stopped.")
                      .arg(timeoutMs / 1000);
    co_return result;
  }
  if (process->exitStatus() != QProcess::NormalExit || process->exitCode() != 0) co_return result;

  result.success = true;
  const QString products =
      derivedDataPath + QStringLiteral("/Build/Products/Debug-iphonesimulator");
  const QStringList names = QDir(products).entryList(
      QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
  for (const QString& name : names) {
    if (name.endsWith(QStringLiteral(".app"))) {
      result.appPath = products + QLatin1Char('/') + name;
      break;
    }
  }
  co_return result;
}

}  // namespace korvantis
