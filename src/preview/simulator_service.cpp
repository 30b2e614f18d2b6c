/*
 * Builds simctl command lines and turns what the tool answers into device lists, yes-or-no results
 * and images. Each device command goes through runShell, which folds every way a run can end into
 * one ShellResult, so the callers need to look only at the exit code. A screenshot takes two
 * steps: the tool writes a file named after the device, then the background pool decodes it.
 * Polling repeats that step in a loop of its own; the token kept in polling_ is the handle by
 * which a new start or the destructor ends the loop.
 */
#include "simulator_service.h"

#include "base/background_pool.h"
#include "base/paths.h"

#include <QCoroFuture>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QtConcurrent>
#include <algorithm>
#include <cmath>

namespace korvantis {

namespace {

const QString kTool = QStringLiteral("xcrun");
const QString kSimctl = QStringLiteral("simctl");
const QLatin1String kBooted("Booted");

// The name as Unicode scalars after canonical composition, for a sort that
// does not depend on the locale or on UTF-16 surrogates.
QList<uint> sortKey(const QString& name) { return name.normalized(QString::NormalizationForm_C).toUcs4(); }

// Compares with ASCII ranges, so accented letters fail too. "A1-b" passes, while "../x" fails at
// its first dot; the result can therefore stand inside a file name without adding a folder step.
bool isPlainUdid(const QString& udid) {
  if (udid.isEmpty()) return false;
  for (const QChar c : udid) {
    const ushort u = c.unicode();
    const bool ok = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '-';
    if (!ok) return false;
  }
  return true;
}

// A missing or undecodable file leaves the image null, which takeScreenshot tests for. QImage,
// unlike QPixmap, may be used outside the main thread.
QImage loadImage(const QString& path) {
  QImage image;
  image.load(path);
  return image;
}

}  // namespace

SimulatorService::SimulatorService(std::shared_ptr<ProcessRunning> runner, Clock& clock, QObject* parent)
    : QObject(parent), runner_(std::move(runner)), clock_(clock) {}

SimulatorService::~SimulatorService() {
  // The loop can still be waiting when the service goes away, and it watches this token.
  if (polling_) polling_->cancel();
}

void SimulatorService::setXcodeAvailable(bool on) {
  if (isXcodeAvailable_ == on) return;
  // Stored before the signal, so that a slot reading the property sees the new value.
  isXcodeAvailable_ = on;
  Q_EMIT isXcodeAvailableChanged();
}

// The arguments are taken by value because the coroutine still needs them after it suspends. On
// each early return exitCode keeps its initial -1, so a test for 0 also covers a tool that never
// ran.
QCoro::Task<SimulatorService::ShellResult> SimulatorService::runShell(QStringList arguments, double timeout) {
  ShellResult result;
  if (arguments.isEmpty()) {
    result.output = QStringLiteral("No command");
    co_return result;
  }
  const QString command = arguments.takeFirst();
  // The runner is shared by value, so the run finishes even when the service
  // goes away meanwhile.
  std::shared_ptr<ProcessRunning> runner = runner_;
  const ProcessRunOutcome outcome = co_await runner->run(command, arguments, timeout);
  if (!outcome.ok()) {
    switch (*outcome.error) {
      case ProcessRunnerError::commandTimedOut:
        result.output = QStringLiteral("The command did not finish in time: ") + command;
        break;
      case ProcessRunnerError::commandCancelled:
        result.output = QStringLiteral("The command was cancelled: ") + command;
        break;
      default:
        result.output = QStringLiteral("The command could not be started: ") + command;
        break;
    }
    co_return result;
  }
  result.standardOutput = outcome.result->stdoutText;
  result.output = outcome.result->stdoutText + outcome.result->stderrText;
  result.exitCode = outcome.result->exitCode;
  co_return result;
}

QString SimulatorService::runtimeText(const QString& runtimeIdentifier) {
  QString text = runtimeIdentifier;
  text.remove(QStringLiteral("com.apple.CoreSimulator.SimRuntime."));
  text.replace(QLatin1Char('-'), QLatin1Char('.'));
  // Two dashes in a row have become two dots by now and turn into one dash: "a--b" gives "a..b",
  // then "a-b". This has to follow the replacement of single dashes.
  text.replace(QStringLiteral(".."), QStringLiteral("-"));
  return text;
}

// One malformed element empties the whole list, even under a runtime that would be dropped. A
// missing "isAvailable" counts as available; only an explicit false drops the device.
QList<SimulatorDevice> SimulatorService::parseDeviceList(const QByteArray& json) {
  QJsonParseError error;
  const QJsonDocument document = QJsonDocument::fromJson(json, &error);
  if (error.error != QJsonParseError::NoError || !document.isObject()) return {};
  const QJsonValue devicesValue = document.object().value(QStringLiteral("devices"));
  if (!devicesValue.isObject()) return {};
  const QJsonObject groups = devicesValue.toObject();
  QList<SimulatorDevice> devices;
  bool valid = true;
  for (auto group = groups.begin(); group != groups.end(); ++group) {
    if (!group.value().isArray()) return {};
    const QString runtime = runtimeText(group.key());
    const bool keep = runtime.toLower().startsWith(QLatin1String("ios"));
    for (const QJsonValue& element : group.value().toArray()) {
      // Every element must decode, kept or not.
      if (!element.isObject()) return {};
      const QJsonObject raw = element.toObject();
      const QJsonValue udid = raw.value(QStringLiteral("udid"));
      const QJsonValue name = raw.value(QStringLiteral("name"));
      const QJsonValue state = raw.value(QStringLiteral("state"));
      const QJsonValue available = raw.value(QStringLiteral("isAvailable"));
      valid = udid.isString() && name.isString() && state.isString() &&
              (available.isUndefined() || available.isBool());
      if (!valid) return {};
      if (!keep || (available.isBool() && !available.toBool())) continue;
      devices.append(SimulatorDevice{udid.toString(), name.toString(), runtime, state.toString()});
    }
  }
  // Stable, so devices of the same name under two runtimes keep the order of their groups, which
  // QJsonObject walks by key: iOS-16-4 before iOS-17-2.
  std::stable_sort(devices.begin(), devices.end(), [](const SimulatorDevice& a, const SimulatorDevice& b) {
    return sortKey(a.name) < sortKey(b.name);
  });
  return devices;
}

QCoro::Task<QList<SimulatorDevice>> SimulatorService::listDevices() {
  const QStringList arguments{kTool, kSimctl, QStringLiteral("list"), QStringLiteral("devices"),
                              QStringLiteral("--json")};
  const ShellResult result = co_await runShell(arguments, kCommandTimeout);
  if (result.exitCode != 0) co_return QList<SimulatorDevice>();
  // Standard output only: a warning on standard error does not spoil the list.
  co_return parseDeviceList(result.standardOutput.toUtf8());
}

QCoro::Task<bool> SimulatorService::bootDevice(SimulatorDevice device) {
  // simctl reports an error when asked to boot a booted device, so that case is answered without a
  // run. The state is the one recorded in `device`, not a fresh query.
  if (device.state == kBooted) co_return true;
  const QStringList arguments{kTool, kSimctl, QStringLiteral("boot"), device.udid};
  const ShellResult result = co_await runShell(arguments, kCommandTimeout);
  co_return result.exitCode == 0;
}

QCoro::Task<bool> SimulatorService::installApp(QString appPath, SimulatorDevice device) {
  const QStringList arguments{kTool, kSimctl, QStringLiteral("install"), device.udid, appPath};
  const ShellResult result = co_await runShell(arguments, kCommandTimeout);
  co_return result.exitCode == 0;
}

// The app has to be installed on the device first, since simctl finds it there by its bundle
// identifier.
QCoro::Task<bool> SimulatorService::launchApp(QString bundleIdentifier, SimulatorDevice device) {
  const QStringList arguments{kTool, kSimctl, QStringLiteral("launch"), device.udid, bundleIdentifier};
  const ShellResult result = co_await runShell(arguments, kCommandTimeout);
  co_return result.exitCode == 0;
}

// The name depends on the udid alone, so each new screenshot of a device goes to the same file as
// the last.
std::optional<QString> SimulatorService::screenshotPath(const QString& udid) {
  if (!isPlainUdid(udid)) return std::nullopt;
  return privateTempFolder() + QStringLiteral("/korvantis_sim_") + udid + QStringLiteral(".png");
}

QCoro::Task<std::optional<QImage>> SimulatorService::takeScreenshot(SimulatorDevice device) {
  const std::optional<QString> path = screenshotPath(device.udid);
  if (!path) co_return std::nullopt;
  const QStringList arguments{kTool, kSimctl, QStringLiteral("io"), device.udid, QStringLiteral("screenshot"),
                              *path};
  const ShellResult result = co_await runShell(arguments, kCommandTimeout);
  if (result.exitCode != 0) co_return std::nullopt;
  // A full-size screen takes tens of milliseconds to decode: not here.
  QImage image = co_await QtConcurrent::run(&backgroundPool(), loadImage, *path);
  if (image.isNull()) co_return std::nullopt;
  co_return image;
}

void SimulatorService::startScreenshotPolling(SimulatorDevice device, ScreenshotHandler handler,
                                              double interval) {
  if (polling_) polling_->cancel();
  polling_.reset();
  CancelToken token;
  polling_ = token;
  // Seconds become whole milliseconds, cut off: 0.5 gives 500 and 0.0004 gives 0. Zero, negative,
  // infinite and NaN intervals give 0 as well.
  const qint64 intervalMs = std::isfinite(interval) && interval > 0 ? qint64(interval * 1000) : 0;
  // The returned task is dropped on purpose: a QCoro task starts at once and runs on without its
  // handle.
  runPolling(std::move(device), std::move(handler), intervalMs, token);
}

QCoro::Task<> SimulatorService::runPolling(SimulatorDevice device, ScreenshotHandler handler, qint64 intervalMs,
                                           CancelToken token) {
  // The service may be destroyed during any wait below. The guarded pointer reveals that, and the
  // clock is fetched now because clock_ could not be read afterwards.
  QPointer<SimulatorService> self(this);
  Clock& clock = clock_;
  while (!token.isCancelled()) {
    if (self) {
      std::optional<QImage> image = co_await self->takeScreenshot(device);
      if (image && handler) handler(*image);
    }
    if (token.isCancelled() || !self) co_return;
    // The pause starts after the screenshot is done, so its time adds up: a capture of 400 ms with
    // an interval of 1000 ms gives an image about every 1.4 seconds.
    co_await sleepFor(clock, intervalMs, token);
  }
}

}  // namespace korvantis
