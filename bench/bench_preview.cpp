// The preview tab while a page streams in: a 500 KB HTML reply arrives in
// 2 KB chunks, 60 a second; the growing reply goes through the preview's
// extraction into the preview state after every chunk (the hardest case),
// and again at most every 0.5 s, as the streaming road extracts it. Subject:
// the preview tab shown with its real web view (run it on an X server:
// QT_QPA_PLATFORM=xcb xvfb-run ...). Baseline: the same stream with the
// preview tab hidden (a plain window of the same size). The shown tab's web
// view has loaded its shell page before the stream starts, as it has in a
// tab shown for a while. Figures: main-thread
// CPU time of a stream (and 0.6 s after it), and the longest main-thread
// step, seen as the longest gap between the turns of a 2 ms heartbeat timer.
#include "bench.h"
#include "fake_agent_home.h"
#include "main_thread_steps.h"
#include "program_harness.h"
#include "orchestration/app_view_model.h"
#include "preview/preview_tab_view.h"
#include "preview/web_preview_panel.h"
#include "support/temp_home.h"
#include "ui/window/appearance.h"
#include "ui/window/caret_rest.h"
#include "x_watch.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>
#include <cstdio>
#include <ctime>
#include <unistd.h>

using namespace korvantis;

namespace {

constexpr int kChunkBytes = 2048;
constexpr int kChunksPerSecond = 60;
constexpr int kSettleMs = 600;

double threadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// A reply of about 500 KB: a sentence, then one HTML page of many cards.
QString streamedReply() {
  QString page = QStringLiteral(
      "Вот страница:\n```html\n<!doctype html>\n<html lang=\"ru\">\n<head>\n<meta charset=\"utf-8\">\n<style>\n"
      "body { font-family: sans-serif; background: #f6f4ef; margin: 0; }\n"
      ".card { background: #fff; border-radius: 12px; padding: 16px; margin: 12px; }\n"
      ".card h2 { color: #3b3bd1; }\n</style>\n</head>\n<body>\n");
  for (int i = 0; i % 50 != 0 || page.toUtf8().size() < 500 * 1000; ++i)
    page += QStringLiteral("<section class=\"card\" id=\"c%1\">\n  <h2>Раздел %1: меню кофейни</h2>\n"
                           "  <p>Свежая выпечка, авторский кофе и десерты — каждый день с восьми утра. "
                           "Item %1 keeps the text long enough to wrap over a few lines.</p>\n"
                           "  <ul><li>Капучино</li><li>Флэт уайт</li><li>Раф</li></ul>\n</section>\n")
                .arg(i);
  return page + QStringLiteral("</body>\n</html>\n```\nГотово.");
}

struct StreamFigures {
  double cpuMs = 0;
  double longestStepMs = 0;
  double longestStepCpuMs = 0;
};

// Streams the reply into the view model with the window shown, in real time.
StreamFigures stream(AppViewModel& vm, const QString& reply, const QList<qsizetype>& cuts, int extractEveryMs,
                     QWidget& window) {
  vm.previewManager().setPreviewHTML(QString());
  window.show();
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();

  QEventLoop loop;
  QElapsedTimer clock;
  qsizetype sent = 0;
  double ownLongest = 0, ownTotal = 0;
  double longest = 0, longestCpu = 0;
  qint64 lastBeat = 0, lastBeatCpu = 0;
  QTimer heartbeat;
  heartbeat.setTimerType(Qt::PreciseTimer);
  heartbeat.setInterval(2);
  QObject::connect(&heartbeat, &QTimer::timeout, [&] {
    const qint64 now = clock.nsecsElapsed();
    const qint64 cpu = bench::threadCpuNs();
    const double gap = (now - lastBeat) / 1e6 - 2.0;
    const double gapCpu = (cpu - lastBeatCpu) / 1e6;
    if ((gap > 16 || gapCpu > 16) && qEnvironmentVariableIsSet("KORVANTIS_BENCH_DETAIL"))
    {
      timespec mono{};
      clock_gettime(CLOCK_MONOTONIC, &mono);
      std::printf("  step of %.1f ms (%.1f ms CPU) near chunk %lld, ending at %.3f s\n", gap, gapCpu,
                  static_cast<long long>(sent), mono.tv_sec + mono.tv_nsec / 1e9);
    }
    longest = std::max(longest, gap);
    longestCpu = std::max(longestCpu, gapCpu);
    lastBeat = now;
    lastBeatCpu = cpu;
  });

  const qsizetype chunks = cuts.size();
  qint64 lastExtract = -1000000;
  QTimer feeder;
  feeder.setTimerType(Qt::PreciseTimer);
  feeder.setSingleShot(true);
  std::function<void()> feed = [&] {
    const qsizetype end = cuts.at(sent);
    ++sent;
    QElapsedTimer own;
    own.start();
    if (clock.elapsed() - lastExtract >= extractEveryMs || sent == chunks) {
      lastExtract = clock.elapsed();
      if (const std::optional<QString> html = AppViewModel::extractPreviewHTML(reply.left(end)))
        vm.setPreviewHTML(*html);
    }
    ownLongest = std::max(ownLongest, own.nsecsElapsed() / 1e6);
    ownTotal += own.nsecsElapsed() / 1e6;
    if (sent == chunks) {
      QTimer::singleShot(kSettleMs, &loop, &QEventLoop::quit);
      return;
    }
    const qint64 due = sent * 1000 / kChunksPerSecond;
    feeder.start(int(std::max<qint64>(0, due - clock.elapsed())));
  };
  QObject::connect(&feeder, &QTimer::timeout, feed);

  const double cpu0 = threadCpuMs();
  clock.start();
  lastBeatCpu = bench::threadCpuNs();
  heartbeat.start();
  feeder.start(0);
  loop.exec();
  const double cpu = threadCpuMs() - cpu0;
  heartbeat.stop();
  if (qEnvironmentVariableIsSet("KORVANTIS_BENCH_DETAIL"))
    std::printf("  stream: cpu %.0f ms, longest step %.1f ms (%.1f ms CPU); handing the chunks on: %.0f ms, longest "
                "%.1f ms\n",
                cpu, longest, longestCpu, ownTotal, ownLongest);
  return {cpu, longest, longestCpu};
}

}  // namespace

