// The simulator panel's two heavy moments: a full-size screenshot arriving
// from the polling, and a large build log with compiler errors.
#include "bench.h"

#include "orchestration/app_view_model.h"
#include "preview/simulator_panel.h"
#include "preview/simulator_service.h"
#include "process/process_runner.h"
#include "support/fake_tools.h"
#include "support/temp_home.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPlainTextEdit>
#include <QRandomGenerator>
#include <QThread>
#include <cstdio>

using namespace korvantis;

namespace {

// Main-thread busy time: the time between waking up and going to sleep
// again, summed, with the longest such step.
struct BusyMeter {
  QElapsedTimer clock;
  // Start of the step in progress, in nanoseconds on the clock, or -1 while no step is open.
  qint64 awakeAt = -1;
  double busyMs = 0;
  double longestMs = 0;
  QMetaObject::Connection awake, asleep;
  // The caller is already awake, so the first step opens here and does not wait for an awake
  // signal. Both lambdas capture this without a context object, so stop() must run before the
  // meter goes out of scope.
  void start() {
    clock.start();
    awakeAt = clock.nsecsElapsed();
    busyMs = longestMs = 0;
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(QThread::currentThread());
    awake = QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, [this] {
      // A step that is already open keeps its earlier start; overwriting it would drop the time
      // since then.
      if (awakeAt < 0) awakeAt = clock.nsecsElapsed();
    });
    asleep = QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, [this] { close(); });
  }
  void close() {
    // With no step open there is nothing to add, which also makes a second close() harmless.
    if (awakeAt < 0) return;
    const double step = (clock.nsecsElapsed() - awakeAt) / 1e6;
    busyMs += step;
    longestMs = std::max(longestMs, step);
    awakeAt = -1;
  }
  void stop() {
    // The last step has not reached aboutToBlock yet, so it is closed by hand to be counted.
    close();
    QObject::disconnect(awake);
    QObject::disconnect(asleep);
  }
};

// A phone screen that compresses like one: gradients with noise.
QImage phoneScreen() {
  QImage image(1179, 2556, QImage::Format_RGB32);
  // The fixed seed gives the same pixels, and so the same PNG, on each run.
  QRandomGenerator random(7);
  for (int y = 0; y < image.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      const int noise = int(random.bounded(24));
      // The mask wraps values above 255: at x = 1178 the gradient is 254, and with noise 23 the
      // red channel becomes 277 & 0xFF = 21. Blue stays between 128 and 151.
      line[x] = qRgb((x * 255 / image.width() + noise) & 0xFF, (y * 255 / image.height() + noise) & 0xFF,
                     (128 + noise) & 0xFF);
    }
  }
  return image;
}

// The service, view model and flag are references, so they must outlive the coroutine; the caller
// sees to that by looping until done is set. The flag is also set when no image came back, so a
// failed screenshot still ends the wait.
QCoro::Task<> oneScreenshot(SimulatorService& service, SimulatorDevice device, AppViewModel& vm, bool& done) {
  std::optional<QImage> image = co_await service.takeScreenshot(device);
  if (image) vm.handleSimulatorScreenshot(*image);
  done = true;
}

}  // namespace

