// The git tab against the tools it stands on: a refresh of a large working
// copy to the first paint of its changes list against git status alone in
// the same folder, and the diff sheet of a long diff against a plain text
// view of the same text (open, every scroll step, memory).
#include "bench.h"
#include "git/git_diff_sheet.h"
#include "git/git_file_list_view.h"
#include "git/git_tab_view.h"
#include "git_work.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPlainTextEdit>
#include <QProcess>
#include <QScrollArea>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>
#include <algorithm>
#include <ctime>
#include <malloc.h>

using namespace korvantis;

namespace {

constexpr int kRounds = 7;

using bench::runGit;
using bench::writeFile;

// Processor time of this thread, in milliseconds.
double threadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// Bytes the allocator hands out now.
qint64 allocatedBytes() { return qint64(mallinfo2().uordblks); }

}  // namespace

KORVANTIS_BENCH(git_refresh) {
  // 50,000 files in 500 folders, 5,000 of them changed: 4,000 in the work
  // tree, 1,000 staged.
  QTemporaryDir dir;
  const QString repo = dir.path();
  qputenv("GIT_CONFIG_NOSYSTEM", "1");
  runGit({QStringLiteral("init"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("main")}, repo);
  runGit({QStringLiteral("config"), QStringLiteral("user.name"), QStringLiteral("Bench")}, repo);
  runGit({QStringLiteral("config"), QStringLiteral("user.email"), QStringLiteral("bench@example.invalid")}, repo);
  for (int d = 0; d < 500; ++d) {
    const QString folder = repo + QStringLiteral("/src/module%1").arg(d);
    QDir().mkpath(folder);
    for (int f = 0; f < 100; ++f)
      writeFile(folder + QStringLiteral("/file%1.txt").arg(f), QByteArray("line one\nline two\n"));
  }
  runGit({QStringLiteral("add"), QStringLiteral("-A")}, repo);
  runGit({QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-m"), QStringLiteral("files")}, repo);
  QStringList staged{QStringLiteral("add"), QStringLiteral("--")};
  for (int i = 0; i < 5000; ++i) {
    const QString path = QStringLiteral("src/module%1/file%2.txt").arg(i % 500).arg(i / 500 * 10);
    writeFile(repo + QLatin1Char('/') + path, QByteArray("line one\nline two changed\n"));
    if (i % 5 == 0) staged << path;
  }
  runGit(staged, repo);
  // Past racy timestamps, then one status that may write the index, so
  // that every later run finds the same index.
  QThread::sleep(2);
  runGit({QStringLiteral("status")}, repo);
  const int changes = int(runGit({QStringLiteral("status"), QStringLiteral("--porcelain=v1"), QStringLiteral("-z")},
                                 repo)
                              .count('\0'));

  // Each round a new tab: it comes on screen, refreshes, and paints its list.
  std::unique_ptr<GitTabView> view;
  std::unique_ptr<GitTabModel> model;
  int listed = 0;
  bool shown = false;
  const bench::Pair pair = bench::measurePair(
      kRounds,
      [&] {
        view->show();  // refreshes
        while (model->isLoading()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QCoreApplication::processEvents();
        view->scrollArea()->viewport()->repaint();
        listed = int(model->files().size());
        shown = view->fileList()->isVisible();
      },
      [&] {
        runGit({QStringLiteral("status"), QStringLiteral("--porcelain=v1"), QStringLiteral("-z")}, repo);
      },
      [&] {
        view.reset();
        model = std::make_unique<GitTabModel>(GitTabSource{[repo] { return repo; }, [] { return AppLanguage::en; }});
        view = std::make_unique<GitTabView>(*model, AppLanguage::en);
        view->resize(1000, 800);
      });
  std::printf("  git_refresh: %d changes listed of %d, list shown: %s\n", listed, changes, shown ? "yes" : "no");
  bench::report(QStringLiteral("git tab refresh to first paint, 50,000 files, 5,000 changes vs git status"), pair,
                QStringLiteral("ms"), 1.5,
                QStringLiteral("git status --porcelain=v1 -z alone, including its process start"));
  // The status above may write the index; the tab's reads never do. The
  // same against a status that does not either.
  const bench::Pair lockFree = bench::measurePair(
      kRounds,
      [&] {
        view->show();
        while (model->isLoading()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QCoreApplication::processEvents();
        view->scrollArea()->viewport()->repaint();
      },
      [&] {
        runGit({QStringLiteral("--no-optional-locks"), QStringLiteral("status"), QStringLiteral("--porcelain=v1"),
                QStringLiteral("-z")},
               repo);
      },
      [&] {
        view.reset();
        model = std::make_unique<GitTabModel>(GitTabSource{[repo] { return repo; }, [] { return AppLanguage::en; }});
        view = std::make_unique<GitTabView>(*model, AppLanguage::en);
        view->resize(1000, 800);
      });
  bench::report(QStringLiteral("git tab refresh to first paint vs git --no-optional-locks status"), lockFree,
                QStringLiteral("ms"), 1.5,
                QStringLiteral("the lock-free status alone, including its process start"));
}

KORVANTIS_BENCH(git_diff_sheet) {
  // One file's diff of 20,000 lines: hunks of changed code lines.
  QString diff = QStringLiteral("diff --git a/src/big.cpp b/src/big.cpp\nindex 1111111..2222222 100644\n"
                                "--- a/src/big.cpp\n+++ b/src/big.cpp\n");
  int lines = 4;
  for (int hunk = 0; lines < 20000; ++hunk) {
    const int start = 1 + hunk * 40;
    diff += QStringLiteral("@@ -%1,30 +%1,30 @@ void Widget::update%2()\n").arg(start).arg(hunk);
    ++lines;
    for (int k = 0; k < 30 && lines < 20000; ++k, ++lines) {
      const QChar sign = k < 10 || k >= 20 ? QLatin1Char(' ') : (k < 15 ? QLatin1Char('-') : QLatin1Char('+'));
      diff += sign + QStringLiteral("    const int value%1 = compute(input[%1], scale * %2); // step").arg(start + k).arg(k) +
              QLatin1Char('\n');
    }
  }
  diff.chop(1);
  const qint64 diffBytes = diff.toUtf8().size();

  const bench::Pair open = bench::measurePair(
      kRounds,
      [&] {
        GitDiffSheet sheet(QStringLiteral("src/big.cpp"), diff, GitDiffLines::parse(diff), AppLanguage::en, {});
        sheet.resize(900, 700);
        volatile bool painted = !sheet.grab().isNull();
        (void)painted;
      },
      [&] {
        QPlainTextEdit edit;
        edit.setPlainText(diff);
        edit.resize(900, 700);
        volatile bool painted = !edit.grab().isNull();
        (void)painted;
      });
  std::printf("  git_diff_sheet: %d lines, %lld bytes\n", lines, diffBytes);
  bench::report(QStringLiteral("diff sheet of 20,000 lines, parse and open to first paint vs QPlainTextEdit"), open,
                QStringLiteral("ms"), 1, QStringLiteral("setPlainText of the same text and its first paint"));

  // Memory held by the parsed lines and the sheet, painted once; the
  // window's backing store, which depends on its size only, left out.
  malloc_trim(0);
  const qint64 before = allocatedBytes();
  {
    GitDiffSheet sheet(QStringLiteral("src/big.cpp"), diff, GitDiffLines::parse(diff), AppLanguage::en, {});
    sheet.resize(900, 700);
    volatile bool painted = !sheet.grab().isNull();
    (void)painted;
    malloc_trim(0);
    const qint64 held = allocatedBytes() - before;
    bench::report(QStringLiteral("diff sheet memory: parsed lines and sheet vs the diff's UTF-8 size"), double(held),
                  double(diffBytes), QStringLiteral("bytes"), 4);
  }

  // Each scroll step (a wheel notch) from the top to the end, shown.
  GitDiffSheet sheet(QStringLiteral("src/big.cpp"), diff, GitDiffLines::parse(diff), AppLanguage::en, {});
  sheet.resize(900, 700);
  sheet.show();
  QCoreApplication::processEvents();
  GitDiffLinesView* rows = sheet.linesView();
  QScrollBar* bar = rows->verticalScrollBar();
  QList<double> steps;
  QList<double> cpuSteps;
  while (bar->value() < bar->maximum()) {
    QElapsedTimer timer;
    timer.start();
    const double cpuStart = threadCpuMs();
    bar->setValue(bar->value() + bar->singleStep());
    QCoreApplication::processEvents();  // the paint the step asks for
    cpuSteps.append(threadCpuMs() - cpuStart);
    steps.append(double(timer.nsecsElapsed()) / 1e6);
  }
  const bench::Figures step = bench::figuresOf(steps);
  const bench::Figures cpu = bench::figuresOf(cpuSteps);
  const qsizetype slowest = std::max_element(cpuSteps.cbegin(), cpuSteps.cend()) - cpuSteps.cbegin();
  std::printf("  git_diff_sheet scroll: the step of most processor time is step %lld\n", qlonglong(slowest));
  const qsizetype over = std::count_if(steps.cbegin(), steps.cend(), [](double ms) { return ms >= 16; });
  std::printf("git_diff_sheet scroll: %lld steps of %d px, median %.3f ms, longest %.3f ms (%lld at 16 ms or more); "
              "processor time per step median %.3f ms, longest %.3f ms (goal < 16 ms) %s\n",
              qlonglong(steps.size()), bar->singleStep(), step.median, step.max, qlonglong(over), cpu.median, cpu.max,
              step.max < 16 ? "OK" : (cpu.max < 16 ? "OK in processor time, MISSED in wall time" : "MISSED"));
}
