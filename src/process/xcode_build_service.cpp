#include "xcode_build_service.h"

#include <QDir>
#include <QPointer>
#include <QProcess>
#include <QCoroProcess>
#include <QStringDecoder>

#include <memory>

namespace korvantis {

QCoro::Task<XcodeBuildService::BuildResult> XcodeBuildService::build(
    QStringList arguments, QString derivedDataPath) const {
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
  co_await qCoro(process.get()).waitForFinished(-1);
  QStringDecoder decoder(QStringDecoder::Utf8);
  result.log = decoder.decode(process->readAll());
  if (process->exitStatus() != QProcess::NormalExit || process->exitCode() != 0) co_return result;

  result.success = true;
  const QString products = derivedDataPath + QStringLiteral("/Build/Products/Debug-iphonesimulator");
  const QStringList names =
      QDir(products).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                               QDir::Name);
  for (const QString& name : names) {
    if (name.endsWith(QStringLiteral(".app"))) {
      result.appPath = products + QLatin1Char('/') + name;
      break;
    }
  }
  co_return result;
}

}  // namespace korvantis
