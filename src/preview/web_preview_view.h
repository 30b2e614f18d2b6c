#pragma once
// The web view of the previews. It shows only what the preview loads into
// it: strings, with or without a base URL, and pages too large for a string
// load served from memory by the program's own URL scheme. No local files,
// nothing bridged into the page, no new windows, no navigation away from the
// loaded page (in-page anchors still work). Scripts and styles by URL load.
#include "preview/web_page_surface.h"

#include <QWebEngineView>
#include <functional>

namespace korvantis {

// Before the application object is made: the web engine's start-up
// settings, and the sandbox switched off when the program runs as root (the
// engine will not start otherwise). Made up for at the first web view when
// it was not called.
void prepareWebEngine();

class WebPreviewView : public QWebEngineView, public WebPageSurface {
  Q_OBJECT
 public:
  explicit WebPreviewView(QWidget* parent = nullptr);
  ~WebPreviewView() override;

  void loadHTML(const QString& html, const QUrl& baseURL) override;
  void runScript(const QString& script, std::function<void()> done) override;

 Q_SIGNALS:
  // A load of the main page finished without failing.
  void pageLoaded();

 private:
  quint64 servedPage_ = 0;
};

// A web view as the preview panels and the window use it: the widget, its
// page surface, and a call for each finished load.
struct WebPageParts {
  QWidget* widget = nullptr;
  WebPageSurface* page = nullptr;
};
using WebPageFactory = std::function<WebPageParts(QWidget* parent, std::function<void()> onLoaded)>;
// Makes a WebPreviewView unless a factory was set (tests set stand-ins).
WebPageParts makeWebPage(QWidget* parent, std::function<void()> onLoaded);
void setWebPageFactory(WebPageFactory factory);

}  // namespace korvantis
