// The preview tab offscreen, with stand-in web views: what its content shows
// by priority, which toolbar controls it offers, what they do, the device
// frame's geometry, and the main window handing the preview between the tab
// and the separate window.
#include "orchestration/app_view_model.h"
#include "preview/device_frame_view.h"
#include "preview/preview_tab_view.h"
#include "preview/preview_window_controller.h"
#include "preview/web_preview_coordinator.h"
#include "preview/web_preview_panel.h"
#include "support/fake_preview_surface.h"
#include "support/stand_in_web_pages.h"
#include "support/temp_home.h"
#include "teamflow/debate_arena_view.h"
#include "ui/window/content_view.h"
#include "ui/window/content_view_state.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QTest>

using namespace korvantis;
using Content = PreviewTabView::Content;

// Declares the enum as a meta type, because addColumn stores a table value by its meta type and
// QFETCH reads it back the same way. It stands outside any namespace and ahead of the first table
// that uses it.
Q_DECLARE_METATYPE(PreviewTabView::Content)
Q_DECLARE_METATYPE(PreviewMode)

namespace {

struct TabFixture {
  test::StandInWebPages pages;
  test::TempHome home;
  std::unique_ptr<AppViewModel> vmHolder;
  std::unique_ptr<test::FakePreviewWindow> window;
  std::unique_ptr<PreviewTabView> tab;
  TabFixture() {
    PreviewWindowController::shared().resetForTesting();
    vmHolder = std::make_unique<AppViewModel>(std::make_unique<AgentStore>());
    window = std::make_unique<test::FakePreviewWindow>(PreviewWindowController::shared());
    // Delivers what the view model and the window have posted before the tab exists. What the tab
    // itself posts is then still waiting when the test body starts, which is why a test can first
    // see no web view and, after one more processEvents, exactly one.
    QCoreApplication::processEvents();
    tab = std::make_unique<PreviewTabView>(*vmHolder);
    tab->resize(900, 700);
    tab->show();
  }
  // The tab holds a reference to the view model, so it goes first, and the fake window goes before
  // the controller it was built on is reset.
  ~TabFixture() {
    tab.reset();
    window.reset();
    vmHolder.reset();
    PreviewWindowController::shared().resetForTesting();
  }
  AppViewModel& vm() { return *vmHolder; }
  PreviewManager& preview() { return vm().previewManager(); }
  // Looks up the content view afresh on each call, because the tab swaps it when the content
  // changes. Labels at any depth are found, hidden ones too.
  QStringList labelTexts() const {
    QStringList texts;
    for (QLabel* label : tab->contentView()->findChildren<QLabel*>())
      if (!label->text().isEmpty()) texts << label->text();
    return texts;
  }
};

// Counts the times a widget is shown.
struct ShowCounter : QObject {
  explicit ShowCounter(QWidget* widget) { widget->installEventFilter(this); }
  // Counting Show events catches a widget that is shown and hidden again within one call, which a
  // look at isVisible() afterwards would miss. Returning false lets the event go on to the widget,
  // so watching changes nothing.
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Show) ++count;
    return false;
  }
  int count = 0;
};

}  // namespace

