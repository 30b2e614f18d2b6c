#pragma once
// The one place that talks to the iOS Simulator through its command-line
// tool ("xcrun simctl"): the device list, boot, install, launch, screenshots
// and a stream of screenshots. Every command goes through the service's own
// process runner with a 30-second time-out; nothing waits on the main thread.
#include "base/cancel_token.h"
#include "base/clock.h"
#include "preview/preview_manager.h"
#include "process/process_runner.h"

#include <QByteArray>
#include <QCoroTask>
#include <QImage>
#include <QObject>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

namespace korvantis {

class SimulatorService : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool isXcodeAvailable READ isXcodeAvailable NOTIFY isXcodeAvailableChanged)
 public:
  // The outcome of one tool run.
  struct ShellResult {
    // Standard output, then standard error, decoded; the reason when the
    // tool could not be started or did not end in time.
    QString output;
    // Standard output alone.
    QString standardOutput;
    // The exit status; -1 when the tool could not be started or was stopped.
    qint32 exitCode = -1;
  };

  using ScreenshotHandler = std::function<void(const QImage&)>;

  static constexpr double kCommandTimeout = 30.0;

  // `runner` runs every command; polling sleeps on `clock`.
  explicit SimulatorService(std::shared_ptr<ProcessRunning> runner, Clock& clock = Clock::system(),
                            QObject* parent = nullptr);
  ~SimulatorService() override;

  bool isXcodeAvailable() const { return isXcodeAvailable_; }
  void setXcodeAvailable(bool on);

  ProcessRunning& runner() const { return *runner_; }
  const std::shared_ptr<ProcessRunning>& sharedRunner() const { return runner_; }

  // Runs the tool named by the first argument (looked up on the search path)
  // with the rest. Never fails.
  QCoro::Task<ShellResult> runShell(QStringList arguments, double timeout);

  // The iOS simulators, sorted by name; empty when anything fails.
  QCoro::Task<QList<SimulatorDevice>> listDevices();
  // True at once for a device already "Booted".
  QCoro::Task<bool> bootDevice(SimulatorDevice device);
  QCoro::Task<bool> installApp(QString appPath, SimulatorDevice device);
  QCoro::Task<bool> launchApp(QString bundleIdentifier, SimulatorDevice device);
  // The screen of the device, decoded off the main thread; none when the
  // tool fails, the file is no image or the udid is not a plain name.
  QCoro::Task<std::optional<QImage>> takeScreenshot(SimulatorDevice device);

  // Stops the polling that runs, if any, and starts a new one: a screenshot
  // at once, then one every `interval` seconds, each image handed to
  // `handler` on the main thread. Runs until the next call replaces it.
  void startScreenshotPolling(SimulatorDevice device, ScreenshotHandler handler, double interval);
  bool isPolling() const { return polling_.has_value(); }

  // The device list from the tool's JSON text (iOS runtimes only, devices
  // marked unavailable dropped, sorted by name); empty when undecodable.
  static QList<SimulatorDevice> parseDeviceList(const QByteArray& json);
  // "com.apple.CoreSimulator.SimRuntime.iOS-17-2" → "iOS.17.2".
  static QString runtimeText(const QString& runtimeIdentifier);
  // Where the screenshots of a device go; none for a udid that is not made
  // of letters, digits and "-" only.
  static std::optional<QString> screenshotPath(const QString& udid);

 Q_SIGNALS:
  void isXcodeAvailableChanged();

 private:
  QCoro::Task<> runPolling(SimulatorDevice device, ScreenshotHandler handler, qint64 intervalMs,
                           CancelToken token);

  std::shared_ptr<ProcessRunning> runner_;
  Clock& clock_;
  bool isXcodeAvailable_ = false;
  std::optional<CancelToken> polling_;
};

}  // namespace korvantis
