#pragma once
// What the preview surfaces show: the active preview (web page or simulator),
// the device frame, the HTML and its load error, the simulator tool chain,
// devices, screenshot and build state, and the SwiftUI source the simulator
// builds. Pure state on the main thread: every setter signals a real change
// only.
#include <QImage>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <optional>

namespace korvantis {

enum class PreviewMode { web, simulator };
// Every case, in order.
QList<PreviewMode> allPreviewModes();
QString previewModeRawValue(PreviewMode mode);
std::optional<PreviewMode> previewModeFromRawValue(const QString& raw);

enum class WebDeviceFrame { iphone, ipad, desktop };
QList<WebDeviceFrame> allWebDeviceFrames();
QString webDeviceFrameRawValue(WebDeviceFrame frame);
std::optional<WebDeviceFrame> webDeviceFrameFromRawValue(const QString& raw);

// One iOS simulator as the simulator tool lists it; identified by udid.
struct SimulatorDevice {
  QString udid;
  QString name;
  QString runtime;
  QString state;

  bool operator==(const SimulatorDevice& other) const = default;
  QJsonObject toJson() const;
  // Fails (none, with the reason in *error) when any of the four keys is
  // missing or not a string.
  static std::optional<SimulatorDevice> fromJson(const QJsonObject& object, QString* error = nullptr);
};

size_t qHash(const SimulatorDevice& device, size_t seed = 0);

class PreviewManager : public QObject {
  Q_OBJECT
 public:
  explicit PreviewManager(QObject* parent = nullptr);

  PreviewMode previewMode() const { return previewMode_; }
  void setPreviewMode(PreviewMode mode);

  WebDeviceFrame webDeviceFrame() const { return webDeviceFrame_; }
  void setWebDeviceFrame(WebDeviceFrame frame);

  const QString& previewHTML() const { return previewHTML_; }
  void setPreviewHTML(QString html);

  const std::optional<QString>& previewLoadError() const { return previewLoadError_; }
  void setPreviewLoadError(std::optional<QString> error);

  bool isXcodeAvailable() const { return isXcodeAvailable_; }
  void setIsXcodeAvailable(bool available);

  const QList<SimulatorDevice>& simulatorDevices() const { return simulatorDevices_; }
  void setSimulatorDevices(QList<SimulatorDevice> devices);

  const std::optional<QString>& selectedSimulatorID() const { return selectedSimulatorID_; }
  void setSelectedSimulatorID(std::optional<QString> udid);

  const std::optional<QImage>& simulatorScreenshot() const { return simulatorScreenshot_; }
  void setSimulatorScreenshot(std::optional<QImage> image);

  const QString& simulatorBuildLog() const { return simulatorBuildLog_; }
  void setSimulatorBuildLog(QString log);

  bool isBuildingForSimulator() const { return isBuildingForSimulator_; }
  void setIsBuildingForSimulator(bool building);

  bool simulatorBuildFailed() const { return simulatorBuildFailed_; }
  void setSimulatorBuildFailed(bool failed);

  const std::optional<QString>& simulatorBootError() const { return simulatorBootError_; }
  void setSimulatorBootError(std::optional<QString> error);

  const std::optional<QString>& lastDetectedSwiftCode() const { return lastDetectedSwiftCode_; }
  void setLastDetectedSwiftCode(std::optional<QString> code);

 Q_SIGNALS:
  void previewModeChanged();
  void webDeviceFrameChanged();
  void previewHTMLChanged();
  void previewLoadErrorChanged();
  void isXcodeAvailableChanged();
  void simulatorDevicesChanged();
  void selectedSimulatorIDChanged();
  void simulatorScreenshotChanged();
  void simulatorBuildLogChanged();
  void isBuildingForSimulatorChanged();
  void simulatorBuildFailedChanged();
  void simulatorBootErrorChanged();
  void lastDetectedSwiftCodeChanged();

 private:
  template <typename T>
  void assign(T& field, T value, void (PreviewManager::*changed)()) {
    if (field == value) return;
    field = std::move(value);
    Q_EMIT(this->*changed)();
  }

  PreviewMode previewMode_ = PreviewMode::web;
  WebDeviceFrame webDeviceFrame_ = WebDeviceFrame::iphone;
  QString previewHTML_;
  std::optional<QString> previewLoadError_;
  bool isXcodeAvailable_ = false;
  QList<SimulatorDevice> simulatorDevices_;
  std::optional<QString> selectedSimulatorID_;
  std::optional<QImage> simulatorScreenshot_;
  QString simulatorBuildLog_;
  bool isBuildingForSimulator_ = false;
  bool simulatorBuildFailed_ = false;
  std::optional<QString> simulatorBootError_;
  std::optional<QString> lastDetectedSwiftCode_;
};

}  // namespace korvantis
