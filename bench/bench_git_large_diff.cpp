// The git tab's diff of one large changed file (22 MB, every line changed:
// some 45 MB of diff) against that of a small one (22 kB), in the same run,
// in a working copy of 20,000 other changed files: from the click on the file to
// the diff shown, the longest time the window's thread was busy (a probe that
// asks to run every millisecond; its own processor time beside it), and the
// resident memory after the sheet closes against before the click. Goals:
// at most 100 ms of wait, and the memory back within 10 MB. How long the diff
// took to show (git, the reading and the parse run off the window's thread)
// and what the shown diff holds are printed beside. Small and large rounds
// alternate, each in a tab of its own; the verdicts go by the median round,
// so that one round slowed by the rest of the machine does not decide.
#include "base/memory.h"
#include "bench.h"
#include "git/git_diff_sheet.h"
#include "git/git_file_list_view.h"
#include "git/git_tab_view.h"
#include "git_work.h"
#include "main_thread_steps.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <tuple>

using namespace korvantis;

namespace {

constexpr qsizetype kLargeLines = 315'000;  // 73 bytes a line: 22 MB
constexpr qsizetype kSmallLines = 315;      // 22 kB
constexpr double kWaitGoalMs = 100;
constexpr double kMemoryGoalMb = 10;

void writeLines(const QString& path, qsizetype lines, const char* format) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return;
  QByteArray chunk;
  for (qsizetype i = 0; i < lines; ++i) {
    char line[128];
    const int length = std::snprintf(line, sizeof line, format, static_cast<long long>(i));
    chunk.append(line, std::min<int>(length, int(sizeof line) - 1));
    if (chunk.size() > (1 << 20)) {
      file.write(chunk);
      chunk.clear();
    }
  }
  file.write(chunk);
}

using bench::writeFile;

