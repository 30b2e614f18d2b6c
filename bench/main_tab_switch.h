#pragma once
// A main tab of the whole window put in front, as the chat benches measure
// it: the main thread's longest wait meanwhile and when the tab's text shows.
#include "main_thread_steps.h"
#include "ui/window/content_view_state.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTextEdit>
#include <QTimer>
#include <functional>
#include <optional>

namespace korvantis::bench {

// Whether a text under `viewport` that is shown and not empty lies in its view.
inline bool textInView(QWidget* viewport) {
  for (QTextEdit* prose : viewport->findChildren<QTextEdit*>()) {
    if (!prose->isVisible() || prose->document()->isEmpty()) continue;
    const QRect r(prose->mapTo(viewport, QPoint(0, 0)), prose->size());
    if (r.intersects(viewport->rect())) return true;
  }
  return false;
}

struct TabSwitch {
  double waitMs = 0;
  double cpuMs = 0;          // the main thread's own time in its longest step
  double shownAfterMs = -1;  // -1: not within 3 s
};

// Puts `tab` in front and watches the main thread for 1.5 s; with `shown`
// given, also until it holds (at most 3 s), and notes when it first did.
inline TabSwitch switchMainTab(ContentViewState& state, ContentViewMainTab tab, const std::function<bool()>& shown) {
  TabSwitch result;
  std::optional<MainThreadSteps> steps(std::in_place);
  QElapsedTimer timer;
  QTimer::singleShot(0, [&] {
    timer.start();
    state.setMainTab(tab);
  });
  QElapsedTimer whole;
  whole.start();
  while (whole.elapsed() < 1500 || (shown && result.shownAfterMs < 0 && whole.elapsed() < 3000)) {
    QApplication::processEvents(QEventLoop::AllEvents, 5);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (shown && result.shownAfterMs < 0 && timer.isValid() && shown()) result.shownAfterMs = timer.nsecsElapsed() / 1e6;
  }
  result.waitMs = steps->longestMs();
  result.cpuMs = steps->longestCpuMs();
  return result;
}

}  // namespace korvantis::bench