KORVANTIS_BENCH(simulator_screenshot) {
  test::TempHome home;
  test::FakeTools tools;
  const QString png = tools.folder() + QStringLiteral("/screen.png");
  phoneScreen().save(png);
  // The fake xcrun copies the prepared PNG to the path in its fifth argument, so no simulator has
  // to run.
  tools.add(QStringLiteral("xcrun"), "cp \"" + png.toUtf8() + "\" \"$5\"\n");
  AppViewModel vm(std::make_unique<AgentStore>());
  // Lets events queued by the new view model run before anything is measured.
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
  SimulatorPanel panel(vm, vm.previewManager());
  panel.resize(400, 800 + 40);
  panel.show();
  vm.previewManager().setSelectedSimulatorID(QStringLiteral("U1"));
  SimulatorService service(std::make_shared<ProcessRunner>());
  const SimulatorDevice device{QStringLiteral("U1"), QStringLiteral("iPhone"), QStringLiteral("iOS.17.2"),
                               QStringLiteral("Booted")};
  QList<double> longest;
  auto subject = [&]() -> double {
    // Each round starts from an empty, freshly painted panel, and this reset stays outside the
    // meter.
    vm.previewManager().setSimulatorScreenshot(std::nullopt);
    panel.repaint();
    BusyMeter meter;
    bool done = false;
    meter.start();
    // A QCoro task starts running at the call, so the meter is started first to catch the work
    // done before the first suspension.
    oneScreenshot(service, device, vm, done);
    while (!done) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    panel.repaint();  // the new screenshot drawn into the panel
    meter.stop();
    longest << meter.longestMs;
    return meter.busyMs;
  };
  auto baseline = [&]() -> double {
    QElapsedTimer timer;
    timer.start();
    QImage image;
    image.load(png);
    return timer.nsecsElapsed() / 1e6;
  };
  const bench::Pair pair = bench::measurePairTimed(7, subject, baseline);
  bench::report(QStringLiteral("simulator_screenshot main-thread time per screenshot"), pair, QStringLiteral("ms"), 0.5,
                QStringLiteral("decoding the same PNG on the main thread"));
  const bench::Figures steps = bench::figuresOf(longest);
  // The verdict uses the slowest round: a median of 10 ms with one round at 20 ms still prints
  // MISSED.
  std::printf("  longest main-thread step: median %.1f ms (%.1f–%.1f), goal <= 16 ms %s\n", steps.median, steps.min,
              steps.max, steps.max <= 16 ? "OK" : "MISSED");
}

KORVANTIS_BENCH(simulator_build_log) {
  test::TempHome home;
  AppViewModel vm(std::make_unique<AgentStore>());
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
  // 20 MB of build output with 12 compiler errors spread through it.
  QString log;
  // The loop can pass 20 million characters by part of one line, so the extra million avoids
  // reallocation while the log grows.
  log.reserve(21 * 1000 * 1000);
  int line = 0;
  while (log.size() < 20 * 1000 * 1000) {
    if (line % 20000 == 19999 && log.count(QStringLiteral("error:")) < 12)
      log += QStringLiteral("/tmp/p/Sources/ContentView.swift:%1:5: error: cannot find 'Foo' in scope\n").arg(line);
    else
      log += QStringLiteral("CompileSwift normal arm64 /tmp/p/Sources/ContentView.swift (in target 'PreviewApp') %1\n")
                 .arg(line);
    ++line;
  }
  SimulatorPanel panel(vm, vm.previewManager());
  panel.resize(400, 800);
  panel.show();
  QPlainTextEdit plain;
  plain.resize(400, 800);
  plain.show();
  // Empties both views, so that each showing of the log is a real change and not a repeat of the
  // same text.
  auto prepare = [&] {
    vm.previewManager().setSimulatorBuildLog(QString());
    vm.previewManager().setIsBuildingForSimulator(true);
    plain.clear();
    QCoreApplication::processEvents();
  };
  int errors = 0;
  auto subject = [&] {
    errors = int(AppViewModel::parseBuildErrors(log).size());
    vm.previewManager().setSimulatorBuildLog(log);
    // Queued updates and paints are delivered inside the measured call; the baseline does the same
    // for its own widget.
    QCoreApplication::processEvents();
  };
  auto baseline = [&] {
    plain.setPlainText(log);
    QCoreApplication::processEvents();
  };
  const bench::Pair pair = bench::measurePair(5, subject, baseline, prepare);
  std::printf("simulator_build_log: %lld MB, %d error lines found\n", static_cast<long long>(log.size() / 1000000),
              errors);
  bench::report(QStringLiteral("simulator_build_log parse errors and show the log"), pair, QStringLiteral("ms"), 1.3,
                QStringLiteral("QPlainTextEdit::setPlainText of the same text alone"));
}
