/*
 * Turns preview modes, device frames and simulator records into their stored forms and back, and
 * holds the preview state. Each setter hands its field, the new value and its signal to assign,
 * which returns early on an equal value and otherwise stores before it emits. A directly connected
 * slot therefore reads the new value through the getter. The setters work independently: none
 * changes another field.
 */
#include "preview_manager.h"

#include "base/json.h"
#include "model/json_records.h"

#include <QHash>

namespace korvantis {

QList<PreviewMode> allPreviewModes() { return {PreviewMode::web, PreviewMode::simulator}; }

QString previewModeRawValue(PreviewMode mode) {
  // Any mode but web gives "simulator", so a third mode would need a branch of its own here.
  return mode == PreviewMode::web ? QStringLiteral("web") : QStringLiteral("simulator");
}

std::optional<PreviewMode> previewModeFromRawValue(const QString& raw) {
  return enumerationFromRawValue(raw, allPreviewModes(), previewModeRawValue);
}

QList<WebDeviceFrame> allWebDeviceFrames() {
  return {WebDeviceFrame::iphone, WebDeviceFrame::ipad, WebDeviceFrame::desktop};
}

QString webDeviceFrameRawValue(WebDeviceFrame frame) {
  switch (frame) {
    case WebDeviceFrame::iphone: return QStringLiteral("iphone");
    case WebDeviceFrame::ipad: return QStringLiteral("ipad");
    case WebDeviceFrame::desktop: return QStringLiteral("desktop");
  }
  // Reached only by a value outside the three cases; with no default label, a compiler can warn
  // when a new case is left out above.
  return QString();
}

std::optional<WebDeviceFrame> webDeviceFrameFromRawValue(const QString& raw) {
  return enumerationFromRawValue(raw, allWebDeviceFrames(), webDeviceFrameRawValue);
}

QJsonObject SimulatorDevice::toJson() const {
  return QJsonObject{{QStringLiteral("udid"), udid},
                     {QStringLiteral("name"), name},
                     {QStringLiteral("runtime"), runtime},
                     {QStringLiteral("state"), state}};
}

std::optional<SimulatorDevice> SimulatorDevice::fromJson(const QJsonObject& object, QString* error) {
  JsonReader r(object);
  SimulatorDevice d;
  d.udid = r.string(QStringLiteral("udid"));
  d.name = r.string(QStringLiteral("name"));
  d.runtime = r.string(QStringLiteral("runtime"));
  d.state = r.string(QStringLiteral("state"));
  return readerResult(r, std::move(d), error);
}

size_t qHash(const SimulatorDevice& d, size_t seed) {
  // Covers the four fields that == compares, so equal devices hash alike; one udid in two states
  // makes two different keys.
  return qHashMulti(seed, d.udid, d.name, d.runtime, d.state);
}

PreviewManager::PreviewManager(QObject* parent) : QObject(parent) {}

void PreviewManager::setPreviewMode(PreviewMode v) {
  assign(previewMode_, v, &PreviewManager::previewModeChanged);
}
void PreviewManager::setWebDeviceFrame(WebDeviceFrame v) {
  assign(webDeviceFrame_, v, &PreviewManager::webDeviceFrameChanged);
}
void PreviewManager::setPreviewHTML(QString v) {
  assign(previewHTML_, std::move(v), &PreviewManager::previewHTMLChanged);
}
void PreviewManager::setPreviewLoadError(std::optional<QString> v) {
  // None and an empty text are unequal, so going from one to the other signals.
  assign(previewLoadError_, std::move(v), &PreviewManager::previewLoadErrorChanged);
}
void PreviewManager::setIsXcodeAvailable(bool v) {
  assign(isXcodeAvailable_, v, &PreviewManager::isXcodeAvailableChanged);
}
void PreviewManager::setSimulatorDevices(QList<SimulatorDevice> v) {
  // Lists compare element by element, in order: a changed state of one device, or the same devices
  // reordered, signals.
  assign(simulatorDevices_, std::move(v), &PreviewManager::simulatorDevicesChanged);
}
void PreviewManager::setSelectedSimulatorID(std::optional<QString> v) {
  assign(selectedSimulatorID_, std::move(v), &PreviewManager::selectedSimulatorIDChanged);
}
void PreviewManager::setSimulatorScreenshot(std::optional<QImage> v) {
  // QImage compares contents, so a new capture with the same pixels signals nothing, at the cost
  // of a comparison that can be slow for equal images.
  assign(simulatorScreenshot_, std::move(v), &PreviewManager::simulatorScreenshotChanged);
}
void PreviewManager::setSimulatorBuildLog(QString v) {
  // Replaces the whole log, so a caller adding a line must pass the full text.
  assign(simulatorBuildLog_, std::move(v), &PreviewManager::simulatorBuildLogChanged);
}
void PreviewManager::setIsBuildingForSimulator(bool v) {
  assign(isBuildingForSimulator_, v, &PreviewManager::isBuildingForSimulatorChanged);
}
void PreviewManager::setSimulatorBuildFailed(bool v) {
  assign(simulatorBuildFailed_, v, &PreviewManager::simulatorBuildFailedChanged);
}
void PreviewManager::setSimulatorBootError(std::optional<QString> v) {
  assign(simulatorBootError_, std::move(v), &PreviewManager::simulatorBootErrorChanged);
}
void PreviewManager::setLastDetectedSwiftCode(std::optional<QString> v) {
  assign(lastDetectedSwiftCode_, std::move(v), &PreviewManager::lastDetectedSwiftCodeChanged);
}

}  // namespace korvantis
