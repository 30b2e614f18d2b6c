// Tool-call parsing against one linear scan of the same reply: a long reply
// with many calls, and a reply full of openings that never close (which a
// backtracking search would rescan once per opening).
#include "agents/mcp_text_protocol.h"
#include "bench.h"

#include <QElapsedTimer>
#include <algorithm>

namespace {

// Milliseconds of the fastest of a few runs.
template <typename F>
double fastestMs(F&& run, int rounds = 20) {
  double best = 1e300;
  for (int i = 0; i < rounds; ++i) {
    QElapsedTimer t;
    t.start();
    run();
    best = std::min(best, double(t.nsecsElapsed()) / 1e6);
  }
  return best;
}

// One pass over every character, counting the braces.
double scanMs(const QString& text) {
  return fastestMs([&] {
    qsizetype braces = 0;
    for (QChar c : text) braces += c == QLatin1Char('{') ? 1 : 0;
    volatile qsizetype sink = braces;
    (void)sink;
  });
}

QString filler(qsizetype size) {
  const QString sentence = QStringLiteral("The build finished; next I will look at the tests in src/app. ");
  QString text;
  while (text.size() < size) text += sentence;
  text.truncate(size);
  return text;
}

}  // namespace

KORVANTIS_BENCH(tool_calls_long_reply) {
  const QString call = QStringLiteral(
      "<tool_call>\n{\"tool\": \"read_file\", \"arguments\": {\"path\": \"src/main.cpp\", \"count\": 5}}\n</tool_call>\n");
  const qsizetype gap = (1024 * 1024) / 200 - call.size();
  QString text;
  for (int i = 0; i < 200; ++i) text += filler(gap) + call;
  qsizetype found = 0;
  const double subject = fastestMs([&] { found = korvantis::parseToolCalls(text).size(); });
  if (found != 200) std::printf("tool_calls_long_reply: found %lld calls, expected 200\n", (long long)found);
  korvantis::bench::report(QStringLiteral("parseToolCalls, 1 MB reply with 200 calls"), subject, scanMs(text),
                           QStringLiteral("ms"), 5);
}

KORVANTIS_BENCH(tool_calls_unclosed_openings) {
  const QString opening = QStringLiteral("<tool_call>{\"tool\": \"x\" ");
  const qsizetype gap = (200 * 1024) / 1000 - opening.size();
  QString text;
  for (int i = 0; i < 1000; ++i) text += opening + filler(gap);
  qsizetype found = 0;
  const double subject = fastestMs([&] { found = korvantis::parseToolCalls(text).size(); });
  if (found != 0) std::printf("tool_calls_unclosed_openings: found %lld calls, expected 0\n", (long long)found);
  korvantis::bench::report(QStringLiteral("parseToolCalls, 200 KB with 1,000 unclosed openings"), subject,
                           scanMs(text), QStringLiteral("ms"), 5);
}