// A working copy of 20,000 changed small files and the two changed files.
void makeRepository(const QString& repo) {
  const QStringList identity{QStringLiteral("-c"), QStringLiteral("user.name=Bench"), QStringLiteral("-c"),
                             QStringLiteral("user.email=bench@example.invalid")};
  bench::runGit({QStringLiteral("init"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("main")}, repo);
  for (int d = 0; d < 200; ++d) {
    QDir().mkpath(repo + QStringLiteral("/src/m%1").arg(d));
    for (int f = 0; f < 100; ++f)
      writeFile(repo + QStringLiteral("/src/m%1/f%2.txt").arg(d).arg(f), "line one\nline two\n");
  }
  const char* before = "line %07lld: lorem ipsum dolor sit amet, consectetur adipiscing elit\n";
  const char* after = "LINE %07lld: changed text of the line, sed do eiusmod tempor incididunt\n";
  writeLines(repo + QStringLiteral("/big.txt"), kLargeLines, before);
  writeLines(repo + QStringLiteral("/small.txt"), kSmallLines, before);
  bench::runGit({QStringLiteral("add"), QStringLiteral("-A")}, repo);
  bench::runGit(
      identity + QStringList{QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-m"), QStringLiteral("base")},
      repo);
  for (int d = 0; d < 200; ++d)
    for (int f = 0; f < 100; ++f)
      writeFile(repo + QStringLiteral("/src/m%1/f%2.txt").arg(d).arg(f), "line one\nline two changed\n");
  writeLines(repo + QStringLiteral("/big.txt"), kLargeLines, after);
  writeLines(repo + QStringLiteral("/small.txt"), kSmallLines, after);
  bench::runGit({QStringLiteral("status"), QStringLiteral("-s")}, repo);  // the index settles once
}

bool spinUntil(const std::function<bool()>& done, int limitMs = 120'000) {
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < limitMs) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
  return done();
}

void spin(int ms) {
  QElapsedTimer timer;
  timer.start();
  spinUntil([&] { return timer.elapsed() >= ms; });
}

// The two diffs the tab asks for, by git alone, their output thrown away,
// while the window's thread only waits: how long they take, and the longest
// wait of the window's thread meanwhile (git on the same cores, the rest of
// the machine).
std::pair<double, double> gitAlone(const QString& repo, const QString& file) {
  bench::MainThreadSteps steps;
  QElapsedTimer timer;
  timer.start();
  for (const QStringList& words :
       {QStringList{QStringLiteral("diff"), QStringLiteral("--"), file},
        QStringList{QStringLiteral("diff"), QStringLiteral("--cached"), QStringLiteral("--"), file}}) {
    QProcess process;
    process.setWorkingDirectory(repo);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(QStandardPaths::findExecutable(QStringLiteral("git")), words);
    spinUntil([&] { return process.state() == QProcess::NotRunning; });
  }
  const double ms = double(timer.nsecsElapsed()) / 1e6;
  spin(100);
  return {ms, steps.longestMs()};
}

struct Round {
  double wait = 0;       // the longest wait from the click to the diff shown
  double waitCpu = 0;    // the most processor time of the window's thread in one such wait
  double shownMs = 0;    // from the click to the diff's first rows painted
  double heldMb = 0;     // while shown, against before the click
  double memoryMb = 0;   // after the sheet closed, against before the click
  double gitMs = 0;      // the same two diffs by git alone
  double gitWait = 0;    // the longest wait meanwhile
  qsizetype rows = 0;
};

Round runRound(const QString& repo, const QString& file) {
  Round round;
  GitTabModel model(GitTabSource{[repo] { return repo; }, [] { return AppLanguage::en; }});
  GitTabView view(model, AppLanguage::en);
  view.resize(1000, 800);
  view.show();
  spinUntil([&] { return !model.isLoading() && !model.files().isEmpty(); });
  std::optional<GitFileEntry> entry;
  for (const GitFileEntry& e : model.files())
    if (e.path == file) entry = e;
  if (!entry) {
    std::printf("  (%s is not listed)\n", qPrintable(file));
    return round;
  }
  spin(300);  // the refresh's own work settles
  const double before = bench::residentMb();
  {
    bench::MainThreadSteps steps;
    QElapsedTimer shown;
    shown.start();
    // What a click on the file's row does.
    Q_EMIT view.fileList()->showDiffRequested(*entry);
    spinUntil([&] {
      GitDiffSheet* sheet = view.diffSheet();
      return sheet && sheet->linesView() && sheet->linesView()->lastPaintedRows().first >= 0;
    });
    round.shownMs = double(shown.nsecsElapsed()) / 1e6;
    // Its widest line is measured meanwhile, and the sheet brought up to date.
    spinUntil([&] { return view.diffSheet() && view.diffSheet()->linesView()->isMeasured(); });
    spin(100);
    round.wait = steps.longestMs();
    round.waitCpu = steps.longestCpuMs();
    round.rows = model.diffLines().size();
  }
  round.heldMb = bench::residentMb() - before;
  view.diffSheet()->closeButton()->click();
  spinUntil([&] { return !view.diffSheet(); });
  // The sheet goes at the window's next turn of its event loop; this one
  // only spins it.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  spin(1000);  // what the sheet and the tab held is let go, off the window's thread
  round.memoryMb = bench::residentMb() - before;
  std::tie(round.gitMs, round.gitWait) = gitAlone(repo, file);
  return round;
}

}  // namespace

