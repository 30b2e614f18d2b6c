// test-labels: xvfb screen
// Screenshots on a real X server: the whole screen, and a window found by
// its class among the mapped top-level windows; nothing elsewhere.
#include "integrations/desktop_screen_capture.h"
#include "support/test_main.h"

#include <QApplication>
#include <QImage>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

using namespace korvantis;

class DesktopScreenCaptureTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void capturesTheScreenAndAWindowByItsClass() {
    QTemporaryDir folder;
    const QString screenPath = folder.filePath(QStringLiteral("screen.png"));
    const QString windowPath = folder.filePath(QStringLiteral("window.png"));
    DesktopScreenCapture capture;
    QWidget window;
    window.setStyleSheet(QStringLiteral("background: rgb(200, 40, 40);"));
    window.setGeometry(50, 60, 240, 180);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
      QVERIFY(!test::await(capture.captureScreen(screenPath)));
      QVERIFY(!test::await(capture.captureWindow(QStringLiteral("screen_capture"), windowPath)));
      QVERIFY(!QFile::exists(screenPath) && !QFile::exists(windowPath));
      return;
    }
    QVERIFY(test::await(capture.captureScreen(screenPath)));
    QCOMPARE(QImage(screenPath).size(), QGuiApplication::primaryScreen()->size());

    // The class holds the program's name; the match ignores case.
    QVERIFY(test::await(capture.captureWindow(QStringLiteral("DESKTOP_SCREEN_CAPTURE"), windowPath)));
    const QImage shot(windowPath);
    QCOMPARE(shot.size(), QSize(240, 180) * window.devicePixelRatio());
    QCOMPARE(shot.pixelColor(shot.width() / 2, shot.height() / 2), QColor(200, 40, 40));

    // A hidden window or an unknown class is not found.
    QVERIFY(!test::await(capture.captureWindow(QStringLiteral("no-such-program"), windowPath + "2")));
    window.hide();
    QTest::qWait(50);
    QVERIFY(!test::await(capture.captureWindow(QStringLiteral("desktop_screen_capture"), windowPath + "3")));
    QVERIFY(!QFile::exists(windowPath + "2") && !QFile::exists(windowPath + "3"));
  }
};

QTEST_MAIN(DesktopScreenCaptureTest)
#include "tst_desktop_screen_capture.moc"
