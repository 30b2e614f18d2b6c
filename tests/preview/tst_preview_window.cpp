// The embedded preview's coordinator and the live-preview controller against
// fake web views and a fake window, on a manual clock: what waits for a load,
// what is skipped, full pages and the shell page, the debounce, the preview
// tab's gating, patches, closing and the debate arena.
#include "base/paths.h"
#include "preview/preview_shell.h"
#include "preview/preview_window_controller.h"
#include "preview/web_preview_coordinator.h"
#include "support/fake_preview_surface.h"
#include "support/temp_home.h"

#include <QFile>
#include <QFileInfo>
#include <QTest>

using namespace korvantis;
using test::FakePreviewWindow;
using test::FakeWebPage;

namespace {

const QString kFullPage = QStringLiteral("<html><head><Script Src=\"https://cdn.example/x.js\"></script></head>"
                                         "<body><div id=app></div></body></html>");
const QUrl kLocalhost(QStringLiteral("https://localhost"));

QString script(const QString& html) { return WebPreviewCoordinator::updateContentScript(html); }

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
    WebPreviewCoordinator c(page);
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
    QCOMPARE(page.scripts.size(), 2);
    QCOMPARE(page.loads.size(), 1);
  }

  void coordinatorFullPageThenShellThenScript() {
    FakeWebPage page;
    WebPreviewCoordinator c(page);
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
    WebPreviewCoordinator c(page);
    c.didFinish();
    c.setHTML(QStringLiteral("<p>1</p>"));
    c.setHTML(QStringLiteral("<p>2</p>"));  // the page still takes the first
    c.setHTML(QStringLiteral("<p>3</p>"));
    QCOMPARE(page.scripts, QStringList{script("<p>1</p>")});
    page.finishScripts();
    QCOMPARE(page.scripts, (QStringList{script("<p>1</p>"), script("<p>3</p>")}));
    page.finishScripts();
    QCOMPARE(page.scripts.size(), 2);
    QVERIFY(!c.isScriptInFlight());
    // A new page drops what waited for the old one; the old page's answer counts for nothing.
    c.setHTML(QStringLiteral("<p>4</p>"));
    c.setHTML(QStringLiteral("<p>5</p>"));
    c.setHTML(kFullPage);
    page.finishScripts();
    QCOMPARE(page.scripts.size(), 3);
    c.didFinish();
    c.setHTML(QStringLiteral("<p>6</p>"));
    c.didFinish();
    QCOMPARE(page.scripts.last(), script("<p>6</p>"));
    QVERIFY(c.isScriptInFlight());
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
    const QString copy = PreviewWindowController::debugCopyPath();
    QVERIFY(copy.startsWith(privateTempFolder() + QLatin1Char('/')));
    QFile file(copy);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(file.readAll()), second);
    QCOMPARE(QFileInfo(copy).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
             QFileDevice::Permissions());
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