KORVANTIS_BENCH(preview_stream) {
  if (!qgetenv("KORVANTIS_BENCH_CHILD").isEmpty()) return;
  applyDarkAppearance(*qApp);
  test::TempHome home;
  AppViewModel vm(std::make_unique<AgentStore>());
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
  const QString reply = streamedReply();
  std::printf("preview_stream: %lld KB reply in %d B chunks, %d a second, on %s\n",
              static_cast<long long>(reply.toUtf8().size() / 1000), kChunkBytes, kChunksPerSecond,
              qPrintable(QGuiApplication::platformName()));

  // The web engine starts once, before any round.
  {
    WebPreviewPanel warm(QStringLiteral("<p>warm</p>"), WebDeviceFrame::iphone);
    warm.resize(400, 600);
    warm.show();
    QElapsedTimer wait;
    wait.start();
    while (!warm.coordinator().isLoaded() && wait.elapsed() < 20000)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }

  // Chunk ends in the text, 2 KB of UTF-8 apart (never inside a character).
  QList<qsizetype> cuts;
  {
    const QByteArray bytes = reply.toUtf8();
    qsizetype units = 0, from = 0;
    while (from < bytes.size()) {
      qsizetype to = std::min<qsizetype>(bytes.size(), from + kChunkBytes);
      while (to < bytes.size() && (uchar(bytes.at(to)) & 0xC0) == 0x80) --to;
      units += QString::fromUtf8(bytes.mid(from, to - from)).size();
      cuts.append(units);
      from = to;
    }
  }

  for (const int every : {0, 500}) {
    std::vector<double> longest, longestHidden, longestCpu;
    const auto shown = [&] {
      vm.previewManager().setPreviewHTML(QString());
      QWidget window;
      window.resize(1100, 820);
      auto* layout = new QVBoxLayout(&window);
      layout->setContentsMargins(0, 0, 0, 0);
      layout->addWidget(new PreviewTabView(vm, &window));
      // A tab shown for a while: its web view has loaded the shell page
      // before the reply starts (its start is not part of the stream).
      window.show();
      QElapsedTimer wait;
      wait.start();
      for (;;) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        const auto* panel = window.findChild<WebPreviewPanel*>();
        if ((panel && panel->coordinator().isLoaded()) || wait.elapsed() > 20000) break;
      }
      const StreamFigures f = stream(vm, reply, cuts, every, window);
      longest.push_back(f.longestStepMs);
      longestCpu.push_back(f.longestStepCpuMs);
      return f.cpuMs;
    };
    const auto hidden = [&] {
      QWidget window;
      window.resize(1100, 820);
      const StreamFigures f = stream(vm, reply, cuts, every, window);
      longestHidden.push_back(f.longestStepMs);
      return f.cpuMs;
    };
    const QString name = every == 0 ? QStringLiteral("preview_stream, extracted every chunk")
                                    : QStringLiteral("preview_stream, extracted every 0.5 s");
    const bench::Pair pair = bench::measurePairTimed(bench::kMinRounds, shown, hidden);
    const bench::Figures step = bench::figuresOf(longest);
    const bench::Figures stepHidden = bench::figuresOf(longestHidden);
    const bench::Figures stepCpu = bench::figuresOf(longestCpu);
    std::printf("%s: longest main-thread step with the tab shown %.2f ms (min %.2f, max %.2f), hidden %.2f ms "
                "(min %.2f, max %.2f)\n",
                qPrintable(name), step.median, step.min, step.max, stepHidden.median, stepHidden.min, stepHidden.max);
    std::printf("%s: the main thread's own CPU time in its longest step with the tab shown %.2f ms (min %.2f, max "
                "%.2f)\n",
                qPrintable(name), stepCpu.median, stepCpu.min, stepCpu.max);
    bench::report(name + QStringLiteral(": longest step with the tab shown"), step.median, 16.0, QStringLiteral("ms"),
                  1.0);
    bench::report(name + QStringLiteral(": main-thread time, tab shown vs hidden"), pair, QStringLiteral("ms"), 1.5);
  }
}

