// Diffs and exports against tools that do the same work: the line diff of
// code blocks against git diff --no-index, parsing and applying a large diff
// against git apply, the diff card's first paint against a plain text view
// of the same text, and the PDF export against QTextDocument::print.
#include "artifacts/auto_diff_service.h"
#include "artifacts/diff_card_view.h"
#include "artifacts/diff_parser.h"
#include "artifacts/file_dialogs.h"
#include "artifacts/reply_export.h"
#include "bench.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPageSize>
#include <QPdfWriter>
#include <QPlainTextEdit>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextDocument>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using namespace korvantis;

namespace {

// An odd count leaves a single middle value after sorting, so the median in measure is one real
// run and not an average of two.
constexpr int kRuns = 7;

// Milliseconds per run as measure fills it; pdf_export later scales the same three values to
// milliseconds per page.
struct Figures {
  double median = 0, min = 0, max = 0;
};

// Times `run` kRuns times; `prepare` runs before each, untimed.
Figures measure(const std::function<void()>& run, const std::function<void()>& prepare = {}) {
  std::vector<double> ms;
  // Only run() falls between the timer's start and its reading. Objects that run() creates locally
  // are destroyed before it returns, so their teardown is timed too.
  for (int i = 0; i < kRuns; ++i) {
    if (prepare) prepare();
    QElapsedTimer timer;
    timer.start();
    run();
    ms.push_back(double(timer.nsecsElapsed()) / 1e6);
  }
  std::sort(ms.begin(), ms.end());
  // With 7 sorted times the median is index 3, the fourth smallest, and one slow outlier moves
  // only max. The indexing relies on kRuns being above zero.
  return {ms[ms.size() / 2], ms.front(), ms.back()};
}

// Only the medians go into the benchmark's report with the goal; the spread is printed beside
// them, so that a noisy run can be told from a real change.
void reportFigures(const QString& name, const Figures& subject, const Figures& baseline, double goal,
                   const QString& unit = QStringLiteral("ms")) {
  bench::report(name, subject.median, baseline.median, unit, goal);
  std::printf("  %s: subject median %.3f (min %.3f, max %.3f), baseline median %.3f (min %.3f, max %.3f)\n",
              qPrintable(name), subject.median, subject.min, subject.max, baseline.median, baseline.min,
              baseline.max);
  std::fflush(stdout);
}

// Creates missing parent folders first, because QFile does not. WriteOnly truncates an existing
// file, which lets the same call restore a file that an earlier run has patched.
void writeFile(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  if (file.open(QIODevice::WriteOnly)) file.write(bytes);
}

// A file that cannot be opened reads as empty, the same as a file without content.
QByteArray readAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Blocks until git has ended, without a time limit, so a timing around it includes the process
// start. The exit code is not looked at: git diff --no-index returns 1 merely because the files
// differ.
void runGit(const QStringList& arguments, const QString& folder) {
  QProcess git;
  git.setWorkingDirectory(folder);
  // With the null device as input, git sees end of file at once and cannot wait for someone to
  // type.
  git.setStandardInputFile(QProcess::nullDevice());
  git.start(QStandardPaths::findExecutable(QStringLiteral("git")), arguments);
  git.waitForFinished(-1);
  git.readAll();
}

QString lines(int count, const QString& prefix, int changeEvery = 0) {
  QStringList out;
  for (int i = 1; i <= count; ++i) {
    const bool changed = changeEvery > 0 && i % changeEvery == 0;
    out << (changed ? QStringLiteral("changed ") : prefix) + QString::number(i) +
               QStringLiteral(" int value = compute(%1);").arg(i);
  }
  return out.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

// Answers at once with an empty name or a refusal, so no modal dialog can halt an unattended run.
class NoDialogs : public FileDialogs {
 public:
  QString saveFileName(const QString&, const QString&, const QString&) override { return QString(); }
  bool confirm(const QString&, const QString&, const QString&) override { return false; }
  void alert(const QString&, const QString&) override {}
};

}  // namespace

KORVANTIS_BENCH(diff_line_diff) {
  struct Case {
    const char* name;
    int oldCount, newCount;
  };
  // In the first case 100 of the 700 shared lines differ (every seventh) and 14 are added at the
  // end.
  for (const Case& c : {Case{"700 x 714 lines", 700, 714}, Case{"1000 x 600 lines, replaced whole", 1000, 600}}) {
    // Without a final line feed, so that the texts split into exactly
    // oldCount and newCount lines.
    const QString oldText = lines(c.oldCount, QStringLiteral("line ")).chopped(1);
    const QString newText = lines(c.newCount, QStringLiteral("line "), 7).chopped(1);
    QTemporaryDir dir;
    writeFile(dir.filePath(QStringLiteral("old.txt")), oldText.toUtf8());
    writeFile(dir.filePath(QStringLiteral("new.txt")), newText.toUtf8());
    // Works on strings already in memory, whereas git also starts a process and reads both files.
    // The volatile size keeps the result in use, so the work cannot be optimised away.
    const Figures subject = measure([&] {
      volatile qsizetype size = AutoDiffService::unifiedDiff(oldText, newText, QStringLiteral("x.txt")).size();
      (void)size;
    });
    const Figures baseline = measure([&] {
      runGit({QStringLiteral("diff"), QStringLiteral("--no-index"), QStringLiteral("old.txt"), QStringLiteral("new.txt")},
             dir.path());
    });
    reportFigures(QStringLiteral("lineDiff + unifiedDiff, %1 vs git diff --no-index").arg(QLatin1String(c.name)),
                  subject, baseline, 3);
  }
}

KORVANTIS_BENCH(diff_parse_apply) {
  // 20 files of 50,000 lines; 10 hunks of 50 lines per file: 200 hunks and
  // 10,000 diff lines in all.
  QTemporaryDir dir;
  const QString original = lines(50000, QStringLiteral("row "));
  // The list counts from 0 and the hunk headers from 1, hence start - 1 + k in the loops below.
  const QStringList originalLines = original.split(QLatin1Char('\n'));
  QString diff;
  for (int f = 0; f < 20; ++f) {
    const QString name = QStringLiteral("src/file%1.txt").arg(f);
    diff += QStringLiteral("--- a/%1\n+++ b/%1\n").arg(name);
    for (int h = 0; h < 10; ++h) {
      const int start = 1000 + h * 4500;  // 1-based line of the hunk's first context line
      // Each side has 3 + 22 + 3 = 28 lines. As a hunk removes as many lines as it adds, later
      // lines do not shift and one start number serves both sides.
      diff += QStringLiteral("@@ -%1,28 +%1,28 @@\n").arg(start);
      for (int k = 0; k < 3; ++k) diff += QLatin1Char(' ') + originalLines.at(start - 1 + k) + QLatin1Char('\n');
      for (int k = 3; k < 25; ++k) diff += QLatin1Char('-') + originalLines.at(start - 1 + k) + QLatin1Char('\n');
      for (int k = 3; k < 25; ++k) diff += QStringLiteral("+new ") + originalLines.at(start - 1 + k) + QLatin1Char('\n');
      for (int k = 25; k < 28; ++k) diff += QLatin1Char(' ') + originalLines.at(start - 1 + k) + QLatin1Char('\n');
    }
  }
  writeFile(dir.filePath(QStringLiteral("change.diff")), diff.toUtf8());
  // Both sides patch the files in place, so the originals must be back before each run; otherwise
  // the lines to remove would already be gone. Passed as prepare, this stays out of the timing.
  auto reset = [&] {
    for (int f = 0; f < 20; ++f)
      writeFile(dir.filePath(QStringLiteral("src/file%1.txt").arg(f)), original.toUtf8());
  };
  bool allApplied = true;
  const Figures subject = measure([&] {
    const QList<ParsedDiff> parsed = DiffParser::parse(diff);
    for (const ParsedDiff& file : parsed) {
      const QString path = dir.filePath(file.targetPath());
      // Reading, decoding and writing each file count towards the subject, since git apply does
      // its own file work within its time.
      const PatchApplyResult result = DiffParser::apply(file, QString::fromUtf8(readAll(path)));
      allApplied = allApplied && result.success;
      writeFile(path, result.text.toUtf8());
    }
  }, reset);
  const Figures baseline = measure([&] {
    runGit({QStringLiteral("apply"), QStringLiteral("change.diff")}, dir.path());
  }, reset);
  // A failed hunk in any run is remembered and printed, but the figures are still reported.
  if (!allApplied) std::printf("  diff_parse_apply: a hunk did not apply\n");
  reportFigures(QStringLiteral("parse + apply, 20 files of 50,000 lines, 200 hunks vs git apply"),
                subject, baseline, 3);
}

KORVANTIS_BENCH(diff_card_first_paint) {
  QStringList body;
  // Every third line is a removal and the others are additions, with no context lines between
  // them.
  for (int i = 1; i <= 5000; ++i)
    body << (i % 3 == 0 ? QStringLiteral("-") : QStringLiteral("+")) +
                QStringLiteral("    let value%1 = compute(%1) // a comment of moderate length").arg(i);
  TaskArtifact artifact;
  artifact.kind = ArtifactKind::diff;
  artifact.content = QStringLiteral("--- a/big.swift\n+++ b/big.swift\n@@ -1,1667 +1,3334 @@\n") +
                     body.join(QLatin1Char('\n')) + QLatin1Char('\n');
  NoDialogs dialogs;
  const Figures subject = measure([&] {
    DiffCardView card(artifact, AppLanguage::en, dialogs);
    card.resize(900, 700);
    // grab() lays out and renders the widget without showing it, so no window system delay enters
    // the time.
    volatile bool painted = !card.grab(QRect(0, 0, 900, 700)).isNull();
    (void)painted;
  });
  const Figures baseline = measure([&] {
    QPlainTextEdit edit;
    edit.setPlainText(artifact.content);
    edit.resize(900, 700);
    volatile bool painted = !edit.grab().isNull();
    (void)painted;
  });
  reportFigures(QStringLiteral("diff card, 5,000 lines, to first paint vs QPlainTextEdit"), subject, baseline, 3);
}

KORVANTIS_BENCH(pdf_export) {
  QString reply;
  int paragraph = 0;
  // size() counts UTF-16 units, not bytes; the Cyrillic half takes more room in UTF-8. The last
  // paragraph may run past the limit.
  while (reply.size() < 300 * 1024) {
    reply += QStringLiteral("Paragraph %1. The quick brown fox jumps over the lazy dog; "
                            "съешь же ещё этих мягких французских булок, да выпей чаю.\n")
                 .arg(++paragraph);
  }
  int pages = 0;
  const Figures subject = measure([&] {
    const std::optional<QByteArray> pdf = exportPDFData(reply, QStringLiteral("Agent"));
    // "/Type /Page" also matches the "/Type /Pages" nodes of the page tree, so those are
    // subtracted: 4 matches with 1 tree node give 3 pages. A failed export counts as 0.
    pages = pdf ? int(pdf->count("/Type /Page") - pdf->count("/Type /Pages")) : 0;
  });
  int baselinePages = 0;
  const Figures baseline = measure([&] {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setPageSize(QPageSize(QPageSize::A4));
    QTextDocument document;
    // The name goes on top as plain text, since the export is given it as well.
    document.setPlainText(QStringLiteral("Agent\n\n") + reply);
    document.print(&writer);
    buffer.close();
    baselinePages = int(bytes.count("/Type /Page") - bytes.count("/Type /Pages"));
  });
  std::printf("  pdf_export: %d pages (baseline %d pages): %.1f pages/s, baseline %.1f pages/s\n", pages,
              baselinePages, pages / (subject.median / 1000), baselinePages / (baseline.median / 1000));
  // Time per page, so that a different page count does not skew the ratio.
  auto perPage = [](Figures f, int n) {
    // At least 1, so that a run without pages does not divide by zero; its figures then stay those
    // of the whole run.
    const double d = std::max(1, n);
    return Figures{f.median / d, f.min / d, f.max / d};
  };
  reportFigures(QStringLiteral("PDF export of 300 KB, ms per page vs QTextDocument::print"), perPage(subject, pages),
                perPage(baseline, baselinePages), 2, QStringLiteral("ms/page"));
}