// A slot with a _data partner runs once for each row of its table, and Qt Test runs the slots one
// after another in one process. That is why the tests that use the shared controller reset it.
class PreviewTabTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  // The columns stand in the order of chooseContent's arguments. Together the rows fix the order
  // simulator, arena with panels, load error, page, hints.
  void contentByPriority_data() {
    QTest::addColumn<PreviewMode>("mode");
    QTest::addColumn<bool>("arena");
    QTest::addColumn<bool>("panels");
    QTest::addColumn<bool>("error");
    QTest::addColumn<bool>("html");
    QTest::addColumn<Content>("content");
    // Every flag is set here, so only the mode can decide the outcome.
    QTest::newRow("simulator even during a debate") << PreviewMode::simulator << true << true << true << true
                                                    << Content::simulator;
    QTest::newRow("arena with panels") << PreviewMode::web << true << true << true << true << Content::arena;
    QTest::newRow("arena without panels") << PreviewMode::web << true << false << false << true
                                          << Content::framedPreview;
    // Panels left from a debate do not bring the arena while the debate is off, and the error wins
    // although there is a page.
    QTest::newRow("error over the page") << PreviewMode::web << false << true << true << true << Content::loadError;
    // A debate without panels counts for nothing, so with neither error nor page only the hints
    // are left.
    QTest::newRow("hints") << PreviewMode::web << true << false << false << false << Content::hints;
    QTest::newRow("page") << PreviewMode::web << false << false << false << true << Content::framedPreview;
  }
  void contentByPriority() {
    QFETCH(PreviewMode, mode);
    QFETCH(bool, arena);
    QFETCH(bool, panels);
    QFETCH(bool, error);
    QFETCH(bool, html);
    QFETCH(Content, content);
    // The choice is a static function of plain values, so its order is checked without building a
    // tab.
    QCOMPARE(PreviewTabView::chooseContent(mode, arena, panels, error, html), content);
  }

  // One long walk through the states: each step starts from what the one before left behind, so
  // steps cannot be moved or dropped on their own.
  void theTabFollowsThePreviewState() {
    TabFixture f;
    // Nothing to show: hints, no mode picker without the tool chain, no Clear or Window.
    QCOMPARE(f.tab->content(), Content::hints);
    // isHidden() asks about the widget's own flag, while isVisible() also needs each parent to be
    // shown. The tab was shown by the fixture, so both can be used here.
    QVERIFY(f.tab->modePicker()->isHidden());
    QVERIFY(f.tab->frameChips()->isVisible());
    QVERIFY(!f.tab->clearButton()->isVisible() && !f.tab->windowButton()->isVisible());
    QVERIFY(f.labelTexts().contains(QStringLiteral("Нативные приложения — установи Xcode для симулятора")));
    // While there is no page, a web view gets ready on the shell page.
    QCOMPARE(f.pages.alive(), 0);
    // The web view is made from the event loop, not in the tab's constructor: none is alive before
    // this call and one after it, with a single load, that of the shell page.
    QCoreApplication::processEvents();
    QCOMPARE(f.pages.alive(), 1);
    QCOMPARE(f.pages.made.last().page->loads.size(), 1);
    // Once its shell page has loaded, the hidden web view is laid out in
    // its frame at the content's size, as it will be shown.
    // It is shown once then, unseen (the window's first picture with a web
    // view costs most), and hidden again: the tab looks as before.
    QWidget* ready = f.pages.made.last().widget;
    QVERIFY(!ready->isVisible());
    // The counter must be in place before finishLoads(), since the one brief show happens inside
    // that call. The picture and the number of children are taken now as well, to prove afterwards
    // that nothing flickered into the tab or was left in it.
    ShowCounter shows(ready);
    const QImage before = f.tab->grab().toImage();
    const qsizetype children = f.tab->children().size();
    f.pages.finishLoads();
    QCOMPARE(shows.count, 1);
    QVERIFY(!ready->isVisible());
    QCOMPARE(f.tab->children().size(), children);
    QCOMPARE(f.tab->grab().toImage(), before);
    // The width is the iPhone's 390. The frame takes 32 off the height it gets, as 900 becomes 868
    // in deviceFrameGeometry_data, and a further 32 lies between the content view and the frame; a
    // content view 640 high would give 576.
    QCOMPARE(ready->size(), QSize(390, f.tab->contentView()->height() - 2 * 16 - 32));

    // A page: framed, in the chosen frame, in that web view, shown once the shell page has loaded.
    f.preview().setPreviewHTML(QStringLiteral("<p>один</p>"));
    QCOMPARE(f.tab->content(), Content::framedPreview);
    QVERIFY(f.tab->clearButton()->isVisible() && f.tab->windowButton()->isVisible());
    QCOMPARE(f.tab->deviceFrameView()->frame(), WebDeviceFrame::iphone);
    QVERIFY(f.tab->webPanel()->isVisible());
    // Still one web view made in all, so the page went into the one prepared earlier. It already
    // has the size of the frame's content area and needs no new layout when it is shown.
    QCOMPARE(f.pages.made.size(), 1);
    QCOMPARE(ready->size(), f.tab->deviceFrameView()->contentRect().size());
    // This reference is used only up to the load error below, which takes the web view away.
    test::FakeWebPage& page = *f.pages.made.last().page;
    f.preview().setPreviewHTML(QStringLiteral("<p>два</p>"));
    QCOMPARE(f.pages.alive(), 1);  // the same web view takes the next page
    // The second page waits for the update interval, so the check has to poll. It arrives as a
    // script run in the page already loaded, not as another load.
    QTRY_COMPARE(page.scripts.size(), 2);  // on the page's update interval
    QCOMPARE(page.scripts.last(), WebPreviewCoordinator::updateContentScript(QStringLiteral("<p>два</p>")));

    // A load error stands over the page; Retry brings a fresh preview back.
    f.preview().setPreviewLoadError(QStringLiteral("Сервер не ответил"));
    QCOMPARE(f.tab->content(), Content::loadError);
    // The error does not merely cover the web view, it removes it. Retry clears the error and
    // makes a second one, hence one alive but two made.
    QCOMPARE(f.pages.alive(), 0);
    // The kind of content is right at once, but the labels are read only after the event loop has
    // run.
    QCoreApplication::processEvents();
    QVERIFY(f.labelTexts().contains(QStringLiteral("Сервер не ответил")));
    QCOMPARE(f.tab->retryButton()->accessibleName(), QStringLiteral("Повторить загрузку"));
    f.tab->retryButton()->click();
    QVERIFY(!f.preview().previewLoadError());
    QCOMPARE(f.tab->content(), Content::framedPreview);
    QCOMPARE(f.pages.alive(), 1);
    QCOMPARE(f.pages.made.size(), 2);

    // The debate arena while a debate with panels is on.
    AgentViewModel& agents = f.vm().agentVM();
    // Switching the debate on changes nothing until there are panels: the page stays framed, and
    // the arena comes with setDebateAgentPanels.
    agents.setDebateArenaActive(true);
    QCOMPARE(f.tab->content(), Content::framedPreview);
    agents.setDebateAgentPanels({{QStringLiteral("Claude"), QStringLiteral("<p>a</p>")},
                                 {QStringLiteral("Codex"), QStringLiteral("<p>b</p>")}});
    QCOMPARE(f.tab->content(), Content::arena);
    QCOMPARE(f.tab->arena()->shownPanelNames(), (QStringList{"Claude", "Codex"}));
    // A winner keeps the arena on screen but narrows it from two panels to the winner's own.
    agents.setDebateWinnerName(QStringLiteral("Codex"));
    QCOMPARE(f.tab->content(), Content::arena);
    QCOMPARE(f.tab->arena()->shownPanelNames(), QStringList{"Codex"});
    QCOMPARE(f.tab->arena()->titleText(), QStringLiteral("Победитель: Codex"));

    // With the tool chain: the mode picker; simulator mode hides the chips.
    f.preview().setIsXcodeAvailable(true);
    QVERIFY(f.tab->modePicker()->isVisible());
    // The click goes through the preview state: the button sets the mode in the manager and the
    // tab follows it. The debate is still on at this point, so this also shows the simulator
    // taking the place of the arena.
    f.tab->modeButton(PreviewMode::simulator)->click();
    QCOMPARE(f.preview().previewMode(), PreviewMode::simulator);
    QCOMPARE(f.tab->content(), Content::simulator);
    QCOMPARE(f.tab->contentView()->objectName(), QStringLiteral("SimulatorPanel"));
    QVERIFY(f.tab->frameChips()->isHidden());
    f.tab->modeButton(PreviewMode::web)->click();
    // The panels and the winner are still set. Ending the debate is enough to bring the page back.
    agents.setDebateArenaActive(false);
    QCOMPARE(f.tab->content(), Content::framedPreview);

    // Clear empties the embedded preview only.
    f.tab->windowButton()->click();
    QCOMPARE(f.window->made.size(), 1);  // opened while the tab is shown
    // The window button hands the page to the controller, which keeps its own copy as lastHTML.
    // Clear then empties the manager's page, and the controller's stays as it was.
    QCOMPARE(PreviewWindowController::shared().lastHTML(), QStringLiteral("<p>два</p>"));
    f.tab->clearButton()->click();
    QVERIFY(f.preview().previewHTML().isEmpty());
    QCOMPARE(f.tab->content(), Content::hints);
    QCOMPARE(PreviewWindowController::shared().lastHTML(), QStringLiteral("<p>два</p>"));
    // The hint differs from the one at the start because the tool chain is now available: it
    // points to the simulator instead of asking to install Xcode.
    QVERIFY(f.labelTexts().contains(QStringLiteral("Нативные приложения (Swift/SwiftUI) — через iOS Симулятор")));
  }

  void chipsAndLanguages() {
    TabFixture f;
    f.preview().setPreviewHTML(QStringLiteral("<p>x</p>"));
    QCOMPARE(f.tab->frameChip(WebDeviceFrame::desktop)->text(), QStringLiteral("Десктоп"));
    QCOMPARE(f.tab->frameChip(WebDeviceFrame::iphone)->text(), QStringLiteral("iPhone"));
    QCOMPARE(f.tab->frameChip(WebDeviceFrame::ipad)->accessibleDescription(),
             QStringLiteral("Переключить на рамку устройства iPad"));
    // A chip sets the frame in the preview state, and the device frame view takes it from there.
    // The web view is kept, so changing the frame does not reload the page.
    f.tab->frameChip(WebDeviceFrame::desktop)->click();
    QCOMPARE(f.preview().webDeviceFrame(), WebDeviceFrame::desktop);
    QCOMPARE(f.tab->deviceFrameView()->frame(), WebDeviceFrame::desktop);
    QCOMPARE(f.pages.alive(), 1);  // the same page in the new frame

    // The texts are read right after the switch, with no event loop in between, so the controls
    // must be given their new language within this call.
    f.vm().setAppLanguage(AppLanguage::en);
    QCOMPARE(f.tab->frameChip(WebDeviceFrame::desktop)->text(), QStringLiteral("Desktop"));
    QCOMPARE(f.tab->frameChip(WebDeviceFrame::iphone)->accessibleDescription(),
             QStringLiteral("Switch to iPhone device frame"));
    QCOMPARE(f.tab->clearButton()->text(), QStringLiteral("Clear"));
    QCOMPARE(f.tab->windowButton()->accessibleName(), QStringLiteral("Open preview in separate window"));
    QCOMPARE(f.tab->deployButton()->text(), QStringLiteral("Deploy"));
    // The manager's own setter accepts an empty page and so brings the hints back.
    // AppViewModel::setPreviewHTML ignores an empty one and could not be used here.
    f.preview().setPreviewHTML(QString());
    QVERIFY(f.labelTexts().contains(QStringLiteral("Console apps — no preview available")));

    // Without a selected project there is nothing to deploy.
    QVERIFY(!f.tab->deployButton()->isEnabled());
    // QAbstractButton::click() does nothing on a disabled button, so the popover has to stay
    // closed.
    f.tab->deployButton()->click();
    QVERIFY(!f.tab->deployPopoverOpen());
    DetectedProject project;
    project.name = QStringLiteral("home");
    project.path = f.home.path();
    f.vm().setSelectedProject(project);
    QVERIFY(f.tab->deployButton()->isEnabled());
    f.tab->deployButton()->click();
    QVERIFY(f.tab->deployPopoverOpen());
    // A second press closes the popover. Closing may need the event loop, so the check below
    // polls, while opening is expected at once.
    f.tab->deployButton()->click();
    QTRY_VERIFY(!f.tab->deployPopoverOpen());
  }

  // The frame travels as an int because WebDeviceFrame is not declared as a meta type here; the
  // test casts it back. A device frame leaves 32 free in each direction and is never wider than
  // the device: 500 wide leaves 468, enough for the iPhone's 390, but 300 leaves only 268. The
  // desktop frame takes all the space.
  void deviceFrameGeometry_data() {
    QTest::addColumn<int>("frame");
    QTest::addColumn<QSize>("space");
    QTest::addColumn<QSize>("screen");
    QTest::newRow("iPhone in 500 × 900") << int(WebDeviceFrame::iphone) << QSize(500, 900) << QSize(390, 868);
    QTest::newRow("iPhone in 300 wide") << int(WebDeviceFrame::iphone) << QSize(300, 900) << QSize(268, 868);
    QTest::newRow("iPad in a wide space") << int(WebDeviceFrame::ipad) << QSize(1400, 900) << QSize(820, 868);
    QTest::newRow("desktop fills") << int(WebDeviceFrame::desktop) << QSize(500, 900) << QSize(500, 900);
  }
  void deviceFrameGeometry() {
    QFETCH(int, frame);
    QFETCH(QSize, space);
    QFETCH(QSize, screen);
    auto* content = new QWidget;
    DeviceFrameView view(WebDeviceFrame(frame), content);
    view.resize(space);
    view.show();
    QCOMPARE(content->size(), screen);
    QVERIFY(QRect(QPoint(), space).contains(content->geometry()));
    // QRect::center() rounds down, which suits both rectangles: in 500 the 390 wide screen covers
    // 55 to 444, whose centre is 249, as is that of 0 to 499.
    QCOMPARE(content->geometry().center().x(), QRect(QPoint(), space).center().x());
    // The size text depends on the device alone, so a screen squeezed to 268 still carries the
    // iPhone's own size.
    QCOMPARE(view.shownSizeText(), DeviceFrameView::sizeText(WebDeviceFrame(frame)));
  }

  // The shadow shows around the screen, at its rounded corners too; the
  // content is drawn whole over it.
  void deviceShadowAroundTheScreen() {
    // White behind and red content let a single pixel tell background, content and shadow apart:
    // pure red is content, pure white is untouched background, and anything darker than white
    // outside the screen is shadow.
    QWidget host;
    host.setAutoFillBackground(true);
    QPalette palette = host.palette();
    palette.setColor(QPalette::Window, Qt::white);
    host.setPalette(palette);
    auto* content = new QWidget;
    content->setAutoFillBackground(true);
    palette.setColor(QPalette::Window, Qt::red);
    content->setPalette(palette);
    auto* view = new DeviceFrameView(WebDeviceFrame::iphone, content, &host);
    view->resize(500, 900);
    host.resize(500, 900);
    host.show();
    const QImage image = host.grab().toImage();
    // The view was never moved from the host's corner, so positions in it are positions in the
    // picture, as long as the device pixel ratio is 1.
    const QRect screen = content->geometry();
    QCOMPARE(image.pixelColor(screen.center()), QColor(Qt::red));
    QCOMPARE(image.pixelColor(screen.center().x(), screen.bottom() - 5), QColor(Qt::red));
    const QColor below = image.pixelColor(screen.center().x(), screen.bottom() + 8);
    QVERIFY(below.lightness() < 250);
    // Two pixels in from the corner lies inside the content's rectangle but outside its rounded
    // outline. It must be neither red, which would mean a square corner, nor near white, which
    // would mean a gap in the shadow.
    const QColor corner = image.pixelColor(screen.left() + 2, screen.bottom() - 2);
    QVERIFY(corner != QColor(Qt::red) && corner.lightness() < 250);
    QCOMPARE(image.pixelColor(2, 2), QColor(Qt::white));
  }

  // A shadow of any size is the same picture, pixel for pixel, as its
  // layers drawn for that size: the copied middle of a large screen, and
  // the drawn shadow of a small one.
  void shadowOfAnySizeAsDrawn_data() {
    // With a radius of 47 the two corners take 94, so 95 leaves a single straight pixel between
    // them and 60 makes them overlap. The last two rows check fractional and doubled pixels: 300 ×
    // 400 at 1.5 is 450 × 600 real pixels with a radius of 70.5.
    QTest::addColumn<QSize>("screen");
    QTest::addColumn<double>("radius");
    QTest::addColumn<double>("ratio");
    QTest::newRow("iPhone settled") << QSize(390, 868) << 47.0 << 1.0;
    QTest::newRow("iPhone, arena of three") << QSize(251, 456) << 47.0 << 1.0;
    QTest::newRow("iPhone, arena of four") << QSize(179, 456) << 47.0 << 1.0;
    QTest::newRow("iPhone, just past its corners") << QSize(95, 95) << 47.0 << 1.0;
    QTest::newRow("iPhone, narrower than its corners") << QSize(60, 300) << 47.0 << 1.0;
    QTest::newRow("iPad") << QSize(820, 868) << 18.0 << 1.0;
    QTest::newRow("iPad on a double-density screen") << QSize(500, 400) << 18.0 << 2.0;
    QTest::newRow("iPhone at a scale of 1.5") << QSize(300, 400) << 47.0 << 1.5;
  }
  void shadowOfAnySizeAsDrawn() {
    QFETCH(QSize, screen);
    QFETCH(double, radius);
    QFETCH(double, ratio);
    const QImage shadow = DeviceFrameView::shadowPicture(screen, radius, ratio, false);
    const QImage drawn = DeviceFrameView::drawnShadowPicture(screen, radius, ratio);
    // Size, ratio and format are compared one by one first, so that a failure names the one that
    // differs. The last check, which covers the pixels, can only say yes or no.
    QCOMPARE(shadow.size(), drawn.size());
    QCOMPARE(shadow.devicePixelRatio(), drawn.devicePixelRatio());
    QCOMPARE(shadow.format(), drawn.format());
    QVERIFY(shadow == drawn);
  }

  // An outline leaves the same pixels as the pen would, over an opaque or a
  // see-through background, whole or in part: copied from its kept picture,
  // or (a hairline, whose pen may touch a pixel twice) stroked.
  void outlineAsStroked_data() {
    // The colours are see-through, so a pixel painted twice would differ from one painted once.
    // Both an opaque format and one with alpha are used. In the last row 20 × 30 is far less than
    // the 91 that two corners of 45.5 need.
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QColor>("color");
    QTest::addColumn<double>("width");
    QTest::addColumn<double>("radius");
    QTest::addColumn<int>("format");
    QTest::newRow("iPhone screen") << QSize(390, 868) << QColor(255, 255, 255, 38) << 3.0 << 45.5
                                   << int(QImage::Format_RGB32);
    QTest::newRow("arena panel's hairline") << QSize(215, 500) << QColor(120, 120, 128, 90) << 1.0 << 6.0
                                 << int(QImage::Format_RGB32);
    QTest::newRow("winner's panel") << QSize(430, 500) << QColor(52, 199, 89, 128) << 2.0 << 6.0
                                    << int(QImage::Format_ARGB32_Premultiplied);
    QTest::newRow("smaller than its corners") << QSize(20, 30) << QColor(255, 255, 255, 38) << 3.0 << 45.5
                                              << int(QImage::Format_ARGB32_Premultiplied);
  }
  void outlineAsStroked() {
    QFETCH(QSize, size);
    QFETCH(QColor, color);
    QFETCH(double, width);
    QFETCH(double, radius);
    QFETCH(int, format);
    // Neighbouring pixels differ in colour and, where the format has it, in alpha, so a wrong
    // blend or a shift by one pixel shows. The pixel at (10, 20), for example, is (70, 60, 30,
    // 200).
    QImage background(size, QImage::Format(format));
    for (int y = 0; y < size.height(); ++y)
      for (int x = 0; x < size.width(); ++x)
        background.setPixelColor(x, y, QColor((x * 7) % 256, (y * 3) % 256, (x + y) % 256, (x * y) % 256));
    const int w = size.width(), h = size.height();
    // Two separate rectangles that cut the outline in several places. For 390 × 868 they are 260 ×
    // 289 at the top left and 195 × 434 at the bottom right; w - w / 2 makes the second reach the
    // edge for an odd width too.
    const QRegion part = QRegion(0, 0, w * 2 / 3, h / 3) + QRegion(w / 2, h / 2, w - w / 2, h - h / 2);
    for (const QRegion& clip : {QRegion(0, 0, w, h), part}) {
      QImage stroked = background, copied = background;
      QPainter pen(&stroked);
      pen.setClipRegion(clip);
      DeviceFrameView::strokeOutline(pen, size, color, width, radius);
      pen.end();
      QPainter copy(&copied);
      copy.setClipRegion(clip);
      DeviceFrameView::drawOutline(copy, size, color, width, radius);
      copy.end();
      // Without this check, two methods that both drew nothing would pass as equal.
      QVERIFY(stroked != background);
      QVERIFY(copied == stroked);
    }
  }

  // Built by hand rather than with TabFixture, because the handover is the work of the main
  // window's ContentView. The controller is reset before the fake window is built on it.
  void selectingTheTabTakesOverFromTheWindow() {
    test::StandInWebPages pages;
    test::TempHome home;
    ManualClock clock;
    PreviewWindowController& controller = PreviewWindowController::shared();
    controller.resetForTesting();
    test::FakePreviewWindow window(controller);
    AppViewModel vm(std::make_unique<AgentStore>());
    ContentView view(&vm, &clock);
    view.resize(1280, 820);
    view.show();
    controller.showPreview(QStringLiteral("<p>a</p>"));
    QVERIFY(window.visible);
    view.state()->setMainTab(ContentViewMainTab::preview);
    QVERIFY(controller.embeddedPreviewActive());
    QCOMPARE(window.closed, 1);
    // The page is moved, not copied: the controller's is emptied and the embedded preview has it.
    QVERIFY(controller.lastHTML().isEmpty());
    QCOMPARE(vm.previewManager().previewHTML(), QStringLiteral("<p>a</p>"));
    view.state()->setMainTab(ContentViewMainTab::chat);
    QVERIFY(!controller.embeddedPreviewActive());
    // Leaving the tab only gives up the embedded preview; the count shows that the window is not
    // closed a second time.
    QCOMPARE(window.closed, 1);
    controller.resetForTesting();
  }
};

QTEST_MAIN(PreviewTabTest)
#include "tst_preview_tab.moc"
