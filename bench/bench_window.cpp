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
#include <QProcess>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <QTest>
#include <sys/resource.h>

using namespace korvantis;

namespace {

// Ends the wait at the first paint of the watched window.
class FirstPaint : public QObject {
 public:
  bool painted = false;
  // Returning false lets the paint go on to the window. The flag is set just before the window
  // handles the event, and the waiting loops read it only after processEvents() returns, so that
  // paint has been dealt with by then.
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) painted = true;
    return false;
  }
};

// Even messages are the user's and odd ones the assistant's, one second apart and oldest first.
// The 120 here must match the count that window_start_main checks for.
SessionSnapshot restoredSession() {
  SessionSnapshot s;
  for (int i = 0; i < 120; ++i) {
    ChatMessage m;
    m.id = newUuid();
    m.role = i % 2 ? MessageRole::assistant : MessageRole::user;
    m.author = i % 2 ? QStringLiteral("Claude") : QStringLiteral("Вы");
    // arg() replaces both %1 marks with the same number, so message 5 has 5 in its prose and in
    // its code block.
    m.text = QStringLiteral("Сообщение %1: проверь сборку и тесты, исправь ошибки 🚀\n```swift\nlet x = %1\n```").arg(i);
    m.timestamp = QDateTime::currentDateTimeUtc().addSecs(-1000 + i);
    s.messages.append(m);
  }
  for (int i = 0; i < 60; ++i) {
    TaskItem t;
    t.id = newUuid();
    t.text = QStringLiteral("Задача %1: сверстай страницу и проверь её").arg(i);
    // Goes round the built-in agents in turn; the list must not be empty, or the remainder divides
    // by zero.
    t.agent = LocalAgent::builtInAgents().at(i % LocalAgent::builtInAgents().size());
    t.createdAt = QDateTime::currentDateTimeUtc().addSecs(-5000 + i * 10);
    t.startedAt = t.createdAt;
    // Tasks start 10 s apart and last 40 to 99 s. The last one starts 4410 s ago and ends 4311 s
    // ago, so no finish time lies in the future.
    t.finishedAt = t.createdAt.addSecs(40 + i);
    // Tasks 0, 7, 14 and so on to 56 fail: 9 failed and 51 done.
    t.state = i % 7 == 0 ? TaskState::failed : TaskState::done;
    t.outputPreview = QStringLiteral("вывод %1").arg(i);
    s.taskQueue.append(t);
  }
  return s;
}

// User plus system time of the whole process, all threads included, so only the difference between
// two calls is of use.
double cpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6 + u.ru_stime.tv_sec + u.ru_stime.tv_usec / 1e6;
}

// Counts timer events delivered on the main thread.
class TimerCounter : public QObject {
 public:
  int timers = 0;
  // Installed on the application object, this sees the events of every object in the main thread,
  // not just those of one window.
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Timer) ++timers;
    return false;
  }
};

}  // namespace

// The two programs whose start is measured: this benchmark program started
// again in one of two roles; each prints "painted" at its first paint and
// leaves at once.
namespace {

bool isChild(const char* role) { return qgetenv("KORVANTIS_BENCH_CHILD") == role; }

// _Exit runs no destructors or exit handlers, which keeps teardown out of the child's life. It
// need not flush stdio either, and a pipe is fully buffered, so without the fflush the parent
// might never see the word.
[[noreturn]] void paintedAndLeave() {
  std::printf("painted\n");
  std::fflush(stdout);
  std::_Exit(0);
}

// The role goes over twice: as the argument it makes main() run that one benchmark, and in the
// environment it makes the benchmark do its work instead of returning.
double childMillis(const QString& role) {
  QProcess child;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("KORVANTIS_BENCH_CHILD"), role);
  child.setProcessEnvironment(env);
  QElapsedTimer timer;
  timer.start();
  child.start(QCoreApplication::applicationFilePath(), {role});
  // A wait that times out while the child still runs just starts again; a failed wait on a child
  // that has ended stops the whole run.
  while (!child.readAllStandardOutput().contains("painted")) {
    if (!child.waitForReadyRead(30000) && child.state() == QProcess::NotRunning) qFatal("the child did not paint");
  }
  // Read before waiting for the exit, so the time covers process start to first paint and not the
  // child's end.
  const double ms = timer.nsecsElapsed() / 1e6;
  child.waitForFinished(30000);
  return ms;
}

}  // namespace

KORVANTIS_BENCH(window_start_bare) {
  // A plain run calls every registered benchmark, this one too; without the role it must return,
  // since paintedAndLeave() would end the whole run.
  if (!isChild("window_start_bare")) return;
  QWidget window;
  window.resize(1280, 820);
  FirstPaint watch;
  window.installEventFilter(&watch);
  window.show();
  while (!watch.painted) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  paintedAndLeave();
}

