#pragma once
// The whole window as the chat benches open it, and a main tab of it put
// in front as they measure it: the main thread's longest wait meanwhile and
// when the tab's text shows.
#include "agents/agent_store.h"
#include "main_thread_steps.h"
#include "orchestration/app_view_model.h"
#include "support/temp_home.h"
#include "ui/window/appearance.h"
#include "ui/window/content_view.h"
#include "ui/window/content_view_state.h"
#include "ui/window/skeleton_window.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTextEdit>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

namespace korvantis::bench {

// The whole window over a view model of its own, in a home of its own.
struct WholeWindow {
  test::TempHome home;
  AppViewModel vm{std::make_unique<AgentStore>()};
  std::unique_ptr<SkeletonWindow> window;
  ContentView* content = nullptr;

  // Puts the window on screen, dark and 1280 × 820, with the Output tab in
  // front.
  void open() {
    applyDarkAppearance(*qApp);
    window = std::make_unique<SkeletonWindow>();
    content = new ContentView(&vm);
    window->setMainArea(content);
    window->resize(1280, 820);
    window->show();
    content->state()->setMainTab(ContentViewMainTab::output);
  }
};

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
