// Artifact extraction of a large reply against one linear scan of the same
// text for fence lines: the extraction passes over the text a handful of
// times (blocks, plain diffs, paths, errors), never once per block or path.
#include "artifacts/artifact_extraction.h"
#include "bench.h"

#include <QElapsedTimer>
#include <algorithm>
#include <vector>

namespace {

// Each call builds the same text: 200 rounds of a prose line, path lines and a fenced block of 60
// code lines, then filler until the string holds at least 1,000,000 UTF-16 units.
QString largeReply() {
  QString text;
  int paths = 0;
  for (int block = 0; block < 200; ++block) {
    text += QStringLiteral("Шаг %1: обновил модуль, see the notes below.\n").arg(block);
    // 25 lines in each of 200 blocks make 5000, so the cap is reached just as the last block gets
    // its lines.
    for (int i = 0; i < 25 && paths < 5000; ++i, ++paths)
      text += QStringLiteral("  touched src/module%1/file%2.cpp:%3 and docs/page%2.md\n")
                  .arg(block)
                  .arg(paths)
                  .arg(i + 1);
    text += block % 3 == 0 ? QStringLiteral("```bash\n") : QStringLiteral("```cpp\n");
    for (int line = 0; line < 60; ++line)
      text += QStringLiteral("    int value%1 = compute(%1); // 👨‍👩‍👧 комментарий\n").arg(line);
    text += QStringLiteral("```\n");
  }
  while (text.size() < 1'000'000) text += QStringLiteral("filler line without anything special\n");
  return text;
}

}  // namespace

KORVANTIS_BENCH(artifact_extraction) {
  const QString reply = largeReply();
  const korvantis::bench::Pair pair = korvantis::bench::measurePair(
      11,
      [&] {
        const auto artifacts = korvantis::extractArtifacts(reply, QStringLiteral("agent -p task"),
                                                           korvantis::AppLanguage::en);
        // The volatile store uses the result, so the optimizer cannot drop the work being timed.
        volatile qsizetype sink = artifacts.size();
        (void)sink;
      },
      [&] {
        int fences = 0;
        qsizetype lineStart = 0;
        // The index runs one past the last character, so that a last line without a newline is
        // tested too; the bounds check keeps at() from that step. For "a\n```" (size 5), i = 5
        // looks at the three characters from 2 and counts a fence.
        for (qsizetype i = 0; i <= reply.size(); ++i) {
          if (i < reply.size() && reply.at(i) != QLatin1Char('\n')) continue;
          if (QStringView(reply).mid(lineStart, i - lineStart).startsWith(QLatin1String("```"))) ++fences;
          lineStart = i + 1;
        }
        volatile int sink = fences;
        (void)sink;
      });
  korvantis::bench::report(QStringLiteral("artifact_extraction (1 MB, 200 blocks, 5000 paths)"), pair,
                           QStringLiteral("ms"), 8, QStringLiteral("one scan of the text for fence lines"));
}

KORVANTIS_BENCH(artifact_extraction_parts) {
  const QString reply = largeReply();
  auto time = [&](const char* name, auto fn) {
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < 3; ++i) {
      volatile auto n = fn().size();
      (void)n;
    }
    // Nanoseconds of three calls over 3e6 give milliseconds per call: 9,000,000 ns prints 3.00.
    std::printf("  %s: %.2f ms\n", name, double(t.nsecsElapsed()) / 3e6);
  };
  time("codeBlocks", [&] { return korvantis::extractCodeBlocks(reply); });
  time("unifiedDiffs", [&] { return korvantis::extractUnifiedDiffs(reply); });
  time("filePaths", [&] { return korvantis::extractFilePaths(reply); });
  time("errorLines", [&] { return korvantis::extractErrorLines(reply); });
  // The reply ends in a newline, so trimming builds a new string: roughly the cost of one copy of
  // the text.
  time("trim", [&] { return reply.trimmed(); });
}