KORVANTIS_BENCH(window_start_main) {
  if (!isChild("window_start_main")) return;
  applyDarkAppearance(*qApp);
  // The event loop has to turn for the restore to finish. The window is built only afterwards, so
  // its first paint already has the messages.
  AppViewModel vm(ServiceProvider::live());
  while (vm.isRestoringSession) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  // A start with an empty session would look fast. qFatal ends the child before it prints, and
  // childMillis() in the parent then fails too.
  if (vm.chat().messages().size() < 120) qFatal("the session was not restored");
  SkeletonWindow window;
  window.setMainArea(new ContentView(&vm));
  FirstPaint watch;
  window.installEventFilter(&watch);
  window.show();
  while (!watch.painted) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  paintedAndLeave();
}

KORVANTIS_BENCH(window_cold_start) {
  if (!qgetenv("KORVANTIS_BENCH_CHILD").isEmpty()) return;
  test::TempHome home;
  {
    SessionStore store;
    // Waits for the save to end, so that no child starts on a session still being written.
    store.save(restoredSession()).waitForFinished();
  }
  childMillis(QStringLiteral("window_start_bare"));  // warm the file caches for both
  childMillis(QStringLiteral("window_start_main"));
  // Each round starts one child of each kind. With the goal of 2.0, a bare start of 100 ms allows
  // the main window 200 ms.
  const bench::Pair pair =
      bench::measurePairTimed(7, [] { return childMillis(QStringLiteral("window_start_main")); },
                              [] { return childMillis(QStringLiteral("window_start_bare")); });
  bench::report(QStringLiteral("window_cold_start"), pair, QStringLiteral("ms"), 2.0,
                QStringLiteral("a bare 1280 × 820 window; both include the start of a process"));
}

KORVANTIS_BENCH(window_idle) {
  // Run in a fresh child, so that the peak RSS is the idle window's own and
  // not that of the benchmarks this process ran before.
  if (qgetenv("KORVANTIS_BENCH_CHILD").isEmpty()) {
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KORVANTIS_BENCH_CHILD"), QStringLiteral("window_idle"));
    child.setProcessEnvironment(env);
    // The child prints the report itself; forwarding its channels puts those lines in this
    // process's output.
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("window_idle")});
    // No time limit, because the child idles twice for a length the environment can set.
    child.waitForFinished(-1);
    return;
  }
  if (!isChild("window_idle")) return;
  applyDarkAppearance(*qApp);
  test::TempHome home;
  // Unset, non-numeric, zero and negative values all give 60 seconds.
  const int seconds = qEnvironmentVariableIntValue("KORVANTIS_IDLE_SECONDS") > 0
                          ? qEnvironmentVariableIntValue("KORVANTIS_IDLE_SECONDS")
                          : 60;
  // Returns CPU use in percent of one core and timer events per second. For example, 0.3 s of CPU
  // time over 60 s gives 0.5%, and 30 timer events give 0.5 a second.
  const auto idle = [seconds](QWidget& window) {
    window.show();
    // Lets the work of showing the window run before counting begins, so it is not charged to
    // idling.
    for (int i = 0; i < 50; ++i) QCoreApplication::processEvents();
    TimerCounter counter;
    qApp->installEventFilter(&counter);
    const double cpu0 = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    QEventLoop loop;  // sleeps between events, as the application's own loop does
    QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
    loop.exec();
    qApp->removeEventFilter(&counter);
    return std::pair<double, double>{100.0 * (cpuSeconds() - cpu0) / (wall.elapsed() / 1000.0),
                                     counter.timers / (wall.elapsed() / 1000.0)};
  };
  QWidget bare;
  bare.resize(1280, 820);
  const auto [bareCpu, bareTimers] = idle(bare);
  // Hidden so that the bare window does not add to the second measurement.
  bare.hide();
  AppViewModel vm(std::make_unique<AgentStore>());
  SkeletonWindow window;
  window.setMainArea(new ContentView(&vm));
  const auto [cpu, timers] = idle(window);
  std::printf("window_idle: %d s; bare window %.2f%% CPU, %.2f timer events/s\n", seconds, bareCpu, bareTimers);
  // The baseline is the goal itself, 1%, so the ratio equals the reading: 0.4% prints 0.40 and OK.
  bench::report(QStringLiteral("window_idle CPU (against the 1% goal)"), cpu, 1.0, QStringLiteral("%"), 1.0);
  bench::report(QStringLiteral("window_idle timer events per second (against one a second)"), timers, 1.0,
                QStringLiteral("/s"), 1.0);
  // Bytes are turned into units of 1048576, so a peak of 120 gives a ratio of 0.80 against 150.
  // The peak covers the child's whole life, the bare window included.
  bench::report(QStringLiteral("window_idle peak RSS (against 150 MB)"), bench::peakResidentBytes() / 1048576.0,
                150.0, QStringLiteral("MB"), 1.0);
}
