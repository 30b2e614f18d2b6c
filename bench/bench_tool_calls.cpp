// Tool-call parsing against one linear scan of the same reply: a long reply
// with many calls, and a reply full of openings that never close (which a
// backtracking search would rescan once per opening).
#include "agents/mcp_text_protocol.h"
#include "bench.h"

#include <QElapsedTimer>

namespace {

// One pass over every character, counting the braces.
void scan(const QString& text) {
  qsizetype braces = 0;
  for (QChar c : text) braces += c == QLatin1Char('{') ? 1 : 0;
  volatile qsizetype sink = braces;
  (void)sink;
}

// Tool-call parsing against the scan: the scan does much less work.
void compare(const QString& name, const QString& text, qsizetype expected) {
  qsizetype found = 0;
  const korvantis::bench::Pair pair = korvantis::bench::measurePair(
      11, [&] { found = korvantis::parseToolCalls(text).size(); }, [&] { scan(text); });
  if (found != expected)
    std::printf("%s: found %lld calls, expected %lld\n", qPrintable(name), (long long)found, (long long)expected);
  korvantis::bench::report(name, pair, QStringLiteral("ms"), 5,
                           QStringLiteral("one scan counting braces: different, lighter work"));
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
  compare(QStringLiteral("parseToolCalls, 1 MB reply with 200 calls"), text, 200);
}

KORVANTIS_BENCH(tool_calls_unclosed_openings) {
  const QString opening = QStringLiteral("<tool_call>{\"tool\": \"x\" ");
  const qsizetype gap = (200 * 1024) / 1000 - opening.size();
  QString text;
  for (int i = 0; i < 1000; ++i) text += opening + filler(gap);
  compare(QStringLiteral("parseToolCalls, 200 KB with 1,000 unclosed openings"), text, 0);
}
