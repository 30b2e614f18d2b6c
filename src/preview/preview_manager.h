#pragma once
// What the preview shows: the HTML page, the device frame around it and the
// SwiftUI source of the simulator preview. Lives on the main thread.
#include <QObject>
#include <QString>
#include <optional>

namespace korvantis {

enum class WebDeviceFrame { iphone, ipad, desktop };

class PreviewManager : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString previewHTML READ previewHTML WRITE setPreviewHTML NOTIFY previewHTMLChanged)
 public:
  explicit PreviewManager(QObject* parent = nullptr) : QObject(parent) {}

  const QString& previewHTML() const { return previewHTML_; }
  void setPreviewHTML(QString html) {
    if (previewHTML_ == html) return;
    previewHTML_ = std::move(html);
    Q_EMIT previewHTMLChanged();
  }

  WebDeviceFrame webDeviceFrame() const { return webDeviceFrame_; }
  void setWebDeviceFrame(WebDeviceFrame frame) {
    if (webDeviceFrame_ == frame) return;
    webDeviceFrame_ = frame;
    Q_EMIT webDeviceFrameChanged();
  }

  // Not observed.
  std::optional<QString> lastDetectedSwiftCode;
  bool isBuildingForSimulator = false;

 Q_SIGNALS:
  void previewHTMLChanged();
  void webDeviceFrameChanged();

 private:
  QString previewHTML_;
  WebDeviceFrame webDeviceFrame_ = WebDeviceFrame::desktop;
};

}  // namespace korvantis
