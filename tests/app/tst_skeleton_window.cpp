// test-labels: xvfb
#include "ui/window/appearance.h"
#include "ui/window/skeleton_window.h"

#include <QApplication>
#include <QTest>

using namespace korvantis;

class SkeletonWindowTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void opensDarkAtDefaultSize() {
    applyDarkAppearance(*qApp);
    SkeletonWindow window;
    window.show();
    // show() returns before the window system has put the window on screen, so the sizes are read
    // only after the wait.
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(window.size(), QSize(1280, 820));
    QCOMPARE(window.minimumSize(), QSize(1080, 720));
    // Lightness runs from 0 to 255: a dark background under light text.
    QVERIFY(qApp->palette().color(QPalette::Window).lightness() < 60);
    QVERIFY(qApp->palette().color(QPalette::WindowText).lightness() > 200);
    QVERIFY(window.centralWidget());
    window.close();
  }

  void iconThemeIsFound() {
    applyDarkAppearance(*qApp);
    QCOMPARE(QIcon::themeName(), QStringLiteral("breeze-dark"));
    // A theme name can be set without that theme being installed, so an icon is looked up too.
    QVERIFY(!QIcon::fromTheme(QStringLiteral("document-save")).isNull());
  }
};

QTEST_MAIN(SkeletonWindowTest)
#include "tst_skeleton_window.moc"
