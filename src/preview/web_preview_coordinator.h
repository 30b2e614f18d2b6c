#pragma once
// The logic of one embedded web preview: the page starts as the shell page;
// each new HTML text is pushed into it by script once it has loaded, or
// loaded as a page of its own when it loads scripts by URL or uses an
// import map. Texts that arrive while a page loads wait; only the last one
// is shown. So do texts that arrive while the page still takes the one
// before, or less than 100 ms after it (a streamed reply outruns the page):
// the latest follows on that schedule. A text whose content for the page
// is what the page shows already (a streamed document whose body has not
// closed yet) is not pushed again. A large content goes into the page in
// pieces, one per turn of the event loop; a newer text whose turn has come
// takes the place of the pieces not yet sent. Main thread only.
#include "base/clock.h"
#include "preview/web_page_surface.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringView>
#include <memory>
#include <optional>
#include <utility>

namespace korvantis {

// What the shell page's updateContent gets of an HTML text, found in one
// pass over its tags: the document's style blocks followed by its body's
// inner HTML, or the whole text when it has no body (or neither); and
// whether the text must instead be loaded as a page of its own (it loads a
// script by URL or opens an import map, in any letter case).
class PageContent {
 public:
  PageContent() = default;
  // `before`, when given, is the content of an earlier text: a text that
  // begins with that one (a streamed page that grew) is scanned only where
  // it differs.
  explicit PageContent(const QString& html, const PageContent* before = nullptr);

  bool needsFullPage() const { return needsFullPage_; }
  // The content in order, as views into the text (valid while this lives).
  QList<QStringView> parts() const;
  qsizetype size() const;
  QString text() const;
  // Same characters, wherever they stand in their texts.
  bool sameTextAs(const PageContent& other) const;

 private:
  using Spans = QList<std::pair<qsizetype, qsizetype>>;  // start and length in the text
  // What the scan has found before `next`.
  struct ScanState {
    qsizetype next = 0;
    bool needsFullPage = false;
    qsizetype body = -1, bodyClose = -1, openStyle = -1;
    Spans styles;
  };
  // The longest look past a "<": " type=\"importmap\"" after "<script".
  static constexpr qsizetype kLookAhead = 24;
  static void scanTags(QStringView text, qsizetype until, ScanState& state);

  QString html_;
  Spans spans_;
  bool needsFullPage_ = false;
  // The scan up to where the rest of the text could not change it.
  ScanState resumeFrom_;
};

// Hands one content to the shell page. A content of at most kPieceSize
// UTF-16 units goes in one script, "updateContent('…');". A larger one goes
// in pieces of at most kPieceSize units, never cut inside a character, one
// script each: "updateContentPiece(n, '…', last);", which the page puts
// together and shows once the last has come (n tells hand-overs apart).
// The owner runs each script once the page has run the one before.
class ContentHandOver {
 public:
  static constexpr qsizetype kPieceSize = 64 * 1024;

  // Starts handing `content` over; whatever was left of the one before is
  // dropped.
  void begin(PageContent content);
  // Forgets the unsent rest of the current hand-over.
  void drop();
  bool hasNext() const { return !done_; }
  // The next script to run (none when nothing is left).
  QString nextScript();
  // Changes with every hand-over begun or dropped.
  quint64 number() const { return number_; }

 private:
  PageContent content_;
  qsizetype next_ = 0;  // units of the content already in scripts
  bool done_ = true;
  quint64 number_ = 0;
};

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
  // Back to the shell page as it loaded (by script, with no load): the
  // next text comes in as the first did. Texts not yet in the page are
  // dropped.
  void startOver();

  bool isLoaded() const { return isLoaded_; }
  const QString& lastHTML() const { return lastHTML_; }
  const std::optional<QString>& pendingHTML() const { return pendingHTML_; }
  bool isFullPageMode() const { return isFullPageMode_; }
  // A text pushed into the page that the page has not taken yet (all its
  // pieces).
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
  void sendPiece();
  void scriptDone(quint64 script);
  void showWaiting();
  bool waitingTurnHasCome() const;

  WebPageSurface& page_;
  Clock& clock_;
  QObject timerContext_;
  ScheduledCallHandle waitTimer_;
  std::optional<qint64> lastScriptMs_;
  // The content the page shows or takes (none before one, or after a
  // hand-over was given up).
  std::optional<PageContent> shownContent_;
  // The last text looked at: a streamed page grows from it.
  std::optional<PageContent> lastScan_;
  ContentHandOver handOver_;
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
