// Grapheme counting against a plain code-unit scan of the same text. Cluster
// analysis (Unicode break rules) costs about two orders of magnitude more than
// the scan; the goal guards against anything worse, such as rescanning.
#include "base/text.h"
#include "bench.h"

#include <QElapsedTimer>

KORVANTIS_BENCH(grapheme_count) {
  QString text;
  for (int i = 0; i < 20000; ++i) text += QStringLiteral("Привет, мир! 👨‍👩‍👧 e\u0301 ");
  const korvantis::bench::Pair pair = korvantis::bench::measurePair(
      7,
      [&] {
        volatile int clusters = korvantis::graphemeCount(text);
        (void)clusters;
      },
      [&] {
        int units = 0;
        for (QChar c : text) units += c.isLowSurrogate() ? 0 : 1;
        volatile int sink = units;
        (void)sink;
      });
  korvantis::bench::report(QStringLiteral("grapheme_count (20k phrases)"), pair, QStringLiteral("ms"), 200,
                           QStringLiteral("a plain scan of the code units: different, much lighter work"));
}
