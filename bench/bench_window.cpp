// The main window: time from nothing to the first painted window with a
// restored session of 120 messages and 60 tasks, against a bare 1280 × 820
// window; and a minute of idling with the window shown (CPU, timer wake-ups
// of the main thread, resident memory).
#include "base/ids.h"
#include "bench.h"
#include "model/session_store.h"
#include "orchestration/app_view_model.h"
#include "process/service_provider.h"
#include "support/temp_home.h"
#include "ui/window/appearance.h"
#include "ui/window/content_view.h"
#include "ui/window/skeleton_window.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QPaintEvent>
#include <QTest>
#include <algorithm>
#include <sys/resource.h>

using namespace korvantis;

namespace {

// Ends the wait at the first paint of the watched window.
class FirstPaint : public QObject {
 public:
  bool painted = false;
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) painted = true;
    return false;
  }
};

template <typename Make>
double millisToFirstPaint(Make make) {
  QElapsedTimer timer;
  timer.start();
  auto window = make();
  FirstPaint watch;
  window->installEventFilter(&watch);
  window->show();
  while (!watch.painted) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  const double ms = timer.nsecsElapsed() / 1e6;
  window->removeEventFilter(&watch);
  return ms;
}

SessionSnapshot restoredSession() {
  SessionSnapshot s;
  for (int i = 0; i < 120; ++i) {
    ChatMessage m;
    m.id = newUuid();
    m.role = i % 2 ? MessageRole::assistant : MessageRole::user;
    m.author = i % 2 ? QStringLiteral("Claude") : QStringLiteral("Вы");
    m.text = QStringLiteral("Сообщение %1: проверь сборку и тесты, исправь ошибки 🚀\n```swift\nlet x = %1\n```").arg(i);
    m.timestamp = QDateTime::currentDateTimeUtc().addSecs(-1000 + i);
    s.messages.append(m);
  }
  for (int i = 0; i < 60; ++i) {
    TaskItem t;
    t.id = newUuid();
    t.text = QStringLiteral("Задача %1: сверстай страницу и проверь её").arg(i);
    t.agent = LocalAgent::builtInAgents().at(i % LocalAgent::builtInAgents().size());
    t.createdAt = QDateTime::currentDateTimeUtc().addSecs(-5000 + i * 10);
    t.startedAt = t.createdAt;
    t.finishedAt = t.createdAt.addSecs(40 + i);
    t.state = i % 7 == 0 ? TaskState::failed : TaskState::done;
    t.outputPreview = QStringLiteral("вывод %1").arg(i);
    s.taskQueue.append(t);
  }
  return s;
}

double cpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6 + u.ru_stime.tv_sec + u.ru_stime.tv_usec / 1e6;
}

// Counts timer events delivered on the main thread.
class TimerCounter : public QObject {
 public:
  int timers = 0;
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Timer) ++timers;
    return false;
  }
};

}  // namespace

KORVANTIS_BENCH(window_cold_start) {
  applyDarkAppearance(*qApp);
  test::TempHome home;
  {
    SessionStore store;
    store.save(restoredSession()).waitForFinished();
  }
  // Warm the shared caches (fonts, icons, style) the same way for both.
  millisToFirstPaint([] {
    auto w = std::make_unique<QWidget>();
    w->resize(1280, 820);
    return w;
  });
  std::vector<double> subject, baseline;
  for (int round = 0; round < 5; ++round) {
    baseline.push_back(millisToFirstPaint([] {
      auto w = std::make_unique<QWidget>();
      w->resize(1280, 820);
      return w;
    }));
    std::unique_ptr<AppViewModel> vm;
    subject.push_back(millisToFirstPaint([&vm] {
      vm = std::make_unique<AppViewModel>(ServiceProvider::live());
      // The restore is part of the start: wait for it before the window.
      while (vm->isRestoringSession) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      auto window = std::make_unique<SkeletonWindow>();
      window->setMainArea(new ContentView(vm.get()));
      return window;
    }));
    if (vm->chat().messages().size() != 120) qFatal("the session was not restored");
    vm.reset();
  }
  std::sort(subject.begin(), subject.end());
  std::sort(baseline.begin(), baseline.end());
  std::printf("window_cold_start: subject min %.1f max %.1f ms; baseline min %.1f max %.1f ms\n", subject.front(),
              subject.back(), baseline.front(), baseline.back());
  bench::report(QStringLiteral("window_cold_start (median)"), subject[2], baseline[2], QStringLiteral("ms"), 2.0);
}

KORVANTIS_BENCH(window_idle) {
  applyDarkAppearance(*qApp);
  test::TempHome home;
  const int seconds = qEnvironmentVariableIntValue("KORVANTIS_IDLE_SECONDS") > 0
                          ? qEnvironmentVariableIntValue("KORVANTIS_IDLE_SECONDS")
                          : 60;
  const auto idle = [seconds](QWidget& window) {
    window.show();
    for (int i = 0; i < 50; ++i) QCoreApplication::processEvents();
    TimerCounter counter;
    qApp->installEventFilter(&counter);
    const double cpu0 = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    while (wall.elapsed() < seconds * 1000) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    qApp->removeEventFilter(&counter);
    return std::pair<double, double>{100.0 * (cpuSeconds() - cpu0) / (wall.elapsed() / 1000.0),
                                     counter.timers / (wall.elapsed() / 1000.0)};
  };
  QWidget bare;
  bare.resize(1280, 820);
  const auto [bareCpu, bareTimers] = idle(bare);
  bare.hide();
  AppViewModel vm(std::make_unique<AgentStore>());
  SkeletonWindow window;
  window.setMainArea(new ContentView(&vm));
  const auto [cpu, timers] = idle(window);
  std::printf("window_idle: %d s; bare window %.2f%% CPU, %.2f timer events/s\n", seconds, bareCpu, bareTimers);
  bench::report(QStringLiteral("window_idle CPU (against the 1% goal)"), cpu, 1.0, QStringLiteral("%"), 1.0);
  bench::report(QStringLiteral("window_idle timer events per second (against one a second)"), timers, 1.0,
                QStringLiteral("/s"), 1.0);
  bench::report(QStringLiteral("window_idle peak RSS (against 150 MB)"), bench::peakResidentBytes() / 1048576.0,
                150.0, QStringLiteral("MB"), 1.0);
}
