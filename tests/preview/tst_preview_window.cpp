// The embedded preview's coordinator and the live-preview controller against
// fake web views and a fake window, on a manual clock: what waits for a load,
// what is skipped, full pages and the shell page, the debounce, the preview
// tab's gating, patches, closing and the debate arena.
#include "base/paths.h"
#include "file_write_watch.h"
#include "preview/preview_shell.h"
#include "preview/preview_window_controller.h"
#include "preview/web_preview_coordinator.h"
#include "support/fake_preview_surface.h"
#include "support/temp_home.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTest>

using namespace korvantis;
using test::FakePreviewWindow;
using test::FakeWebPage;

namespace {

const QString kFullPage = QStringLiteral("<html><head><Script Src=\"https://cdn.example/x.js\"></script></head>"
                                         "<body><div id=app></div></body></html>");
const QUrl kLocalhost(QStringLiteral("https://localhost"));

QString script(const QString& html) { return WebPreviewCoordinator::updateContentScript(html); }

// One script of a content handed over in pieces, read back.
struct Piece {
  quint64 handOver = 0;
  QString text;
  bool last = false;
};

// The text inside a single-quoted script string, unescaped.
QString unescaped(QStringView quoted) {
  QString text;
  for (qsizetype i = 0; i < quoted.size(); ++i) {
    if (quoted[i] != u'\\') {
      text += quoted[i];
      continue;
    }
    const QChar next = quoted[++i];
    if (next == u'n') text += u'\n';
    else if (next == u'u') {
      text += QChar(quoted.mid(i + 1, 4).toUShort(nullptr, 16));
      i += 4;
    } else text += next;
  }
  return text;
}

std::optional<Piece> pieceOf(const QString& script) {
  static const QRegularExpression form(QStringLiteral("^updateContentPiece\\((\\d+), '(.*)', (true|false)\\);$"),
                                       QRegularExpression::DotMatchesEverythingOption);
  const QRegularExpressionMatch m = form.match(script);
  if (!m.hasMatch()) return std::nullopt;
  return Piece{m.captured(1).toULongLong(), unescaped(m.capturedView(2)), m.captured(3) == QLatin1String("true")};
}

const QString kPieceStyle = QStringLiteral("<style>p{color:red}</style>");

// Exactly `units` UTF-16 units of Cyrillic text, quotes, backslashes and line
// breaks.
QString filler(qsizetype units) {
  const QString pattern = QStringLiteral("Свежая выпечка 'утром' \\ каждый день\r\n");
  QString text = pattern.repeated(units / pattern.size() + 1);
  text.truncate(units);
  return text;
}

struct ControllerFixture {
  test::TempHome home;
  ManualClock clock;
  PreviewWindowController& controller = PreviewWindowController::shared();
  QStringList reported;
  std::unique_ptr<FakePreviewWindow> window;
  ControllerFixture() {
    controller.resetForTesting();
    window = std::make_unique<FakePreviewWindow>(controller);
    controller.setClock(clock);
    controller.onHTMLChanged = [this](const QString& html) { reported.append(html); };
  }
  ~ControllerFixture() {
    window.reset();
    controller.resetForTesting();
  }
  // Opens the window on a shell page with `html` and finishes the load.
  void openLoaded(const QString& html) {
    controller.showPreview(html);
    window->finishLoad();
  }
};

}  // namespace

class PreviewWindowTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void coordinatorShowsOnlyTheLastTextOnceLoaded() {
    FakeWebPage page;
    ManualClock clock;
    WebPreviewCoordinator c(page, clock);
    QCOMPARE(page.loads.size(), 1);
    QCOMPARE(page.loads.at(0).html, previewShellHTML());
    QVERIFY(page.loads.at(0).baseURL.isEmpty());
    c.setHTML(QStringLiteral("<p>1</p>"));
    c.setHTML(QStringLiteral("<p>2</p>"));
    QVERIFY(page.scripts.isEmpty());
    c.didFinish();
    QCOMPARE(page.scripts, QStringList{script(QStringLiteral("<p>2</p>"))});
    c.setHTML(QStringLiteral("<p>2</p>"));  // unchanged: nothing
    c.setHTML(QStringLiteral("<p>3</p>"));
    c.setHTML(QStringLiteral("<p>3</p>"));
    clock.advance(WebPreviewCoordinator::kUpdateIntervalMs);
    QCOMPARE(page.scripts.size(), 2);
    QCOMPARE(page.loads.size(), 1);
  }

  // A streamed page: one text every 20 ms goes in at most every 100 ms, the
  // first at once and the last one always.
  void coordinatorPushesAStreamOnTheInterval() {
    FakeWebPage page;
    ManualClock clock;
    WebPreviewCoordinator c(page, clock);
    c.didFinish();
    QList<qint64> pushedAt;
    for (int i = 0; i < 10; ++i) {
      c.setHTML(QStringLiteral("<p>%1</p>").arg(i));
      if (page.scripts.size() > pushedAt.size()) pushedAt.append(clock.monotonicMs());
      clock.advance(20);
      if (page.scripts.size() > pushedAt.size()) pushedAt.append(clock.monotonicMs());
    }
    clock.advance(1000);
    QCOMPARE(page.scripts, (QStringList{script("<p>0</p>"), script("<p>4</p>"), script("<p>9</p>")}));
    QCOMPARE(pushedAt, (QList<qint64>{0, 100, 200}));
    QCOMPARE(clock.pendingCount(), 0);
    // Once the interval has passed, a new text goes in at once.
    c.setHTML(QStringLiteral("<p>10</p>"));
    QCOMPARE(page.scripts.last(), script("<p>10</p>"));
    // A full page waiting its turn is looked at when it comes.
    c.setHTML(QStringLiteral("<p>11</p>"));
    c.setHTML(kFullPage);
    QCOMPARE(page.loads.size(), 1);
    clock.advance(WebPreviewCoordinator::kUpdateIntervalMs);
    QCOMPARE(page.loads.size(), 2);
    QCOMPARE(page.loads.last().html, kFullPage);
    QCOMPARE(page.scripts.size(), 4);
  }

  // A document streamed in: until its body closes, only its style reaches the
  // page, once; the closed body follows.
  void coordinatorPushesOnlyWhatChangesThePage() {
    FakeWebPage page;
    ManualClock clock;
    WebPreviewCoordinator c(page, clock);
    c.didFinish();
    const QString head = QStringLiteral("<html><head><style>p{color:red}</style></head><body>\n<p>один</p>");
    c.setHTML(head);
    clock.advance(100);
    c.setHTML(head + QStringLiteral("\n<p>два"));
    clock.advance(100);
    c.setHTML(head + QStringLiteral("\n<p>два</p>"));
    clock.advance(100);
    QCOMPARE(page.scripts, QStringList{QStringLiteral("updateContent('<style>p{color:red}</style>');")});
    c.setHTML(head + QStringLiteral("\n<p>два</p>\n</body></html>"));
    clock.advance(100);
    QCOMPARE(page.scripts.size(), 2);
    QCOMPARE(page.scripts.last(), QStringLiteral("updateContent('<style>p{color:red}</style>\\n<p>один</p>\\n<p>два</p>\\n');"));
    // A new page takes its content again.
    c.setHTML(kFullPage);
    c.didFinish();
    c.setHTML(head);
    c.didFinish();
    QCOMPARE(page.scripts.size(), 3);
    QCOMPARE(page.scripts.last(), page.scripts.first());
  }

  void coordinatorFullPageThenShellThenScript() {
    FakeWebPage page;
    ManualClock clock;
    WebPreviewCoordinator c(page, clock);
    c.didFinish();
    c.setHTML(kFullPage);
    QCOMPARE(page.loads.size(), 2);
    QCOMPARE(page.loads.at(1).html, kFullPage);
    QCOMPARE(page.loads.at(1).baseURL, kLocalhost);
    QVERIFY(c.isFullPageMode() && !c.isLoaded());
    c.setHTML(QStringLiteral("<p>a</p>"));  // waits for the full page
    c.didFinish();
    // Back to the shell page; the text follows its load.
    QCOMPARE(page.loads.size(), 3);
    QCOMPARE(page.loads.at(2).html, previewShellHTML());
    QVERIFY(!c.isFullPageMode());
    QVERIFY(page.scripts.isEmpty());
    c.didFinish();
    QCOMPARE(page.scripts, QStringList{script(QStringLiteral("<p>a</p>"))});
  }

  void coordinatorKeepsOneTextInThePageAtATime() {
    FakeWebPage page;
    page.scriptsRunAtOnce = false;
    ManualClock clock;
    WebPreviewCoordinator c(page, clock);
    c.didFinish();
    c.setHTML(QStringLiteral("<p>1</p>"));
    c.setHTML(QStringLiteral("<p>2</p>"));  // the page still takes the first
    c.setHTML(QStringLiteral("<p>3</p>"));
    clock.advance(500);
    QCOMPARE(page.scripts, QStringList{script("<p>1</p>")});
    page.finishScripts();
    QCOMPARE(page.scripts, (QStringList{script("<p>1</p>"), script("<p>3</p>")}));
    // The page has not taken the third yet: the next texts wait; the latest
    // follows once it has, and the interval since the third went in has passed.
    c.setHTML(QStringLiteral("<p>4</p>"));
    c.setHTML(QStringLiteral("<p>5</p>"));
    page.finishScripts();
    QCOMPARE(page.scripts.size(), 2);
    clock.advance(WebPreviewCoordinator::kUpdateIntervalMs - 1);
    QCOMPARE(page.scripts.size(), 2);
    clock.advance(1);
    QCOMPARE(page.scripts.last(), script("<p>5</p>"));
    page.finishScripts();
    QVERIFY(!c.isScriptInFlight());
    // A new page drops what waited for the old one.
    c.setHTML(QStringLiteral("<p>6</p>"));
    c.setHTML(kFullPage);
    clock.advance(WebPreviewCoordinator::kUpdateIntervalMs);
    QCOMPARE(page.scripts.size(), 3);
    QCOMPARE(page.loads.last().html, kFullPage);
    c.didFinish();
    c.setHTML(QStringLiteral("<p>7</p>"));
    c.didFinish();
    QCOMPARE(page.scripts.last(), script("<p>7</p>"));
    QVERIFY(c.isScriptInFlight());
  }

  // A large content goes into the page in pieces, one script each, the
  // next once the page has run the one before; put together, they make the
  // content exactly, and no piece ends inside a character.
  void largeContentGoesInPieces_data() {
    QTest::addColumn<QString>("body");
    QTest::addColumn<int>("pieces");
    // The content is the style block, then the body.
    const qsizetype piece = ContentHandOver::kPieceSize - kPieceStyle.size();
    const QString emoji = QStringLiteral("\U0001F9C1");  // two units
    QTest::newRow("one piece at most") << filler(piece) << 1;
    QTest::newRow("one unit more") << filler(piece + 1) << 2;
    QTest::newRow("emoji across the first cut")
        << filler(piece - 1) + emoji + filler(ContentHandOver::kPieceSize) << 3;
    QTest::newRow("emoji just before the cut") << filler(piece - 2) + emoji + filler(10) << 2;
    // Odd after the style: every cut but the last falls inside an emoji.
    QTest::newRow("emoji after emoji") << emoji.repeated(ContentHandOver::kPieceSize) << 3;
    QTest::newRow("a megabyte") << filler(512 * 1024) + emoji << 9;
  }
  void largeContentGoesInPieces() {
    QFETCH(QString, body);
    QFETCH(int, pieces);
    FakeWebPage page;
    page.scriptsRunAtOnce = false;
    ManualClock clock;
    WebPreviewCoordinator c(page, clock);
    c.didFinish();
    const QString html = QStringLiteral("<html><head>") + kPieceStyle + QStringLiteral("</head><body>") + body +
                         QStringLiteral("</body></html>");
    c.setHTML(html);
    QString expected = WebPreviewCoordinator::extractBody(html);
    expected.remove(QLatin1Char('\r'));
    if (pieces == 1) {
      QCOMPARE(page.scripts, QStringList{script(html)});
      return;
    }
    QString joined;
    std::optional<quint64> handOver;
    for (int i = 0; i < pieces; ++i) {
      // One script at a time: the next comes once the page has run it.
      QCOMPARE(page.scripts.size(), i + 1);
      QVERIFY(c.isScriptInFlight());
      const std::optional<Piece> p = pieceOf(page.scripts.last());
      QVERIFY2(p, qPrintable(page.scripts.last().left(60)));
      QCOMPARE(p->last, i == pieces - 1);
      if (!handOver) handOver = p->handOver;
      QCOMPARE(p->handOver, *handOver);
      QVERIFY(!p->text.isEmpty() && !p->text.back().isHighSurrogate() && !p->text.front().isLowSurrogate());
      QVERIFY(p->text.size() <= ContentHandOver::kPieceSize);
      joined += p->text;
      page.finishScripts();
    }
    QCOMPARE(page.scripts.size(), pieces);
    QVERIFY(!c.isScriptInFlight());
    QCOMPARE(joined.size(), expected.size());
    QVERIFY(joined == expected);
  }

  // A newer text waits for the pieces while its turn has not come; once it
  // has, the pieces not yet sent are given up for it. The same content
  // again is then handed over anew, under another number.
  void aNewerTextTakesThePlaceOfUnsentPieces() {
    FakeWebPage page;
    page.scriptsRunAtOnce = false;
    ManualClock clock;
    WebPreviewCoordinator c(page, clock);
    c.didFinish();
    const QString large = QStringLiteral("<div>") + filler(3 * ContentHandOver::kPieceSize) + QStringLiteral("</div>");
    c.setHTML(large);
    c.setHTML(QStringLiteral("<p>newer</p>"));
    clock.advance(10);
    page.finishScripts();  // the turn has not come: the second piece follows
    QCOMPARE(page.scripts.size(), 2);
    QVERIFY(pieceOf(page.scripts.last()));
    clock.advance(WebPreviewCoordinator::kUpdateIntervalMs);
    QCOMPARE(page.scripts.size(), 2);  // nothing while the page runs a piece
    page.finishScripts();
    QCOMPARE(page.scripts.size(), 3);
    QCOMPARE(page.scripts.last(), script(QStringLiteral("<p>newer</p>")));
    page.finishScripts();
    QVERIFY(!c.isScriptInFlight());
    clock.advance(1000);
    QCOMPARE(page.scripts.size(), 3);
    // The large text again: its pieces under a new number, all of them.
    c.setHTML(large);
    page.finishScripts();
    page.finishScripts();
    page.finishScripts();
    QCOMPARE(page.scripts.size(), 7);
    QVERIFY(pieceOf(page.scripts.last())->last);
    QVERIFY(pieceOf(page.scripts.at(3))->handOver != pieceOf(page.scripts.at(0))->handOver);
    page.finishScripts();
    QVERIFY(!c.isScriptInFlight());
  }

  // The window hands a large page over in pieces too; a newer text starts
  // its own hand-over and the old one sends nothing more.
  void theWindowHandsALargePageOverInPieces() {
    ControllerFixture f;
    f.openLoaded(QStringLiteral("<p>0</p>"));
    FakeWebPage* page = f.window->page();
    page->scriptsRunAtOnce = false;
    const QString large = QStringLiteral("<div>") + filler(2 * ContentHandOver::kPieceSize) + QStringLiteral("</div>");
    f.controller.showPreview(large);
    QCOMPARE(page->scripts.size(), 2);
    const std::optional<Piece> first = pieceOf(page->scripts.last());
    QVERIFY(first && !first->last);
    f.controller.showPreview(QStringLiteral("<p>1</p>"));
    QCOMPARE(page->scripts.size(), 3);
    QCOMPARE(page->scripts.last(), script(QStringLiteral("<p>1</p>")));
    page->finishScripts();  // the old piece's end sends nothing more
    QCOMPARE(page->scripts.size(), 3);
    f.controller.showPreview(large);
    QString joined;
    while (page->scripts.size() < 20) {
      const std::optional<Piece> p = pieceOf(page->scripts.last());
      QVERIFY(p && p->handOver != first->handOver);
      joined += p->text;
      if (p->last) break;
      page->finishScripts();
    }
    QString expected = WebPreviewCoordinator::extractBody(large);
    expected.remove(QLatin1Char('\r'));
    QVERIFY(joined == expected);
  }

  void showPreviewOpensThenRefreshes() {
    ControllerFixture f;
    f.controller.showPreview(QStringLiteral("<p>a</p>"));
    QCOMPARE(f.reported, QStringList{"<p>a</p>"});
    QCOMPARE(f.window->made.size(), 1);
    QCOMPARE(f.window->made.at(0),
             (PreviewWindowLook{QSize(700, 500), QStringLiteral("Korvantis — Live Preview"), QColor(Qt::white)}));
    QCOMPARE(f.window->page()->loads.at(0).html, previewShellHTML());
    QCOMPARE(f.controller.pendingHTML(), std::optional<QString>("<p>a</p>"));
    f.window->finishLoad();
    QCOMPARE(f.window->page()->scripts, QStringList{script("<p>a</p>")});
    // The same page again is still reported and shown, and the window comes forward.
    f.controller.showPreview(QStringLiteral("<p>a</p>"));
    QCOMPARE(f.reported.size(), 2);
    QCOMPARE(f.window->page()->scripts.size(), 2);
    QCOMPARE(f.window->broughtToFront, 1);
    QCOMPARE(f.window->made.size(), 1);
    // An empty text opens the shell page, which the empty text then clears.
    f.window->visible = false;  // the user closed it
    f.controller.openWindow(QString());
    f.window->finishLoad();
    QCOMPARE(f.window->page()->scripts, QStringList{script(QString())});
    QCOMPARE(f.controller.lastHTML(), QStringLiteral("<p>a</p>"));
  }

  void fullPagesInTheWindow() {
    ControllerFixture f;
    QFile::remove(PreviewWindowController::debugCopyPath());
    f.controller.showPreview(kFullPage);
    QCOMPARE(f.window->made.at(0).background, QColor(Qt::black));
    QCOMPARE(f.window->page()->loads.at(0).html, kFullPage);
    QCOMPARE(f.window->page()->loads.at(0).baseURL, kLocalhost);
    QVERIFY(!QFile::exists(PreviewWindowController::debugCopyPath()));  // none when opening
    f.window->finishLoad();
    QVERIFY(!f.controller.pendingHTML());

    // A text without scripts by URL brings the shell page back first.
    f.controller.showPreview(QStringLiteral("<p>b</p>"));
    QCOMPARE(f.window->page()->loads.last().html, previewShellHTML());
    f.window->finishLoad();
    QCOMPARE(f.window->page()->scripts, QStringList{script("<p>b</p>")});

    // A full page reaching the open, loaded window leaves a private copy.
    const QString second = kFullPage + QStringLiteral("<!-- v2 -->");
    f.controller.showPreview(second);
    QCOMPARE(f.window->page()->loads.last().html, second);
    QCOMPARE(f.window->page()->loads.last().baseURL, kLocalhost);
    PreviewFileWorker::shared().waitForIdle();
    const QString copy = PreviewWindowController::debugCopyPath();
    QVERIFY(copy.startsWith(privateTempFolder() + QLatin1Char('/')));
    QFile file(copy);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(file.readAll()), second);
    QCOMPARE(QFileInfo(copy).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
             QFileDevice::Permissions());
  }

  // While a page streams into the open window, its copies are written off
  // the main thread, and the newest one is what stays.
  void debugCopiesOffTheMainThread() {
    ControllerFixture f;
    test::FileWriteWatch writes;
    f.openLoaded(QStringLiteral("<p>a</p>"));
    QString page;
    for (int i = 1; i <= 20; ++i) {
      page = kFullPage + QStringLiteral("<!-- %1 -->").arg(i) + filler(200000);
      f.controller.scheduleUpdate(page);
      f.clock.advance(100);
      f.window->finishLoad();
    }
    QCOMPARE(f.window->page()->loads.last().html, page);
    const QStringList written = writes.names();
    QVERIFY(!written.isEmpty());
    QCOMPARE(written.count(QFileInfo(PreviewWindowController::debugCopyPath()).fileName()), written.size());
    QCOMPARE(writes.mainThreadWrites(), QStringList());
    QFile file(PreviewWindowController::debugCopyPath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(QString::fromUtf8(file.readAll()) == page);
  }

  void aBurstOfUpdatesCostsOneRefresh() {
    ControllerFixture f;
    f.openLoaded(QStringLiteral("<p>0</p>"));
    const int before = f.window->page()->scripts.size();
    for (int i = 1; i <= 10; ++i) {
      f.controller.scheduleUpdate(QStringLiteral("<p>%1</p>").arg(i));
      if (i < 10) f.clock.advance(20);
    }
    f.controller.scheduleUpdate(QStringLiteral("<p>10</p>"));  // unchanged: dropped
    QCOMPARE(f.reported.size(), 1 + 10);
    f.clock.advance(99);
    QCOMPARE(f.window->page()->scripts.size(), before);
    f.clock.advance(1);
    QCOMPARE(f.window->page()->scripts.size(), before + 1);
    QCOMPARE(f.window->page()->scripts.last(), script("<p>10</p>"));
    // A window the user closed is opened again at once.
    f.window->visible = false;
    f.controller.scheduleUpdate(QStringLiteral("<p>11</p>"));
    QCOMPARE(f.window->made.size(), 2);
    QCOMPARE(f.controller.pendingHTML(), std::optional<QString>("<p>11</p>"));
  }

  void thePreviewTabKeepsTheWindowShut() {
    ControllerFixture f;
    f.controller.setEmbeddedPreviewActive(true);
    f.controller.showPreview(QStringLiteral("<p>a</p>"));
    f.controller.scheduleUpdate(QStringLiteral("<p>b</p>"));
    QVERIFY(f.window->made.isEmpty());
    QCOMPARE(f.reported, (QStringList{"<p>a</p>", "<p>b</p>"}));
    // The tab's own Window button opens it; streamed pages then follow.
    f.controller.showPreview(QStringLiteral("<p>b</p>"), true);
    QCOMPARE(f.window->made.size(), 1);
    f.window->finishLoad();
    f.controller.scheduleUpdate(QStringLiteral("<p>c</p>"));
    f.clock.advance(100);
    QCOMPARE(f.window->page()->scripts.last(), script("<p>c</p>"));
    // An arena in the window is left alone while the tab shows the preview.
    f.controller.showDebateArena({{QStringLiteral("A"), QStringLiteral("<p>a</p>")}}, std::nullopt,
                                 WebDeviceFrame::iphone);
    f.controller.showPreview(QStringLiteral("<p>d</p>"));
    QCOMPARE(f.window->made.size(), 1);
    QVERIFY(f.window->showsArena);
  }

  void patchesFollowThePage() {
    ControllerFixture f;
    const QString patch = QStringLiteral("<!--FIND--><p>a</p><!--REPLACE--><p>b</p><!--END-->");
    f.controller.applyPatch(patch);  // nothing to patch yet
    QVERIFY(f.reported.isEmpty());
    f.openLoaded(QStringLiteral("<div>\n  <p>a</p>\n</div>"));
    f.reported.clear();
    f.controller.applyPatch(patch);
    QCOMPARE(f.controller.lastHTML(), QStringLiteral("<div>\n  <p>b</p>\n</div>"));
    QCOMPARE(f.reported, QStringList{f.controller.lastHTML()});
    QCOMPARE(f.window->page()->scripts.last(), script(f.controller.lastHTML()));
    f.controller.applyPatch(patch);  // no longer matches: nothing
    QCOMPARE(f.reported.size(), 1);
    // A patch opens no window.
    f.window->visible = false;
    f.controller.applyPatch(QStringLiteral("<!--FIND--><p>b</p><!--REPLACE--><p>c</p>"));
    QCOMPARE(f.reported.size(), 2);
    QCOMPARE(f.window->made.size(), 1);
  }

  void closeForgetsThePageAndThePendingRefresh() {
    ControllerFixture f;
    f.openLoaded(QStringLiteral("<p>a</p>"));
    f.controller.scheduleUpdate(QStringLiteral("<p>b</p>"));
    const int scripts = f.window->page()->scripts.size();
    f.reported.clear();
    f.controller.close();
    QCOMPARE(f.window->closed, 1);
    QVERIFY(f.controller.lastHTML().isEmpty() && !f.controller.isLoaded() && !f.controller.hasWebView());
    f.clock.advance(200);
    QCOMPARE(f.window->page()->scripts.size(), scripts);
    QVERIFY(f.reported.isEmpty());
  }

  void theArenaSharesTheWindow() {
    ControllerFixture f;
    const QList<DebateAgentPanel> panels{{QStringLiteral("Claude"), QStringLiteral("<p>1</p>")},
                                         {QStringLiteral("Codex"), QStringLiteral("<p>2</p>")}};
    // No window yet: a new black 900 × 550 one.
    f.controller.showDebateArena(panels, std::nullopt, WebDeviceFrame::ipad);
    QCOMPARE(f.window->made.last(),
             (PreviewWindowLook{QSize(900, 550), QStringLiteral("Korvantis — Debate Arena"), QColor(Qt::black)}));
    QCOMPARE(f.window->arenas.last(), (DebateArenaContent{panels, std::nullopt, WebDeviceFrame::ipad}));
    // It replaces a visible live preview in the same window.
    f.controller.showPreview(QStringLiteral("<p>x</p>"));
    QCOMPARE(f.window->made.size(), 2);
    f.window->finishLoad();
    f.controller.showDebateArena(panels, QStringLiteral("Codex"), WebDeviceFrame::iphone);
    QCOMPARE(f.window->made.size(), 2);
    QCOMPARE(f.window->retitled, QStringList{"Korvantis — Debate Arena"});
    QVERIFY(!f.controller.hasWebView() && !f.controller.isLoaded());
    QCOMPARE(f.controller.lastHTML(), QStringLiteral("<p>x</p>"));
    // A streamed page does not touch the arena; the next preview opens a new window.
    f.controller.scheduleUpdate(QStringLiteral("<p>y</p>"));
    f.clock.advance(100);
    QCOMPARE(f.window->made.size(), 2);
    f.controller.showPreview(QStringLiteral("<p>z</p>"));
    QCOMPARE(f.window->made.size(), 3);
    QCOMPARE(f.window->made.last().title, QStringLiteral("Korvantis — Live Preview"));
  }
};

QTEST_MAIN(PreviewWindowTest)
#include "tst_preview_window.moc"