// The preview at rest, in the whole program measured from outside: the built
// program under a private X server and D-Bus session, in a throw-away home,
// with a fake `claude` first on PATH whose reply holds a still page of 60
// cards (longer than the view, as a landing page is). One task is sent;
// then each round selects the Preview tab (which shows the page), opens the
// live preview window from it and selects the Output tab under the window,
// then closes the window (the Preview tab selected) and selects the Output
// tab alone. Each click is an input, after which the program rests the
// caret (a one-off change that every web view alive takes up); in each
// state, once settled and the caret rested, 10 s are measured:
// CPU time (utime + stime) of the program and of its web engine helpers
// (the QtWebEngineProcess children), their threads' wake-ups (voluntary
// context switches), and the repaints of the program's windows (DAMAGE
// events). Goals: the Preview tab and the window at most 1 % of a core and
// 2 wake-ups a second, program and helpers together; baseline: the Output
// tab's own idle in the same round. Needs Xvfb (with DAMAGE), xdotool,
// dbus-run-session and dbus-monitor; KORVANTIS_PROGRAM names the program
// (default: src/korvantis of this build); KORVANTIS_PREVIEW_IDLE_ROUNDS more
// rounds; KORVANTIS_BENCH_DETAIL adds the threads that woke most in each
// state and screenshots (/tmp/korvantis-preview-idle-*.png).
namespace {

// The agent's reply: a sentence and a page of 60 cards that nothing moves.
QByteArray stillPageReply() {
  QByteArray page =
      "Here is the page:\n```html\n<!doctype html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<style>\n"
      "body { font-family: sans-serif; background: #f6f4ef; margin: 0; }\n"
      ".card { background: #fff; border-radius: 12px; padding: 16px; margin: 12px; }\n"
      "h1, h2 { color: #3b3bd1; }\n</style>\n</head>\n<body>\n<h1>Coffee house</h1>\n";
  for (int i = 0; i < 60; ++i)
    page += "<section class=\"card\"><h2>Card " + QByteArray::number(i) +
            "</h2><p>Fresh pastry and coffee every day from eight.</p></section>\n";
  return page + "</body>\n</html>\n```\nDone.\n";
}

// What the program and its helpers had spent at one moment.
struct TreeTimes {
  QHash<qint64, qint64> ticks;     // CPU time by process
  QHash<qint64, qint64> switches;  // voluntary context switches by thread
  QSet<qint64> helpers;            // the helpers' processes and threads
  QHash<qint64, QByteArray> names;  // thread names
  int renderers = 0;
};

QByteArray readProc(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void readProcess(qint64 pid, bool helper, TreeTimes& times) {
  const QByteArray stat = readProc(QStringLiteral("/proc/%1/stat").arg(pid));
  const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
  if (fields.size() < 13) return;
  times.ticks.insert(pid, fields.at(11).toLongLong() + fields.at(12).toLongLong());
  if (helper) times.helpers.insert(pid);
  if (helper && readProc(QStringLiteral("/proc/%1/cmdline").arg(pid)).contains("--type=renderer"))
    ++times.renderers;
  const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
  for (const QString& tid : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    for (const QByteArray& line : readProc(tasks + QLatin1Char('/') + tid + QStringLiteral("/status")).split('\n'))
      if (line.startsWith("voluntary_ctxt_switches:"))
        times.switches.insert(tid.toLongLong(), line.mid(24).trimmed().toLongLong());
      else if (line.startsWith("Name:"))
        times.names.insert(tid.toLongLong(), line.mid(5).trimmed());
    if (helper) times.helpers.insert(tid.toLongLong());
    for (const QByteArray& child :
         readProc(tasks + QLatin1Char('/') + tid + QStringLiteral("/children")).split(' '))
      if (child.trimmed().toLongLong() > 0) readProcess(child.trimmed().toLongLong(), true, times);
  }
}

TreeTimes treeTimes(qint64 program) {
  TreeTimes times;
  readProcess(program, false, times);
  return times;
}

struct IdleFigures {
  double programCpu = 0, helperCpu = 0, programWakeups = 0, helperWakeups = 0, repaints = 0;
  int renderers = 0;
  QString busiest;  // the threads that woke most, with their wake-ups a second
};

// The next `ms` milliseconds of the program and its helpers.
IdleFigures measureIdle(qint64 program, bench::XWatch& watch, int ms) {
  const TreeTimes before = treeTimes(program);
  watch.clear();
  const qint64 start = bench::wallMicros();
  QThread::msleep(ms);
  const TreeTimes after = treeTimes(program);
  const double seconds = (bench::wallMicros() - start) / 1e6;
  const double tick = double(sysconf(_SC_CLK_TCK));
  IdleFigures f;
  // A process or thread that ended meanwhile is not counted; one that began
  // meanwhile counts from its start.
  for (auto it = after.ticks.cbegin(); it != after.ticks.cend(); ++it)
    (after.helpers.contains(it.key()) ? f.helperCpu : f.programCpu) +=
        (it.value() - before.ticks.value(it.key(), 0)) / tick / seconds * 100;
  QList<std::pair<double, qint64>> byThread;
  for (auto it = after.switches.cbegin(); it != after.switches.cend(); ++it) {
    const double rate = (it.value() - before.switches.value(it.key(), 0)) / seconds;
    (after.helpers.contains(it.key()) ? f.helperWakeups : f.programWakeups) += rate;
    if (rate > 0) byThread.append({rate, it.key()});
  }
  std::sort(byThread.begin(), byThread.end(), std::greater<>());
  for (qsizetype i = 0; i < std::min<qsizetype>(5, byThread.size()); ++i)
    f.busiest += QStringLiteral("%1%2 %3%4/s")
                     .arg(i > 0 ? QStringLiteral(", ") : QString(),
                          byThread.at(i).second == program
                              ? QStringLiteral("main thread")
                              : QString::fromUtf8(after.names.value(byThread.at(i).second)),
                          after.helpers.contains(byThread.at(i).second) ? QStringLiteral("(helper) ") : QString())
                     .arg(byThread.at(i).first, 0, 'f', 1);
  f.repaints = watch.damages().size() / seconds;
  f.renderers = after.renderers;
  return f;
}

void printIdle(const char* state, const QList<IdleFigures>& rounds, const QList<IdleFigures>& baseline) {
  const auto figures = [](const QList<IdleFigures>& list, auto field) {
    QList<double> values;
    for (const IdleFigures& f : list) values << field(f);
    return bench::figuresOf(values);
  };
  const auto cpu = [](const IdleFigures& f) { return f.programCpu + f.helperCpu; };
  const auto wakeups = [](const IdleFigures& f) { return f.programWakeups + f.helperWakeups; };
  const bench::Figures c = figures(rounds, cpu), w = figures(rounds, wakeups);
  const bench::Figures cp = figures(rounds, [](const IdleFigures& f) { return f.programCpu; });
  const bench::Figures ch = figures(rounds, [](const IdleFigures& f) { return f.helperCpu; });
  const bench::Figures wp = figures(rounds, [](const IdleFigures& f) { return f.programWakeups; });
  const bench::Figures wh = figures(rounds, [](const IdleFigures& f) { return f.helperWakeups; });
  const bench::Figures r = figures(rounds, [](const IdleFigures& f) { return f.repaints; });
  const bench::Figures bc = figures(baseline, cpu), bw = figures(baseline, wakeups);
  const bench::Figures br = figures(baseline, [](const IdleFigures& f) { return f.repaints; });
  std::printf("preview_idle: %s: CPU of the program and its web engine helpers %.2f %% of a core (%.2f-%.2f) "
              "(goal <= 1 %%) %s\n",
              state, c.median, c.min, c.max, c.median <= 1.0 ? "OK" : "MISSED");
  std::printf("  program %.2f %% (%.2f-%.2f), helpers %.2f %% (%.2f-%.2f); the Output tab's idle %.2f %% "
              "(%.2f-%.2f)\n",
              cp.median, cp.min, cp.max, ch.median, ch.min, ch.max, bc.median, bc.min, bc.max);
  std::printf("preview_idle: %s: wake-ups of the program and its helpers %.1f/s (%.1f-%.1f) (goal <= 2/s) %s\n",
              state, w.median, w.min, w.max, w.median <= 2.0 ? "OK" : "MISSED");
  std::printf("  program %.1f/s (%.1f-%.1f), helpers %.1f/s (%.1f-%.1f); the Output tab's idle %.1f/s "
              "(%.1f-%.1f); repaints %.1f/s (%.1f-%.1f), the Output tab's %.1f/s (%.1f-%.1f); %lld rounds, "
              "%d cores\n",
              wp.median, wp.min, wp.max, wh.median, wh.min, wh.max, bw.median, bw.min, bw.max, r.median, r.min,
              r.max, br.median, br.min, br.max, qlonglong(rounds.size()), bench::coreCount());
  std::fflush(stdout);
}

// The Output tab at rest, the baseline, with the same goals.
void printBaseline(const QList<IdleFigures>& baseline) {
  QList<double> cpu, wakeups;
  for (const IdleFigures& f : baseline) {
    cpu << f.programCpu + f.helperCpu;
    wakeups << f.programWakeups + f.helperWakeups;
  }
  const bench::Figures c = bench::figuresOf(cpu), w = bench::figuresOf(wakeups);
  std::printf("preview_idle: the Output tab (baseline): CPU of the program and its helpers %.2f %% of a core "
              "(%.2f-%.2f) (goal <= 1 %%) %s; wake-ups %.1f/s (%.1f-%.1f) (goal <= 2/s) %s\n",
              c.median, c.min, c.max, c.median <= 1.0 ? "OK" : "MISSED", w.median, w.min, w.max,
              w.median <= 2.0 ? "OK" : "MISSED");
  std::fflush(stdout);
}

}  // namespace

KORVANTIS_BENCH(preview_idle) {
  if (!qgetenv("KORVANTIS_BENCH_CHILD").isEmpty() || !bench::haveTools()) return;
  if (!QFileInfo(bench::programPath()).isExecutable()) {
    std::printf("preview_idle skipped: %s is not built\n", qPrintable(bench::programPath()));
    return;
  }
  const int rounds = std::max(bench::kMinRounds, qEnvironmentVariableIntValue("KORVANTIS_PREVIEW_IDLE_ROUNDS"));
  const bool detail = qEnvironmentVariableIsSet("KORVANTIS_BENCH_DETAIL");
  bench::XServer xServer;
  const QString x = xServer.display;
  // Watched for the program's repaints.
  bench::XWatch watch(x);
  if (!watch.ok()) {
    std::printf("preview_idle skipped: the X server or its DAMAGE extension is not there\n");
    return;
  }

  QTemporaryDir state;
  const QString fakes = state.path() + QStringLiteral("/bin");
  const QString replyFile = state.path() + QStringLiteral("/reply.txt");
  {
    QFile f(replyFile);
    f.open(QIODevice::WriteOnly);
    f.write(stillPageReply());
  }
  bench::writeFakeClaude(fakes, "cat \"$BENCH_REPLY\"\n");
  test::TempHome home;
  bench::prepareClaudeHome(home);
  QProcessEnvironment env = bench::programEnvironment(x, fakes, replyFile, state.path());
  bench::Program program(state.path(), env);
  const qint64 pid = program.pid;
  const QString window = bench::run(x, {QStringLiteral("search"), QStringLiteral("--sync"),
                                        QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                                        QString::number(pid)})
                             .section(QLatin1Char('\n'), 0, 0);
  const auto click = [&](int px, int py) {
    bench::run(x, {QStringLiteral("mousemove"), QStringLiteral("--window"), window, QString::number(px),
                   QString::number(py), QStringLiteral("click"), QStringLiteral("1")});
  };
  const auto shot = [&](const QString& name) {
    if (!detail) return;
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"),
                                       QStringLiteral("/tmp/korvantis-preview-idle-%1.png").arg(name)});
    p.waitForFinished(10000);
  };
  QThread::msleep(3000);

  // In the 1280 × 820 window with no window manager: the Output and Preview
  // tabs, the Preview tab's Window button at the right of its toolbar, the
  // composer's field 100 points above the bottom.
  const QPoint outputTab(350, 66), previewTab(700, 66), windowButton(1240, 106), composer(760, 720);
  // A state is measured once the caret has rested after the click that
  // brought it, as it has for a user who leaves the page alone.
  constexpr int kMeasureMs = 10000, kRestAfterMs = int(CaretRest::kRestAfterMs) + 1500;
  bench::run(x, {QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
  click(composer.x(), composer.y());
  bench::run(x, {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("5"),
                 QStringLiteral("lay out the page")});
  bench::run(x, {QStringLiteral("key"), QStringLiteral("Return")});
  const qint64 lastKey = bench::wallMicros();
  // The reply opens the live preview window.
  while (treeTimes(pid).renderers == 0 && bench::wallMicros() < lastKey + 60000000) QThread::msleep(100);
  if (treeTimes(pid).renderers == 0) {
    std::printf("preview_idle: the reply opened no live preview window; stopped\n");
    return;
  }
  QList<IdleFigures> windowIdle, tabIdle, outputIdle;
  std::printf("preview_idle: a still page of 60 cards; %d rounds of %d s in each state\n", rounds,
              kMeasureMs / 1000);
  for (int round = 0; round < rounds; ++round) {
    click(previewTab.x(), previewTab.y());
    QThread::msleep(kRestAfterMs);
    shot(QStringLiteral("tab-%1").arg(round));
    tabIdle << measureIdle(pid, watch, kMeasureMs);
    click(windowButton.x(), windowButton.y());
    QThread::msleep(500);
    click(outputTab.x(), outputTab.y());
    QThread::msleep(kRestAfterMs);
    shot(QStringLiteral("window-%1").arg(round));
    windowIdle << measureIdle(pid, watch, kMeasureMs);
    click(previewTab.x(), previewTab.y());
    QThread::msleep(500);
    click(outputTab.x(), outputTab.y());
    QThread::msleep(kRestAfterMs);
    shot(QStringLiteral("output-%1").arg(round));
    outputIdle << measureIdle(pid, watch, kMeasureMs);
    const IdleFigures &w = windowIdle.last(), &t = tabIdle.last(), &o = outputIdle.last();
    std::printf("  round %d: tab %.2f + %.2f %%, %.1f + %.1f wake-ups/s, %.1f repaints/s; window %.2f + %.2f %%, "
                "%.1f + %.1f/s, %.1f repaints/s; Output tab %.2f + %.2f %%, %.1f + %.1f/s, %.1f repaints/s "
                "(program + helpers)\n",
                round, t.programCpu, t.helperCpu, t.programWakeups, t.helperWakeups, t.repaints, w.programCpu,
                w.helperCpu, w.programWakeups, w.helperWakeups, w.repaints, o.programCpu, o.helperCpu,
                o.programWakeups, o.helperWakeups, o.repaints);
    if (detail)
      std::printf("    woke most: tab: %s; window: %s; Output tab: %s\n", qPrintable(t.busiest), qPrintable(w.busiest),
                  qPrintable(o.busiest));
    std::fflush(stdout);
    if (t.renderers == 0 || w.renderers == 0) {
      std::printf("preview_idle: round %d: the %s showed no page; stopped\n", round,
                  t.renderers == 0 ? "Preview tab" : "live preview window");
      return;
    }
  }
  printIdle("the Preview tab", tabIdle, outputIdle);
  printIdle("the live preview window", windowIdle, outputIdle);
  printBaseline(outputIdle);
}
