// The Artifacts tab over long replies' artifacts: 60,000 in the session
// against 200, through the view model (its throttled merge off the main
// thread included). Per operation, the longest wait of the main thread from
// the operation until everything it set off has landed: opening the tab,
// each filter chip (the pinned one with an artifact pinned), a pin and an
// unpin, a new reply's artifacts arriving with the tab in front (a third as
// many again: 20,000, as a 23 MB reply leaves), and a drag of the thumb to
// the bottom until the last artifact is shown. And the resident memory the open tab
// adds and the widgets it holds. Subject and baseline alternate round by
// round, each with a view model of its own. Then a reply's 20,000 artifacts
// arriving with the tab in front as the list goes to 95,000 against the same
// arrival into an empty list (to 20,000): the longest wait of each.
#include "base/ids.h"
#include "bench.h"
#include "main_thread_steps.h"
#include "artifacts/artifacts_tab_view.h"
#include "ui/common/lazy_column.h"
#include "orchestration/app_view_model.h"
#include "support/temp_home.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QScrollBar>
#include <QToolButton>
#include <cstdio>
#include <functional>
#include <map>

using namespace korvantis;

namespace {

TaskArtifact artifact(int n, const QDateTime& at) {
  static const ArtifactKind kinds[] = {ArtifactKind::log, ArtifactKind::note, ArtifactKind::command,
                                       ArtifactKind::file, ArtifactKind::diff};
  TaskArtifact a;
  a.id = newUuid();
  a.kind = kinds[n % 5];
  a.title = QStringLiteral("Шаг %1 — parser_%1.cpp").arg(n);
  a.content = a.kind == ArtifactKind::diff
                  ? QStringLiteral("--- a/src/parser_%1.cpp\n+++ b/src/parser_%1.cpp\n@@ -10,3 +10,3 @@\n int read_header(Reader& r) {\n"
                                   "-  return parse_header(r);\n+  return r.header();\n }\n")
                        .arg(n)
                  : QStringLiteral("[WARN] parser_%1.cpp:%2: unused variable 'tmp'\nint value%1 = %1;\nстрока вывода %1")
                        .arg(n)
                        .arg(40 + n % 60);
  a.createdAt = at.addMSecs(n);
  return a;
}

TaskItem task(int first, int count) {
  TaskItem t;
  t.id = newUuid();
  t.text = QStringLiteral("check the log");
  t.agent = LocalAgent::builtInAgents().first();
  t.state = TaskState::done;
  t.createdAt = QDateTime(QDate(2025, 3, 1), QTime(9, 0), Qt::UTC);
  for (int i = 0; i < count; ++i) t.artifacts << artifact(first + i, t.createdAt);
  return t;
}

// Resident memory now, in bytes.
qint64 residentBytes() {
  QFile statm(QStringLiteral("/proc/self/statm"));
  if (!statm.open(QIODevice::ReadOnly)) return 0;
  const QList<QByteArray> fields = statm.readAll().split(' ');
  return fields.size() > 1 ? fields[1].toLongLong() * 4096 : 0;
}

// Turns the event loop until `done` holds (or 10 s pass), then a little
// longer, so that what the operation set off has landed.
void spinUntil(const std::function<bool()>& done) {
  QElapsedTimer waited;
  waited.start();
  while (!done() && waited.elapsed() < 10000) QApplication::processEvents(QEventLoop::AllEvents, 5);
  QElapsedTimer after;
  after.start();
  while (after.elapsed() < 50) QApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Lets the view model's start-up loads land before the data is put in.
void settle(AppViewModel& vm) {
  vm.setArchivedSessions({ArchivedSession{}});
  QElapsedTimer waited;
  waited.start();
  while (!vm.archivedSessions().isEmpty() && waited.elapsed() < 5000)
    QApplication::processEvents(QEventLoop::AllEvents, 5);
}

constexpr int kLarge = 60000;
constexpr int kSmall = 200;

struct Side {
  explicit Side(int count) : vm(std::make_unique<AgentStore>()), count(count) {
    settle(vm);
    vm.setTaskQueue({task(0, count)});
    spinUntil([this] { return vm.cachedArtifactCenterItems().size() == this->count; });
  }
  AppViewModel vm;
  int count;
  int next = 1000000;
};

// The longest main-thread wait while `op` runs and what it set off lands.
double longestWait(const std::function<void()>& op, const std::function<bool()>& done) {
  bench::MainThreadSteps steps;
  QApplication::processEvents(QEventLoop::AllEvents, 5);
  op();
  spinUntil(done);
  return steps.longestMs();
}

// The filters in the order their chips are clicked, and the names of the steps.
const ArtifactCenterFilter kFilters[] = {ArtifactCenterFilter::pinned, ArtifactCenterFilter::diff,
                                         ArtifactCenterFilter::command, ArtifactCenterFilter::file,
                                         ArtifactCenterFilter::log, ArtifactCenterFilter::note,
                                         ArtifactCenterFilter::all};

QString filterStep(ArtifactCenterFilter filter) {
  return QStringLiteral("filter ") + artifactCenterFilterRawValue(filter);
}

// One round of every operation on one side: the longest wait of each, and
// the resident memory the open tab added.
std::map<QString, double> round(Side& side) {
  std::map<QString, double> waits;
  AppViewModel& vm = side.vm;
  const qint64 before = residentBytes();
  std::unique_ptr<ArtifactsTabView> tab;
  waits[QStringLiteral("open")] = longestWait(
      [&] {
        tab = std::make_unique<ArtifactsTabView>(vm);
        tab->resize(1000, 800);
        tab->show();
      },
      [&] { return !tab->rows().isEmpty(); });
  waits[QStringLiteral("memory")] = double(residentBytes() - before) / 1e6;
  waits[QStringLiteral("widgets")] = double(tab->findChildren<QWidget*>().size());

  // A pin (kept through the filters, so that the pinned one lists it), then
  // the unpin: each until the merged list has it in its place.
  const auto pinOnce = [&] {
    // The rows come back after each pin: the fourth one is waited for.
    for (int i = 0; i < 10000 && tab->pinButtons().size() < 4; ++i)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    if (tab->pinButtons().size() < 4) {
      std::printf("artifacts_tab: the list shows fewer than four artifacts to pin; the pin step is left out\n");
      return 0.0;
    }
    QToolButton* pin = tab->pinButtons().at(3);
    const QString key = AppViewModel::artifactKey(ArtifactsTabView::rowArtifact(pin->parentWidget()));
    const bool pinning = !vm.pinnedArtifactKeys().contains(key);
    return longestWait([&] { pin->click(); },
                       [&] {
                         const QList<TaskArtifact>& items = vm.cachedArtifactCenterItems();
                         return !items.isEmpty() && (AppViewModel::artifactKey(items.first()) == key) == pinning;
                       });
  };
  const double pinned = pinOnce();

  const QList<ArtifactCenterFilter> all = allArtifactCenterFilters();
  for (ArtifactCenterFilter filter : kFilters)
    waits[filterStep(filter)] = longestWait([&] { tab->chips().at(all.indexOf(filter))->click(); },
                                            [&] { return tab->artifactFilter() == filter; });
  waits[QStringLiteral("pin")] = std::max(pinned, pinOnce());

  // The thumb dragged to the bottom and let go, until the last artifact is
  // shown with the bar at its end.
  QScrollBar* bar = tab->list()->verticalScrollBar();
  // The merged list is worked out again off the main thread after the pins.
  spinUntil([&] { return vm.cachedArtifactCenterItems().size() == side.count; });
  if (vm.cachedArtifactCenterItems().isEmpty()) return waits;
  const TaskArtifact last = vm.cachedArtifactCenterItems().last();
  const auto lastShown = [&] {
    if (bar->value() != bar->maximum()) return false;
    const QList<QWidget*> rows = tab->rows();
    for (QWidget* row : rows)
      if (row->isVisible() && ArtifactsTabView::rowArtifact(row).id == last.id) return true;
    return false;
  };
  waits[QStringLiteral("drag to the end")] = longestWait(
      [&] {
        bar->setSliderDown(true);
        bar->setSliderPosition(bar->maximum());
        bar->setSliderDown(false);
      },
      lastShown);
  if (!lastShown()) waits[QStringLiteral("drag to the end")] = 1e9;  // never got there
  bar->setValue(0);

  // A new reply's artifacts arrive with the tab in front; the task leaves
  // again, untimed.
  const QList<TaskItem> queue = vm.taskQueue();
  const int arriving = side.count / 3;
  const qsizetype grown = vm.cachedArtifactCenterItems().size() + arriving;
  waits[QStringLiteral("new reply's artifacts")] =
      longestWait([&] { vm.setTaskQueue(QList<TaskItem>{task(side.next, arriving)} + queue); },
                  [&] { return vm.cachedArtifactCenterItems().size() == grown; });
  side.next += 100000;
  vm.setTaskQueue(queue);
  spinUntil([&] { return vm.cachedArtifactCenterItems().size() == side.count; });
  tab.reset();
  spinUntil([] { return true; });
  return waits;
}

constexpr int kArriving = 20000;
constexpr int kArrivedLarge = 95000;

// The tab in front over `side`; a reply's kArriving artifacts arrive; the
// longest wait until the list holds them; the reply leaves again, untimed.
double arrival(Side& side) {
  AppViewModel& vm = side.vm;
  ArtifactsTabView tab(vm);
  tab.resize(1000, 800);
  tab.show();
  spinUntil([&] { return !tab.rows().isEmpty(); });
  const QList<TaskItem> queue = vm.taskQueue();
  const qsizetype grown = vm.cachedArtifactCenterItems().size() + kArriving;
  const double wait = longestWait([&] { vm.setTaskQueue(QList<TaskItem>{task(side.next, kArriving)} + queue); },
                                  [&] { return vm.cachedArtifactCenterItems().size() == grown; });
  side.next += 100000;
  vm.setTaskQueue(queue);
  spinUntil([&] { return vm.cachedArtifactCenterItems().size() == side.count; });
  return wait;
}

void reportArrivals() {
  Side large(kArrivedLarge - kArriving);
  Side small(0);
  arrival(large);  // warm both once
  arrival(small);
  QList<double> waits, smallWaits, ratios;
  for (int i = 0; i < bench::kMinRounds; ++i) {
    const bool largeFirst = i % 2 == 0;
    const double a = arrival(largeFirst ? large : small);
    const double b = arrival(largeFirst ? small : large);
    waits << (largeFirst ? a : b);
    smallWaits << (largeFirst ? b : a);
    ratios << waits.last() / std::max(smallWaits.last(), 1.0);
  }
  const bench::Pair pair{bench::figuresOf(waits), bench::figuresOf(smallWaits), bench::figuresOf(ratios)};
  bench::report(QStringLiteral("artifacts_tab a reply's 20,000 artifacts arriving, longest main-thread wait, "
                               "to 95,000 vs to 20,000"),
                pair, QStringLiteral("ms"), 1.5, QStringLiteral("the same arrival into an empty list"));
  bench::report(QStringLiteral("artifacts_tab a reply's 20,000 artifacts arriving, to 95,000 (worst round)"),
                pair.subject.max, 100.0, QStringLiteral("ms"), 1.0);
}

}  // namespace

KORVANTIS_BENCH(artifacts_tab) {
  test::TempHome home;
  Side large(kLarge);
  Side small(kSmall);
  round(large);  // warm both once (fonts, icons, styles)
  round(small);
  std::map<QString, QList<double>> subject, baseline;
  constexpr int kRounds = 5;
  for (int i = 0; i < kRounds; ++i) {
    const bool largeFirst = i % 2 == 0;
    const auto a = round(largeFirst ? large : small);
    const auto b = round(largeFirst ? small : large);
    for (const auto& [name, value] : largeFirst ? a : b) subject[name] << value;
    for (const auto& [name, value] : largeFirst ? b : a) baseline[name] << value;
  }
  std::printf("artifacts_tab: 60,000 artifacts vs 200, %d rounds, %d cores\n", kRounds, bench::coreCount());
  QStringList steps = {QStringLiteral("open")};
  for (ArtifactCenterFilter filter : kFilters) steps << filterStep(filter);
  steps << QStringLiteral("pin") << QStringLiteral("new reply's artifacts") << QStringLiteral("drag to the end");
  for (const QString& name : steps) {
    bench::Pair pair;
    pair.subject = bench::figuresOf(subject[name]);
    pair.baseline = bench::figuresOf(baseline[name]);
    QList<double> ratios;
    for (qsizetype i = 0; i < subject[name].size(); ++i)
      ratios << (baseline[name][i] > 0 ? subject[name][i] / baseline[name][i] : 0);
    pair.ratio = bench::figuresOf(ratios);
    bench::report(QStringLiteral("artifacts_tab %1, longest main-thread wait, 60,000 vs 200").arg(name), pair,
                  QStringLiteral("ms"), 2.0, QStringLiteral("the same operation with 200 artifacts"));
    bench::report(QStringLiteral("artifacts_tab %1, longest main-thread wait at 60,000 (worst round)").arg(name),
                  pair.subject.max, 100.0, QStringLiteral("ms"), 1.0);
  }
  const bench::Figures memory = bench::figuresOf(subject[QStringLiteral("memory")]);
  const bench::Figures memorySmall = bench::figuresOf(baseline[QStringLiteral("memory")]);
  bench::report(QStringLiteral("artifacts_tab resident memory the open tab adds, 60,000 vs 200 (MB, median)"),
                memory.median, std::max(memorySmall.median, 0.1), QStringLiteral("MB"), 2.0);
  bench::report(QStringLiteral("artifacts_tab widgets the open tab holds, 60,000 vs 200 (median)"),
                bench::figuresOf(subject[QStringLiteral("widgets")]).median,
                bench::figuresOf(baseline[QStringLiteral("widgets")]).median, QStringLiteral("widgets"), 1.5);
  reportArrivals();
}
