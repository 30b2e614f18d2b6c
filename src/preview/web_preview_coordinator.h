#pragma once
// The logic of one embedded web preview: the page starts as the shell page;
// each new HTML text is pushed into it by script once it has loaded, or
// loaded as a page of its own when it loads scripts by URL or uses an
// import map. Texts that arrive while a page loads wait; only the last one
// is shown. So do texts that arrive while the page still takes the one
// before, or less than 100 ms after it (a streamed reply outruns the page):
// the latest follows on that schedule. A text whose content for the page
// is what the page shows already (a streamed document whose body has not
// closed yet) is not pushed again. Main thread only.
#include "base/clock.h"
#include "preview/web_page_surface.h"

#include <QObject>
#include <QString>
#include <memory>
#include <optional>

namespace korvantis {

class WebPreviewCoordinator {
 public:
  // Starts loading the shell page into the surface, which must outlive
  // the coordinator.
  explicit WebPreviewCoordinator(WebPageSurface& page, Clock& clock = Clock::system());
  ~WebPreviewCoordinator();

  // A new text for the preview: unchanged texts are skipped.
  void setHTML(const QString& html);
  // The surface's current load has finished.
  void didFinish();

  bool isLoaded() const { return isLoaded_; }
  const QString& lastHTML() const { return lastHTML_; }
  const std::optional<QString>& pendingHTML() const { return pendingHTML_; }
  bool isFullPageMode() const { return isFullPageMode_; }
  // A text pushed into the page that the page has not taken yet.
  bool isScriptInFlight() const { return scriptInFlight_; }
  // The least time between two texts pushed into the page.
  static constexpr qint64 kUpdateIntervalMs = 100;

  // Whether a text must be loaded as a page of its own: it loads a script
  // by URL or opens an import map (any letter case).
  static bool needsFullPage(const QString& html);
  // The text handed to the shell page: the document's style blocks followed
  // by its body's inner HTML, or the text itself when it has no body.
  static QString extractBody(const QString& html);
  // The text as the inside of a single-quoted script string.
  static QString escapeForScript(const QString& text);
  // "updateContent('…');" with the extracted and escaped body of html.
  static QString updateContentScript(const QString& html);
  // The base URL of a page loaded on its own.
  static QUrl fullPageBaseURL();

 private:
  void loadContent(const QString& html);
  void loadPage(const QString& html, const QUrl& baseURL);
  void scriptDone(quint64 script);
  void showWaiting();

  WebPageSurface& page_;
  Clock& clock_;
  QObject timerContext_;
  ScheduledCallHandle waitTimer_;
  std::optional<qint64> lastScriptMs_;
  // The script that put the current page's content in (empty before one).
  QString shownScript_;
  // Ends with the coordinator: a script finished after that is ignored.
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
  bool scriptInFlight_ = false;
  quint64 scriptNumber_ = 0;
  std::optional<QString> waitingForScript_;
  bool isLoaded_ = false;
  QString lastHTML_;
  std::optional<QString> pendingHTML_;
  bool isFullPageMode_ = false;
};

}  // namespace korvantis