KORVANTIS_BENCH(git_large_diff) {
  std::printf("git_large_diff: writing a working copy of 20,000 small changed files, one of 22 MB and one of 22 kB...\n");
  std::fflush(stdout);
  tuneAllocator();  // as the program's main() does: long texts get pages of their own
  QTemporaryDir dir;
  const QString repo = dir.path() + QStringLiteral("/repo");
  QDir().mkpath(repo);
  qputenv("GIT_CONFIG_NOSYSTEM", "1");
  makeRepository(repo);
  runRound(repo, QStringLiteral("small.txt"));  // fonts, caches and threads come up once

  QList<Round> small, large;
  for (int r = 0; r < bench::kMinRounds; ++r) {
    if (r % 2) {
      large.append(runRound(repo, QStringLiteral("big.txt")));
      small.append(runRound(repo, QStringLiteral("small.txt")));
    } else {
      small.append(runRound(repo, QStringLiteral("small.txt")));
      large.append(runRound(repo, QStringLiteral("big.txt")));
    }
  }
  const auto figuresBy = [](const QList<Round>& rounds, const std::function<double(const Round&)>& field) {
    QList<double> values;
    for (const Round& round : rounds) values << field(round);
    return bench::figuresOf(values);
  };
  const bench::Figures l = figuresBy(large, [](const Round& r) { return r.wait; });
  const bench::Figures s = figuresBy(small, [](const Round& r) { return r.wait; });
  const bench::Figures lc = figuresBy(large, [](const Round& r) { return r.waitCpu; });
  const bench::Figures sc = figuresBy(small, [](const Round& r) { return r.waitCpu; });
  std::printf("git_large_diff click to the diff shown: longest wait median %.1f ms (%.1f–%.1f) at 22 MB, %.1f ms "
              "(%.1f–%.1f) at 22 kB, ratio %.2f (goal <= %.0f ms) %s\n",
              l.median, l.min, l.max, s.median, s.min, s.max, s.median > 0 ? l.median / s.median : 0, kWaitGoalMs,
              l.median <= kWaitGoalMs ? "OK" : "MISSED");
  std::printf("  the window's thread's own processor time in its longest step: median %.1f ms (%.1f–%.1f) at 22 MB, "
              "%.1f ms (%.1f–%.1f) at 22 kB\n",
              lc.median, lc.min, lc.max, sc.median, sc.min, sc.max);
  const bench::Figures lt = figuresBy(large, [](const Round& r) { return r.shownMs; });
  const bench::Figures st = figuresBy(small, [](const Round& r) { return r.shownMs; });
  std::printf("git_large_diff time to the diff shown: median %.0f ms (%.0f–%.0f) at 22 MB, %.0f ms (%.0f–%.0f) at "
              "22 kB, ratio %.1f (git, the reading and the parse off the window's thread)\n",
              lt.median, lt.min, lt.max, st.median, st.min, st.max, st.median > 0 ? lt.median / st.median : 0);
  const bench::Figures lg = figuresBy(large, [](const Round& r) { return r.gitMs; });
  const bench::Figures sg = figuresBy(small, [](const Round& r) { return r.gitMs; });
  std::printf("  the same two diffs by git alone, output thrown away: median %.0f ms (%.0f–%.0f) at 22 MB, %.0f ms "
              "(%.0f–%.0f) at 22 kB\n",
              lg.median, lg.min, lg.max, sg.median, sg.min, sg.max);
  const bench::Figures lgw = figuresBy(large, [](const Round& r) { return r.gitWait; });
  const bench::Figures sgw = figuresBy(small, [](const Round& r) { return r.gitWait; });
  std::printf("  the window's thread's longest wait while git alone runs them (git on the same cores): median %.1f ms "
              "(%.1f–%.1f) at 22 MB, %.1f ms (%.1f–%.1f) at 22 kB\n",
              lgw.median, lgw.min, lgw.max, sgw.median, sgw.min, sgw.max);
  const bench::Figures lh = figuresBy(large, [](const Round& r) { return r.heldMb; });
  const bench::Figures sh = figuresBy(small, [](const Round& r) { return r.heldMb; });
  std::printf("git_large_diff memory while shown, against before the click: median %+.1f MB (%+.1f–%+.1f) at 22 MB "
              "(%lld lines), %+.1f MB at 22 kB (%lld lines)\n",
              lh.median, lh.min, lh.max, qlonglong(large.value(0).rows), sh.median, qlonglong(small.value(0).rows));
  const bench::Figures lm = figuresBy(large, [](const Round& r) { return r.memoryMb; });
  const bench::Figures sm = figuresBy(small, [](const Round& r) { return r.memoryMb; });
  std::printf("git_large_diff memory after the sheet closes, against before the click: median %+.1f MB (%+.1f–%+.1f) "
              "at 22 MB, %+.1f MB (%+.1f–%+.1f) at 22 kB (goal <= %.0f MB) %s\n",
              lm.median, lm.min, lm.max, sm.median, sm.min, sm.max, kMemoryGoalMb,
              lm.median <= kMemoryGoalMb ? "OK" : "MISSED");
  std::printf("  rounds: %d of each, alternating; cores: %d\n", int(large.size()), bench::coreCount());
}
