// The embedded terminal under a flood of output:
//   - colourful text and progress lines ending in a lone carriage return,
//     through the pseudo-terminal, the renderer and the text view, against
//     cat of the same bytes through a pseudo-terminal with nothing rendered;
//   - the longest wait of the window's thread while the terminal tab's shell
//     runs `yes | head -c 50000000` (50 MB of plain lines), against the same
//     with 50 kB, until the output has all been shown; and the longest wait
//     of opening the tab, until its prompt shows, and of leaving it.
#include "bench.h"
#include "main_thread_steps.h"
#include "process/terminal_input_view.h"
#include "process/terminal_session.h"
#include "process/terminal_text_view.h"
#include "process/terminal_view.h"
#include "support/fake_tools.h"
#include "support/temp_home.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cerrno>
#include <functional>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace korvantis;

namespace {

// About 10 MB with an SGR sequence every ~20 characters, then 100,000
// progress lines each ending in a lone CR.
QByteArray floodBytes() {
  QByteArray out;
  out.reserve(13 * 1024 * 1024);
  static const char* colours[] = {"31", "32", "1;33", "34", "38;5;208", "0", "36;4", "90"};
  int n = 0;
  while (out.size() < 10 * 1024 * 1024) {
    out += "\x1b[";
    out += colours[n % 8];
    out += "m";
    out += "word-" + QByteArray::number(n) + " lorem ipsum ";
    if (++n % 4 == 0) out += "\n";
  }
  out += "\x1b[0m\n";
  for (int i = 0; i < 100000; ++i)
    out += "progress " + QByteArray::number(i / 1000) + "% [#####     ]\r";
  out += "done\n";
  return out;
}

// Runs `program` on a pseudo-terminal and reads everything it writes,
// discarding it. Returns milliseconds.
double catThroughPty(const QString& program) {
  QElapsedTimer timer;
  timer.start();
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ::grantpt(master);
  ::unlockpt(master);
  const QByteArray slavePath = ::ptsname(master);
  const QByteArray path = program.toLocal8Bit();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setsid();
    const int slave = ::open(slavePath.constData(), O_RDWR);
    ::dup2(slave, 0);
    ::dup2(slave, 1);
    ::dup2(slave, 2);
    ::close(slave);
    ::execl(path.constData(), path.constData(), "-l", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  char buffer[4096];
  qint64 total = 0;
  for (;;) {
    const ssize_t r = ::read(master, buffer, sizeof buffer);
    if (r > 0) {
      total += r;
      continue;
    }
    if (r < 0 && errno == EINTR) continue;
    break;
  }
  ::close(master);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return double(timer.nsecsElapsed()) / 1e6;
}

// Runs `program` as the terminal's shell, shown in the terminal view, until
// its output has all been shown. Returns milliseconds.
double throughTerminal(const QString& program) {
  TerminalSession session;
  TerminalOutputNSView view(&session);
  view.resize(1000, 700);
  view.show();
  QElapsedTimer timer;
  timer.start();
  session.start(program);
  // The session's notice comes after the shell's last output.
  const auto ended = [&] {
    const TerminalScreen& screen = view.textView()->screen();
    for (qsizetype i = std::max<qsizetype>(0, screen.lineCount() - 3); i < screen.lineCount(); ++i)
      if (screen.line(i).text.startsWith(QStringLiteral("[Session ended"))) return true;
    return false;
  };
  QTimer tick;
  tick.start(5);
  while (!ended()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  view.coordinator()->flush();
  const double ms = double(timer.nsecsElapsed()) / 1e6;
  if (!view.textView()->toPlainText().right(200).contains(QStringLiteral("\ndone\n")))
    std::printf("unexpected end of the text\n");
  return ms;
}

void floodThroughTheTab();

}  // namespace

KORVANTIS_BENCH(terminal_flood) {
  QTemporaryDir dir;
  const QString dataPath = dir.path() + QStringLiteral("/flood.txt");
  QFile file(dataPath);
  file.open(QIODevice::WriteOnly);
  file.write(floodBytes());
  file.close();
  // A "shell" that prints the flood and ends.
  test::FakeTools tools(false);
  const QString shell =
      tools.add(QStringLiteral("flood-shell"), "exec cat '" + dataPath.toLocal8Bit() + "'\n");

  // KORVANTIS_TERMINAL_PART: "view" (10 MB through the view) or "tab" (the
  // terminal tab's opening and 50 MB of yes); both by default.
  const QString part = qEnvironmentVariable("KORVANTIS_TERMINAL_PART");
  if (part == QStringLiteral("tab")) {
    floodThroughTheTab();
    return;
  }
  const korvantis::bench::Pair pair = korvantis::bench::measurePairTimed(
      5, [&] { return throughTerminal(shell); }, [&] { return catThroughPty(shell); });
  korvantis::bench::report(QStringLiteral("terminal_flood (10 MB SGR + 100k CR lines)"), pair,
                           QStringLiteral("ms"), 3, QStringLiteral("the same program's output read off a pseudo-terminal, nothing rendered"));
  if (part != QStringLiteral("view")) floodThroughTheTab();
}

namespace {

constexpr double kWaitGoalMs = 100;

// Whether one of the last lines of the terminal's text holds `marker`.
bool endShows(TerminalView& tab, const QString& marker) {
  const TerminalScreen& screen = tab.outputView()->textView()->screen();
  for (qsizetype i = std::max<qsizetype>(0, screen.lineCount() - 4); i < screen.lineCount(); ++i)
    if (screen.line(i).text.contains(marker)) return true;
  return false;
}

// Runs the event loop until `done` or the time-out; false on the time-out.
bool spinUntil(const std::function<bool()>& done, int timeoutMs) {
  QElapsedTimer timer;
  timer.start();
  QTimer tick;
  tick.start(5);
  while (!done()) {
    if (timer.elapsed() > timeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  return true;
}

struct TabRound {
  double openMs = 0;   // longest wait from the tab's creation to its prompt
  double openCpuMs = 0;  // the most CPU time the window's thread spent in one step of it
  double floodMs = 0;  // longest wait from the command to its last line shown
  double floodStepCpuMs = 0;  // the most CPU time the window's thread spent in one step of it
  double floodCpuMs = 0;  // the window's thread's CPU time meanwhile
  double throughMs = 0;   // the command's time until its last line showed
  double leaveMs = 0;     // longest wait from leaving the tab (it is deleted, as the window does) on
};

// One round in the window, which is there before and stays after, as the
// main window around the tab does.
TabRound tabRound(QWidget& window, qint64 bytes) {
  TabRound round;
  TerminalView* tab = nullptr;
  {
    bench::MainThreadSteps steps;
    QTimer::singleShot(0, &window, [&] {
      tab = new TerminalView(nullptr, &window);
      tab->resize(window.size());
      tab->show();
    });
    if (!spinUntil([&] { return tab && endShows(*tab, QStringLiteral("$ ")); }, 20000))
      std::printf("  (the prompt did not show)\n");
    round.openMs = steps.longestMs();
    round.openCpuMs = steps.longestCpuMs();
  }
  spinUntil([] { return false; }, 200);  // settle
  bench::MainThreadSteps steps;
  const qint64 cpuBefore = bench::threadCpuNs();
  QElapsedTimer timer;
  timer.start();
  tab->session()->send(QStringLiteral("yes | head -c %1; echo flood-end-$((6*7))\n").arg(bytes));
  if (!spinUntil([&] { return endShows(*tab, QStringLiteral("flood-end-42")); }, 600000))
    std::printf("  (the end of the output did not show)\n");
  round.throughMs = double(timer.nsecsElapsed()) / 1e6;
  round.floodMs = steps.longestMs();
  round.floodStepCpuMs = steps.longestCpuMs();
  round.floodCpuMs = double(bench::threadCpuNs() - cpuBefore) / 1e6;
  spinUntil([] { return false; }, 100);
  {
    bench::MainThreadSteps leave;
    tab->deleteLater();
    spinUntil([] { return false; }, 300);
    round.leaveMs = leave.longestMs();
  }
  return round;
}

void floodThroughTheTab() {
  test::TempHome home;
  home.writeFile(QStringLiteral(".zshrc"), "PS1='$ '\n");
  constexpr qint64 kLarge = 50000000, kSmall = 50000;
  QWidget window;
  window.resize(1000, 700);
  window.show();
  spinUntil([] { return false; }, 300);
  QList<TabRound> large, small;
  for (int r = 0; r < bench::kMinRounds; ++r) {
    if (r % 2) {
      large.append(tabRound(window, kLarge));
      small.append(tabRound(window, kSmall));
    } else {
      small.append(tabRound(window, kSmall));
      large.append(tabRound(window, kLarge));
    }
  }
  const auto figuresBy = [](const QList<TabRound>& rounds, double TabRound::*field) {
    QList<double> values;
    for (const TabRound& round : rounds) values << round.*field;
    return bench::figuresOf(values);
  };
  const bench::Figures l = figuresBy(large, &TabRound::floodMs), s = figuresBy(small, &TabRound::floodMs);
  std::printf("terminal_flood yes 50 MB: longest wait median %.1f ms (%.1f–%.1f), at 50 kB %.1f ms (%.1f–%.1f), "
              "ratio %.2f (goal <= %.0f ms) %s\n",
              l.median, l.min, l.max, s.median, s.min, s.max, s.median > 0 ? l.median / s.median : 0, kWaitGoalMs,
              l.max <= kWaitGoalMs ? "OK" : "MISSED");
  const bench::Figures lsc = figuresBy(large, &TabRound::floodStepCpuMs), ssc = figuresBy(small, &TabRound::floodStepCpuMs);
  std::printf("terminal_flood yes 50 MB: the most CPU time of the window's thread in one step median %.1f ms (%.1f–%.1f), "
              "at 50 kB %.1f ms (%.1f–%.1f) (the rest of the longest wait is waiting for a core)\n",
              lsc.median, lsc.min, lsc.max, ssc.median, ssc.min, ssc.max);
  const bench::Figures lc = figuresBy(large, &TabRound::floodCpuMs), sc = figuresBy(small, &TabRound::floodCpuMs);
  const bench::Figures lt = figuresBy(large, &TabRound::throughMs), st = figuresBy(small, &TabRound::throughMs);
  std::printf("terminal_flood yes 50 MB: the window's thread busy %.0f ms (%.0f–%.0f) of %.0f ms (%.0f–%.0f) until "
              "the last line showed; at 50 kB %.0f ms of %.0f ms\n",
              lc.median, lc.min, lc.max, lt.median, lt.min, lt.max, sc.median, st.median);
  const bench::Figures ll = figuresBy(large, &TabRound::leaveMs), sl = figuresBy(small, &TabRound::leaveMs);
  std::printf("terminal_flood leave after yes 50 MB: longest wait median %.1f ms (%.1f–%.1f), after 50 kB %.1f ms "
              "(%.1f–%.1f), ratio %.2f (goal <= %.0f ms) %s\n",
              ll.median, ll.min, ll.max, sl.median, sl.min, sl.max, sl.median > 0 ? ll.median / sl.median : 0,
              kWaitGoalMs, ll.max <= kWaitGoalMs ? "OK" : "MISSED");
  QList<TabRound> all = large + small;
  const bench::Figures o = figuresBy(all, &TabRound::openMs);
  std::printf("terminal_flood open: longest wait median %.1f ms (%.1f–%.1f) until the prompt showed "
              "(goal <= %.0f ms) %s\n",
              o.median, o.min, o.max, kWaitGoalMs, o.max <= kWaitGoalMs ? "OK" : "MISSED");
  const bench::Figures oc = figuresBy(all, &TabRound::openCpuMs);
  std::printf("terminal_flood open: the most CPU time of the window's thread in one step median %.1f ms (%.1f–%.1f)\n",
              oc.median, oc.min, oc.max);
  std::printf("  rounds: %d of each, alternating; cores: %d\n", int(large.size()), bench::coreCount());
}

}  // namespace
