#pragma once
// The embedded web preview: a web view that starts on the shell page and
// shows each new HTML text through its coordinator (by script into the
// shell page, or as a page of its own). It draws no frame; the preview tab
// puts it into a DeviceFrameView.
#include "preview/preview_manager.h"
#include "preview/web_page_surface.h"
#include "preview/web_preview_coordinator.h"

#include <QWidget>
#include <memory>

namespace korvantis {

class WebPreviewPanel : public QWidget {
  Q_OBJECT
 public:
  WebPreviewPanel(const QString& html, WebDeviceFrame deviceFrame, QWidget* parent = nullptr);
  ~WebPreviewPanel() override;

  void setHTML(const QString& html);
  // The page back to how it loaded: the next text comes in as the first.
  void startOver() { coordinator_->startOver(); }
  // The frame the caller shows the panel in; the panel itself does not
  // depend on it.
  void setDeviceFrame(WebDeviceFrame frame) { deviceFrame_ = frame; }
  WebDeviceFrame deviceFrame() const { return deviceFrame_; }

  // Whether the page shows scroll bars (it does at first). Without them a
  // page still scrolls; every page loaded from then on is told so.
  void setScrollBarsShown(bool shown);
  bool scrollBarsShown() const { return scrollBarsShown_; }

  const WebPreviewCoordinator& coordinator() const { return *coordinator_; }
  QWidget* webView() const { return view_; }

 Q_SIGNALS:
  // A load of the panel's page has finished (after its coordinator knows).
  void pageLoaded();

 private:
  void hideScrollBars();

  WebDeviceFrame deviceFrame_;
  bool scrollBarsShown_ = true;
  WebPageSurface* page_ = nullptr;
  QWidget* view_ = nullptr;
  std::unique_ptr<WebPreviewCoordinator> coordinator_;
};

}  // namespace korvantis
