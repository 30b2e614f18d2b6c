// test-labels: xvfb screen
// The previews with the real web engine on an X server: what the shell page
// makes of new content (loader, styles, the first content dripping in, the
// cross-fade), texts that survive the trip into the page, links that do not
// navigate away, pages too large for a string load, the device frame around
// a real web view; and the preview tab, the live window and the arena in
// both languages, where no label is cut short and every symbol is drawn.
// With KORVANTIS_SCREENSHOT_DIR set, the screens are saved there as PNG.
#include "orchestration/app_view_model.h"
#include "preview/device_frame_view.h"
#include "preview/live_preview_window.h"
#include "preview/preview_tab_view.h"
#include "preview/preview_window_controller.h"
#include "preview/web_preview_panel.h"
#include "preview/web_preview_view.h"
#include "support/temp_home.h"
#include "support/web_screen_checks.h"
#include "ui/window/appearance.h"
#include "ui/window/symbol_icon.h"
#include "ui/window/window_widgets.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QScreen>
#include <QTest>
#include <QVBoxLayout>
#include <QWebEngineView>
#include <memory>

using namespace korvantis;
using namespace korvantis::test;

namespace {

// A window holding one panel, its shell page loaded.
struct PanelWindow {
  QWidget window;
  WebPreviewPanel* panel;
  explicit PanelWindow(const QString& html = QString()) {
    panel = new WebPreviewPanel(html, WebDeviceFrame::desktop, &window);
    panel->setGeometry(0, 0, 500, 700);
    window.resize(500, 700);
    window.show();
  }
  bool loaded() {
    QElapsedTimer timer;
    timer.start();
    while (!panel->coordinator().isLoaded() && timer.elapsed() < 15000) QTest::qWait(20);
    return panel->coordinator().isLoaded();
  }
  QVariant js(const QString& script) { return evaluate(panel->webView(), script); }
  bool until(const QString& condition, int timeoutMs = 10000) {
    return waitFor(panel->webView(), condition, timeoutMs);
  }
};

const QString kCyrillicPage = QStringLiteral(
    "<!doctype html><html><head><style>body{background:#f4f1ea} h1{color:#3b3bd1;font:600 26px sans-serif}"
    " .card{background:#fff;border-radius:14px;padding:14px;margin:12px 0;box-shadow:0 2px 8px #0002}"
    "</style></head><body><h1>Кофейня «Утро»</h1><div class=card>Свежая выпечка и авторский кофе — "
    "каждый день с восьми утра. Длинный текст, который переносится на несколько строк.</div>"
    "<div class=card style=\"border:2px solid #e0a030\">Ёжик в тумане 🦔 — десерт недели</div></body></html>");

QStringList missingSymbols(QWidget* root) {
  QStringList missing;
  for (QWidget* w : root->findChildren<QWidget*>()) {
    const QString symbol = w->property("symbol").toString();
    if (w->isVisible() && !symbol.isEmpty() && !QIcon::hasThemeIcon(symbolIconName(symbol))) missing << symbol;
  }
  return missing;
}

}  // namespace

class WebPreviewTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void initTestCase() { applyDarkAppearance(*qApp); }

  void theShellPageTakesNewContent() {
    PanelWindow w;
    QVERIFY(w.loaded());
    QVERIFY(w.js(QStringLiteral("document.getElementById('pv-loader') !== null")).toBool());
    w.panel->setHTML(QStringLiteral(
        "<html><head><style>h1{color:red}</style></head><body><h1>A</h1>между<p id=b>B</p>"
        "<div id=c style=\"color: blue\">C</div></body></html>"));
    // The loader fades and goes; the styles land in "user-styles".
    QVERIFY(w.until(QStringLiteral("document.getElementById('pv-loader') === null")));
    QCOMPARE(w.js(QStringLiteral("document.getElementById('user-styles').textContent")).toString(),
             QStringLiteral("h1{color:red}"));
    // The elements drip in, in order, the text between them kept, each one's
    // own style back once it has faded in.
    QVERIFY(w.until(QStringLiteral("document.getElementById('c') !== null")));
    const QString nodes = w.js(QStringLiteral("Array.from(document.body.childNodes).map(n => n.nodeType === 1 ? "
                                              "n.tagName : n.textContent).join('|')"))
                              .toString();
    QVERIFY2(nodes.endsWith(QStringLiteral("|H1|между|P|DIV")), qPrintable(nodes));
    QVERIFY(w.until(QStringLiteral("document.getElementById('c').getAttribute('style') === 'color: blue' && "
                                   "document.getElementById('b').getAttribute('style') === null")));
    // Later content cross-fades: the body fades out, then shows the new content.
    w.panel->setHTML(QStringLiteral("<p id=n>new</p>"));
    QVERIFY(w.until(QStringLiteral("document.body.style.opacity === '0'")));
    QVERIFY(w.until(QStringLiteral("document.getElementById('n') !== null && document.body.style.opacity === '1'")));
    QCOMPARE(w.js(QStringLiteral("document.body.children.length")).toInt(), 1);
    // Started over in the middle of the fade, the page is as loaded: the
    // loader back, the styles before gone; the next content drips in as the first did,
    // and the fade's late step leaves it alone.
    w.panel->setHTML(QStringLiteral("<p id=late>late</p>"));
    QVERIFY(w.until(QStringLiteral("document.body.style.opacity === '0'")));
    w.panel->startOver();
    w.panel->setHTML(QStringLiteral("<html><body><h2 id=x>X</h2><h3 id=y>Y</h3></body></html>"));
    QVERIFY(w.until(QStringLiteral("document.getElementById('x') !== null")));
    QVERIFY(w.js(QStringLiteral("document.getElementById('pv-loader') !== null && "
                                "document.getElementById('user-styles').textContent === '' && "
                                "document.getElementById('y') === null && document.body.style.opacity === ''"))
                .toBool());
    QVERIFY(w.until(QStringLiteral("document.getElementById('y') !== null && "
                                   "document.getElementById('pv-loader') === null")));
    QTest::qWait(600);
    QVERIFY(w.js(QStringLiteral("document.getElementById('late') === null && "
                                "document.getElementById('x') !== null")).toBool());
  }

  // A first content longer than the view drips in only as far as the view
  // reaches: what lies below it goes in at once, as it is, and then nothing
  // moves. (Element by element, 0.4 s apart, these 200 would keep the page
  // drawing frames for 80 s.)
  void aLongFirstContentComesToRest() {
    PanelWindow w;
    QVERIFY(w.loaded());
    QString body;
    for (int i = 0; i < 200; ++i)
      body += QStringLiteral("<section id=s%1 style=\"height:120px\">%1</section>\n").arg(i);
    w.panel->setHTML(QStringLiteral("<html><body>") + body + QStringLiteral("</body></html>"));
    QVERIFY(w.until(QStringLiteral("document.getElementById('s199') !== null && !_busy"), 30000));
    QCOMPARE(w.js(QStringLiteral("document.querySelectorAll('section').length")).toInt(), 200);
    QCOMPARE(w.js(QStringLiteral("document.getElementById('s199').getAttribute('style')")).toString(),
             QStringLiteral("height:120px"));
    // The first ones, in view, came in animated and have their own style
    // back; then no animation runs.
    QVERIFY(w.until(QStringLiteral("document.getAnimations().length === 0 && "
                                   "document.getElementById('s0').getAttribute('style') === 'height:120px'")));
    const QString texts = w.js(QStringLiteral("Array.from(document.querySelectorAll('section'))"
                                              ".map(s => s.textContent).join(',')"))
                              .toString();
    QVERIFY(texts.startsWith(QStringLiteral("0,1,2,")) && texts.endsWith(QStringLiteral(",198,199")));
  }

  // What the page draws reaches the screen, also once the view was hidden
  // and shown again (as the ready view of the preview tab is).
  void thePageReachesTheScreen() {
    PanelWindow w;
    QVERIFY(w.loaded());
    w.panel->setHTML(QStringLiteral("<html><head><style>body{background:#ff0000}</style></head><body>"
                                    "<div id=d style=\"height:300px;background:#00ff00\"></div></body></html>"));
    QVERIFY(w.until(QStringLiteral("document.getElementById('d') !== null && "
                                   "document.getElementById('d').getAttribute('style').indexOf('opacity') < 0")));
    // The look is at the screen's pixels, on the test's own X server; the
    // window is raised before each look, above any other window of the test.
    const auto shows = [&w](const QString& top, const QString& bottom) {
      w.window.raise();
      QTest::qWait(50);
      const QImage shot = w.window.screen()->grabWindow(w.window.winId()).toImage();
      const auto at = [&shot](QPoint p) { return shot.pixelColor(p * shot.devicePixelRatio()).name(); };
      return at(QPoint(250, 150)) == top && (bottom.isEmpty() || at(QPoint(250, 600)) == bottom);
    };
    const QString green = QStringLiteral("#00ff00"), red = QStringLiteral("#ff0000");
    QTRY_VERIFY_WITH_TIMEOUT(shows(green, red), 30000);
    w.panel->hide();
    QTRY_VERIFY_WITH_TIMEOUT(shows(w.window.palette().color(QPalette::Window).name(), QString()), 30000);
    w.panel->show();
    QTRY_VERIFY_WITH_TIMEOUT(shows(green, red), 30000);
  }

  void textsSurviveTheTripIntoThePage() {
    PanelWindow w;
    QVERIFY(w.loaded());
    const QString text = QStringLiteral("a\\b 'один' \"two\" \\n line1\r\nline2\u2028end\u2029");
    w.panel->setHTML(QStringLiteral("<div id=t>") + text + QStringLiteral("</div>"));
    QVERIFY(w.until(QStringLiteral("document.getElementById('t') !== null")));
    QString expected = text;
    expected.remove(QLatin1Char('\r'));
    QCOMPARE(w.js(QStringLiteral("document.getElementById('t').textContent")).toString(), expected);
  }

  // A text too large for one script arrives in pieces, put together whole:
  // Cyrillic, escapes, and an emoji on the first cut between pieces.
  void aLargeTextArrivesWhole() {
    PanelWindow w;
    QVERIFY(w.loaded());
    const QString open = QStringLiteral("<div id=big>");
    const QString line = QStringLiteral("Ёжик 'в тумане' \\ десерт\r\n");
    QString text;
    while (open.size() + text.size() + line.size() < ContentHandOver::kPieceSize) text += line;
    text += QString(ContentHandOver::kPieceSize - 1 - open.size() - text.size(), QLatin1Char('x'));
    text += QStringLiteral("\U0001F994");
    text += line.repeated(2 * ContentHandOver::kPieceSize / line.size());
    w.panel->setHTML(open + text + QStringLiteral("</div>"));
    QVERIFY(w.until(QStringLiteral("document.getElementById('big') !== null")));
    QString expected = text;
    expected.remove(QLatin1Char('\r'));
    const QString shown = w.js(QStringLiteral("document.getElementById('big').textContent")).toString();
    QCOMPARE(shown.size(), expected.size());
    QVERIFY(shown == expected);
  }

  void linksDoNotLeaveThePage() {
    PanelWindow w;
    QVERIFY(w.loaded());
    w.panel->setHTML(QStringLiteral("<a id=away href=\"https://example.invalid/x\">away</a>"
                                    "<a id=anchor href=\"#sec\">anchor</a><p id=sec>section</p>"));
    QVERIFY(w.until(QStringLiteral("document.getElementById('sec') !== null")));
    const QUrl before = qobject_cast<QWebEngineView*>(w.panel->webView())->url();
    w.js(QStringLiteral("document.getElementById('away').click(); true"));
    w.js(QStringLiteral("window.open('https://example.invalid/w'); location.href = 'https://example.invalid/y'; true"));
    QTest::qWait(500);
    QVERIFY(w.js(QStringLiteral("typeof updateContent === 'function'")).toBool());
    QCOMPARE(qobject_cast<QWebEngineView*>(w.panel->webView())->url(), before);
    // An anchor of the page itself still works.
    w.js(QStringLiteral("document.getElementById('anchor').click(); true"));
    QVERIFY(w.until(QStringLiteral("location.hash === '#sec'")));
  }

  void pagesTooLargeForAStringLoadAreServed() {
    int loaded = 0;
    const WebPageParts parts = makeWebPage(nullptr, [&loaded] { ++loaded; });
    std::unique_ptr<QWidget> view(parts.widget);
    view->resize(400, 300);
    view->show();
    // Past what a string load takes: the bulk hidden, so that laying it out costs nothing.
    const QString page = QStringLiteral("<html><body><div style=\"display:none\">") +
                         QStringLiteral("слово ").repeated(260000) +
                         QStringLiteral("</div><p id=end>конец</p></body></html>");
    QVERIFY(page.toUtf8().size() > 2 * 1000 * 1000);
    parts.page->loadHTML(page, QUrl(QStringLiteral("https://localhost")));
    QTRY_COMPARE_WITH_TIMEOUT(loaded, 1, 20000);
    QCOMPARE(evaluate(view.get(), QStringLiteral("document.getElementById('end').textContent")).toString(),
             QStringLiteral("конец"));
    QCOMPARE(evaluate(view.get(), QStringLiteral("location.protocol")).toString(), QStringLiteral("korvantis-page:"));
  }

  void deviceFrameAroundAWebView() {
    auto* panel = new WebPreviewPanel(QString(), WebDeviceFrame::iphone);
    DeviceFrameView frame(WebDeviceFrame::iphone, panel);
    frame.resize(500, 900);
    frame.show();
    QVERIFY(QTest::qWaitForWindowExposed(&frame));
    QCOMPARE(panel->size(), QSize(390, 868));
    frame.resize(300, 900);
    QCOMPARE(panel->size(), QSize(268, 868));
    QCOMPARE(frame.shownSizeText(), QStringLiteral("390×844"));
  }

  void screens_data() {
    QTest::addColumn<bool>("english");
    QTest::newRow("ru") << false;
    QTest::newRow("en") << true;
  }
  void screens() {
    QFETCH(bool, english);
    const QString lang = english ? QStringLiteral("en") : QStringLiteral("ru");
    test::TempHome home;
    PreviewWindowController& controller = PreviewWindowController::shared();
    controller.resetForTesting();
    LivePreviewWindow windows(controller);
    AppViewModel vm(std::make_unique<AgentStore>());
    vm.setAppLanguage(english ? AppLanguage::en : AppLanguage::ru);
    QWidget host;
    host.resize(1100, 820);
    auto* layout = new QVBoxLayout(&host);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* tab = new PreviewTabView(vm, &host);
    layout->addWidget(tab);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    const auto check = [&](const QString& name) {
      QCoreApplication::processEvents();
      QStringList clipped = clippedLabels(&host);
      QVERIFY2(clipped.isEmpty(), qPrintable(name + QStringLiteral(": ") + clipped.join(QStringLiteral(", "))));
      const QStringList missing = missingSymbols(&host);
      QVERIFY2(missing.isEmpty(), qPrintable(name + QStringLiteral(": ") + missing.join(QStringLiteral(", "))));
      saveShot(&host, lang + QLatin1Char('-') + name);
    };

    check(QStringLiteral("hints"));
    vm.previewManager().setPreviewHTML(kCyrillicPage);
    if (savingShots()) QVERIFY(waitFor(tab->webPanel()->webView(), QStringLiteral(
                                   "document.querySelectorAll('.card').length === 2 && "
                                   "document.querySelectorAll('.card')[1].getAttribute('style').indexOf('opacity') < 0")));
    check(QStringLiteral("page-iphone"));
    for (WebDeviceFrame frame : {WebDeviceFrame::ipad, WebDeviceFrame::desktop}) {
      tab->frameChip(frame)->click();
      QTest::qWait(250);
      check(QStringLiteral("page-") + webDeviceFrameRawValue(frame));
    }
    vm.previewManager().setPreviewLoadError(
        english ? QStringLiteral("The page could not be shown: the connection to the preview was lost.")
                : QStringLiteral("Страницу не удалось показать: соединение с превью потеряно."));
    check(QStringLiteral("load-error"));

    // The live window with the same page, then the arena in its place.
    controller.showPreview(kCyrillicPage);
    QWidget* live = windows.window();
    QVERIFY(live && QTest::qWaitForWindowExposed(live));
    QCOMPARE(live->windowTitle(), QStringLiteral("Korvantis — Live Preview"));
    QCOMPARE(live->size(), QSize(700, 500));
    if (savingShots()) {
      QVERIFY(waitFor(windows.content(), QStringLiteral("document.querySelectorAll('.card').length === 2")));
      QTest::qWait(1500);
    }
    saveShot(live, lang + QStringLiteral("-live-window"));
    controller.showDebateArena({{QStringLiteral("Claude Code"), kCyrillicPage},
                                {QStringLiteral("Gemini CLI — длинное имя агента"), kCyrillicPage}},
                               std::nullopt, WebDeviceFrame::iphone);
    QCOMPARE(windows.window(), live);
    QCOMPARE(live->windowTitle(), QStringLiteral("Korvantis — Debate Arena"));
    QStringList clipped = clippedLabels(live);
    QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join(QStringLiteral(", "))));
    if (savingShots()) QTest::qWait(2500);
    saveShot(live, lang + QStringLiteral("-arena-window"));
    controller.showDebateArena({{QStringLiteral("Claude Code"), kCyrillicPage},
                                {QStringLiteral("Gemini CLI — длинное имя агента"), kCyrillicPage}},
                               QStringLiteral("Claude Code"), WebDeviceFrame::iphone);
    QVERIFY(missingSymbols(live).isEmpty());
    if (savingShots()) QTest::qWait(500);
    saveShot(live, lang + QStringLiteral("-arena-window-winner"));
    // Closed by the user, the arena window comes back for the next debate
    // with the web views it has, as it was made.
    QWidget* page = windows.content()->findChild<WebPreviewPanel*>()->webView();
    live->close();
    controller.showDebateArena({{QStringLiteral("Qwen"), kCyrillicPage}}, std::nullopt, WebDeviceFrame::iphone);
    QCOMPARE(windows.window(), live);
    QVERIFY(live->isVisible());
    QCOMPARE(live->size(), QSize(900, 550));
    QCOMPARE(windows.content()->findChild<WebPreviewPanel*>()->webView(), page);
    controller.resetForTesting();
  }
};

QTEST_MAIN(WebPreviewTest)
#include "tst_web_preview.moc"
