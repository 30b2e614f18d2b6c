// test-labels: xvfb screen
// The separate live preview window with the real web engine, popped out of
// the preview tab by its window button: one window however often it is
// asked for, brought to the front with the page of the moment; a window the
// user closes takes its web page with it, and the next one is made anew
// and shows the page.
#include "orchestration/app_view_model.h"
#include "preview/live_preview_window.h"
#include "preview/preview_tab_view.h"
#include "preview/preview_window_controller.h"
#include "support/temp_home.h"
#include "support/web_screen_checks.h"

#include <QAbstractButton>
#include <QApplication>
#include <QPointer>
#include <QTest>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <memory>

using namespace korvantis;
using namespace korvantis::test;

namespace {

QString pageWith(const QString& id) {
  return QStringLiteral("<html><head><style>h1{color:#3b3bd1}</style></head><body><h1 id=%1>Страница %1</h1>"
                        "<p>Текст страницы.</p></body></html>")
      .arg(id);
}

QString shows(const QString& id) { return QStringLiteral("document.getElementById('%1') !== null").arg(id); }

// The live preview windows the program has, shown or not.
QList<QWidget*> liveWindows() {
  QList<QWidget*> windows;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == QLatin1String("LivePreviewWindow")) windows << w;
  return windows;
}

QWebEnginePage* pageOf(QWidget* content) {
  auto* view = qobject_cast<QWebEngineView*>(content);
  return view ? view->page() : nullptr;
}

// The preview tab in a window of its own, with the window layer of the
// program behind the controller.
struct TabWindow {
  TempHome home;
  PreviewWindowController& controller = PreviewWindowController::shared();
  std::unique_ptr<LivePreviewWindow> windows;
  std::unique_ptr<AppViewModel> vm;
  QWidget host;
  PreviewTabView* tab = nullptr;
  TabWindow() {
    controller.resetForTesting();
    windows = std::make_unique<LivePreviewWindow>(controller);
    vm = std::make_unique<AppViewModel>(std::make_unique<AgentStore>());
    host.resize(900, 700);
    auto* layout = new QVBoxLayout(&host);
    layout->setContentsMargins(0, 0, 0, 0);
    tab = new PreviewTabView(*vm, &host);
    layout->addWidget(tab);
    host.show();
  }
  ~TabWindow() {
    windows.reset();
    controller.resetForTesting();
  }
  void setPage(const QString& html) { vm->previewManager().setPreviewHTML(html); }
  // The tab's own window in front, then its window button pressed.
  void pressWindowButton() {
    host.activateWindow();
    QTRY_COMPARE(QApplication::activeWindow(), &host);
    tab->windowButton()->click();
  }
};

}  // namespace

class LivePreviewWindowTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void oneWindowThatGoesWhenClosed() {
    TabWindow t;
    QVERIFY(QTest::qWaitForWindowExposed(&t.host));
    t.setPage(pageWith(QStringLiteral("first")));
    t.pressWindowButton();
    QPointer<QWidget> window = t.windows->window();
    QVERIFY(window && QTest::qWaitForWindowExposed(window));
    QCOMPARE(window->windowTitle(), QStringLiteral("Korvantis — Live Preview"));
    QCOMPARE(window->size(), QSize(700, 500));
    QPointer<QWidget> view = t.windows->content();
    QPointer<QWebEnginePage> page = pageOf(view);
    QVERIFY(page);
    QVERIFY(waitFor(view, shows(QStringLiteral("first"))));
    QTRY_COMPARE(QApplication::activeWindow(), window.data());

    // Asked again, with a newer page, the same window comes to the front
    // and shows it.
    t.setPage(pageWith(QStringLiteral("second")));
    t.pressWindowButton();
    QCOMPARE(liveWindows(), QList<QWidget*>{window.data()});
    QCOMPARE(t.windows->content(), view.data());
    QTRY_COMPARE(QApplication::activeWindow(), window.data());
    QVERIFY(waitFor(view, shows(QStringLiteral("second"))));

    // Closed as the window manager closes it, with a streamed update still
    // waiting, the window goes with its web view and page; the update finds
    // no page to go to, and the page it brought is kept for the next window.
    t.controller.scheduleUpdate(pageWith(QStringLiteral("streamed")));
    window->close();
    QTRY_VERIFY(page.isNull());
    QVERIFY(view.isNull());
    QVERIFY(window.isNull());
    QVERIFY(!t.controller.hasWebView());
    QTest::qWait(300);
    QVERIFY(liveWindows().isEmpty());
    QCOMPARE(t.controller.lastHTML(), pageWith(QStringLiteral("streamed")));

    // The next press makes a fresh window that shows the page of the moment.
    t.setPage(pageWith(QStringLiteral("third")));
    t.pressWindowButton();
    QPointer<QWidget> again = t.windows->window();
    QVERIFY(again && QTest::qWaitForWindowExposed(again));
    QCOMPARE(liveWindows(), QList<QWidget*>{again.data()});
    QCOMPARE(again->size(), QSize(700, 500));
    QVERIFY(pageOf(t.windows->content()));
    QVERIFY(waitFor(t.windows->content(), shows(QStringLiteral("third"))));
    // Updates reach it as they reached the first one.
    t.setPage(pageWith(QStringLiteral("fourth")));
    t.pressWindowButton();
    QCOMPARE(liveWindows(), QList<QWidget*>{again.data()});
    QVERIFY(waitFor(t.windows->content(), shows(QStringLiteral("fourth"))));
  }

  // A minimised window is brought back, not doubled.
  void aMinimisedWindowComesBack() {
    TabWindow t;
    QVERIFY(QTest::qWaitForWindowExposed(&t.host));
    t.setPage(pageWith(QStringLiteral("first")));
    t.pressWindowButton();
    QPointer<QWidget> window = t.windows->window();
    QVERIFY(window && QTest::qWaitForWindowExposed(window));
    window->showMinimized();
    QTRY_VERIFY(window->isMinimized());
    t.pressWindowButton();
    QCOMPARE(liveWindows(), QList<QWidget*>{window.data()});
    QTRY_VERIFY(!window->isMinimized());
    QTRY_COMPARE(QApplication::activeWindow(), window.data());
  }
};

QTEST_MAIN(LivePreviewWindowTest)
#include "tst_live_preview_window.moc"
