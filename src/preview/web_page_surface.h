#pragma once
// What the preview logic needs of a web view: load a page from a string
// (with a base URL, or none) and run a script in the loaded page. The web
// view's owner reports each finished load back to the logic; script
// results and errors are ignored, but `done` (when given) is called once the
// page has run the script.
#include <QString>
#include <QUrl>
#include <functional>

namespace korvantis {

class WebPageSurface {
 public:
  virtual ~WebPageSurface() = default;
  virtual void loadHTML(const QString& html, const QUrl& baseURL) = 0;
  virtual void runScript(const QString& script, std::function<void()> done) = 0;
};

}  // namespace korvantis
