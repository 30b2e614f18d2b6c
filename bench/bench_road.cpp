// The road of a task: the guardrail scan of a large attached text against
// grep -E with the same expressions, and the per-chunk progress preview of
// a long streamed reply.
#include "bench.h"
#include "orchestration/guardrails.h"
#include "orchestration/task_execution_texts.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

using namespace korvantis;
using korvantis::bench::Figures;
using korvantis::bench::printSpread;

namespace {

// About `megabytes` MB of text: ordinary lines sprinkled with near-misses of
// the rules, and one line of 1 MB in the middle.
QString attachedText(int megabytes) {
  const QStringList nearMisses{QStringLiteral("curl "), QStringLiteral("password"),
                               QStringLiteral("rm ")};
  const QString filler = QStringLiteral("the build of module %1 finished with warnings; ");
  QString text;
  text.reserve(megabytes * 1024 * 1024 + 4096);
  // Sizes here count UTF-16 units. Every piece is ASCII, so the UTF-8 file given to grep has as
  // many bytes as the text has units.
  const int target = megabytes * 1024 * 1024;
  // The cap grows with the size, 10,000 for 5 MB and 20,000 for 10 MB, so the two texts stay
  // comparable.
  const int missesTotal = 10000 * megabytes / 5;
  const int longLineAt = target / 2;
  int misses = 0;
  int line = 0;
  bool longLineDone = false;
  while (text.size() < target) {
    // Checked only between lines, so the long line starts at the first line boundary at or past
    // the half: 2,621,440 characters for 5 MB.
    if (text.size() >= longLineAt && !longLineDone) {
      // One line of 1 MB holding a share of the near-misses.
      QString longLine;
      while (longLine.size() < 1024 * 1024) {
        longLine += filler.arg(line);
        if (misses < missesTotal && (longLine.size() / 64) % 5 == 0)
          longLine += nearMisses.at(misses++ % nearMisses.size());
      }
      text += longLine + QLatin1Char('\n');
      longLineDone = true;
      continue;
    }
    text += filler.arg(line++);
    if (misses < missesTotal && line % 3 == 0) text += nearMisses.at(misses++ % nearMisses.size());
    text += QLatin1Char('\n');
  }
  return text;
}

// The rules in the extended syntax of grep.
QStringList grepExpressions() {
  QStringList expressions;
  for (const GuardrailRule& rule : guardrailRules()) {
    QString e = rule.pattern;
    // POSIX extended syntax has no non-capturing group; a plain group matches the same text.
    e.replace(QStringLiteral("(?:"), QStringLiteral("("));
    // In a POSIX bracket a backslash is an ordinary character and would join the set; a leading
    // hyphen needs no escape. Only this exact spelling is rewritten.
    e.replace(QStringLiteral("[0-9A-Za-z_\\-]"), QStringLiteral("[-0-9A-Za-z_]"));
    expressions << e;
  }
  return expressions;
}

double timeGrep(const QString& file) {
  // With -c grep reads to the end and prints just a count, so output adds little to the time.
  QStringList arguments{QStringLiteral("-E"), QStringLiteral("-c")};
  for (const QString& e : grepExpressions()) arguments << QStringLiteral("-e") << e;
  arguments << file;
  QProcess grep;
  QElapsedTimer t;
  t.start();
  grep.start(QStringLiteral("grep"), arguments);
  // -1 lifts the default 30-second limit. The figure includes starting the process and reading the
  // file.
  grep.waitForFinished(-1);
  return double(t.nsecsElapsed()) / 1e6;
}

double timeScan(const QString& text) {
  QElapsedTimer t;
  t.start();
  // The volatile store keeps the result in use, so the scan can't be optimised away.
  volatile bool blocked = checkGuardrails(text, AppLanguage::en).has_value();
  (void)blocked;
  return double(t.nsecsElapsed()) / 1e6;
}

}  // namespace

KORVANTIS_BENCH(guardrail_scan) {
  QTemporaryDir dir;
  const QString five = attachedText(5);
  const QString ten = attachedText(10);
  if (checkGuardrails(five, AppLanguage::en)) std::printf("  (unexpected hit in the text)\n");
  const QString file = dir.filePath(QStringLiteral("attached.txt"));
  {
    // The inner scope closes the file, flushing its buffer before grep opens it.
    QFile f(file);
    f.open(QIODevice::WriteOnly);
    f.write(five.toUtf8());
  }
  QList<double> scans, greps, doubles;
  // The three timings alternate within each round, so a slow spell of the machine touches all of
  // them.
  for (int i = 0; i < 7; ++i) {
    scans << timeScan(five);
    greps << timeGrep(file);
    doubles << timeScan(ten);
  }
  const Figures scan = bench::figuresOf(scans), grep = bench::figuresOf(greps);
  const Figures twice = bench::figuresOf(doubles);
  printSpread("5 MB scan vs grep -E", scan, grep);
  bench::report(QStringLiteral("guardrail_scan 5 MB vs grep -E"), scan.median, grep.median,
                QStringLiteral("ms"), 3.0);
  // A linear scan gives a ratio near 2 here, a quadratic one near 4.
  printSpread("10 MB scan vs 5 MB scan", twice, scan);
  bench::report(QStringLiteral("guardrail_scan 10 MB vs 5 MB"), twice.median, scan.median,
                QStringLiteral("ms"), 2.2);
}

KORVANTIS_BENCH(progress_preview) {
  const QString chunk =
      QStringLiteral("streamed output of the agent, line after line, with\nbreaks and words ")
          .leftJustified(100, QLatin1Char('.'));
  QList<double> firsts, lasts;
  for (int round = 0; round < 7; ++round) {
    QString message;
    QElapsedTimer t;
    double first = 0;
    for (int i = 0; i < 20000; ++i) {
      // The timer covers chunks 0 to 1999, then 18000 to 19999. The second span starts with 1.8
      // million characters already in the message, so a preview whose cost follows the whole
      // length shows up as a higher ratio.
      if (i == 0 || i == 18000) t.restart();
      message += chunk;
      volatile qsizetype n = progressPreview(message).size();
      (void)n;
      if (i == 1999) first = double(t.nsecsElapsed()) / 1e6;
    }
    firsts << first;
    lasts << double(t.nsecsElapsed()) / 1e6;
  }
  const Figures last = bench::figuresOf(lasts), first = bench::figuresOf(firsts);
  printSpread("last 2000 chunks vs first 2000", last, first);
  bench::report(QStringLiteral("progress_preview last vs first 2000 chunks"), last.median,
                first.median, QStringLiteral("ms"), 1.5);
}
