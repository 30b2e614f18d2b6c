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
#include "main_thread_steps.h"
#include "orchestration/app_view_model.h"
#include "preview/preview_tab_view.h"
#include "preview/web_preview_panel.h"
#include "support/temp_home.h"
#include "ui/window/appearance.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QVBoxLayout>
#include <cstdio>
#include <ctime>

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
