#pragma once
// The web view of the previews, built into the web engine module. It shows
// only what the preview loads into it: strings, with or without a base URL,
// and pages too large for a string load served from memory by the program's
// own URL scheme. No local files, nothing bridged into the page, no new
// windows, no navigation away from the loaded page (in-page anchors still
// work). Scripts and styles by URL load.
#include "preview/web_page_surface.h"

#include <QWebEngineView>
#include <functional>

namespace korvantis {

class WebPreviewView : public QWebEngineView, public WebPageSurface {
  Q_OBJECT
 public:
  explicit WebPreviewView(QWidget* parent = nullptr);
  ~WebPreviewView() override;

  void loadHTML(const QString& html, const QUrl& baseURL) override;
  void runScript(const QString& script, std::function<void()> done) override;

 protected:
  void childEvent(QChildEvent* event) override;

 Q_SIGNALS:
  // A load of the main page finished without failing.
  void pageLoaded();

 private:
  quint64 servedPage_ = 0;
};

}  // namespace korvantis
