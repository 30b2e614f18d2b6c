// Grapheme counting against a plain code-unit scan of the same text. Cluster
// analysis (Unicode break rules) costs about two orders of magnitude more than
// the scan; the goal guards against anything worse, such as rescanning.
#include "base/text.h"
#include "bench.h"

#include <QElapsedTimer>

KORVANTIS_BENCH(grapheme_count) {
  QString text;
  for (int i = 0; i < 20000; ++i) text += QStringLiteral("Привет, мир! 👨‍👩‍👧 e\u0301 ");
  QElapsedTimer t;
  t.start();
  volatile int clusters = korvantis::graphemeCount(text);
  const double subject = double(t.nsecsElapsed()) / 1e6;
  t.restart();
  int units = 0;
  for (QChar c : text) units += c.isLowSurrogate() ? 0 : 1;
  volatile int sink = units;
  const double baseline = double(t.nsecsElapsed()) / 1e6;
  (void)clusters;
  (void)sink;
  korvantis::bench::report(QStringLiteral("grapheme_count (20k phrases)"), subject, baseline,
                           QStringLiteral("ms"), 200);
}
