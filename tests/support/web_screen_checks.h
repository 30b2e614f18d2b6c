#pragma once
// What the screen tests on an X server share: scripts run in a real web
// view and waited for, labels cut short, and the screens saved as PNG when
// KORVANTIS_SCREENSHOT_DIR is set.
#include "ui/window/window_widgets.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <QWebEngineView>

namespace korvantis::test {

// The page's answer to a script, waiting for it (invalid after 10 s).
inline QVariant evaluate(QWidget* view, const QString& script) {
  auto* web = qobject_cast<QWebEngineView*>(view);
  if (!web) return QVariant();
  QVariant result;
  bool done = false;
  web->page()->runJavaScript(script, [&](const QVariant& value) {
    result = value;
    done = true;
  });
  QElapsedTimer timer;
  timer.start();
  while (!done && timer.elapsed() < 10000) QTest::qWait(10);
  return result;
}

// Waits until the script answers true; false after `timeoutMs`.
inline bool waitFor(QWidget* view, const QString& condition, int timeoutMs = 10000) {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < timeoutMs) {
    if (evaluate(view, condition).toBool()) return true;
    QTest::qWait(50);
  }
  return false;
}

// The visible one-line labels below `root` narrower than their text, as the
// next paint shows them: a text set a moment ago is laid out by a request
// still waiting in the event queue, which runs first.
inline QStringList clippedLabels(QWidget* root) {
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  QStringList clipped;
  for (QLabel* label : root->findChildren<QLabel*>()) {
    if (!label->isVisible() || label->wordWrap() || !label->pixmap().isNull()) continue;
    if (qobject_cast<ElidedLabel*>(label)) continue;
    if (label->width() < label->sizeHint().width())
      clipped << QStringLiteral("%1 (%2 < %3)").arg(label->text()).arg(label->width()).arg(label->sizeHint().width());
  }
  return clipped;
}

// The window as it stands on the screen (web content included). This reads
// the screen's pixels: a test that saves shots is labelled "screen", which
// gives it an X server of its own.
inline void saveShot(QWidget* window, const QString& name) {
  const QString dir = qEnvironmentVariable("KORVANTIS_SCREENSHOT_DIR");
  if (dir.isEmpty()) return;
  QTest::qWait(300);
  const QPixmap shot = window->screen()->grabWindow(window->winId());
  QVERIFY(shot.save(dir + QLatin1Char('/') + name + QStringLiteral(".png")));
}

inline bool savingShots() { return !qEnvironmentVariableIsEmpty("KORVANTIS_SCREENSHOT_DIR"); }

}  // namespace korvantis::test
