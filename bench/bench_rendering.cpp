// Rendering of replies: the syntax highlighter against one global-match pass
// of each of its own expressions, its cache, the Markdown view against
// QTextDocument's own Markdown reader, and the live feed growing chunk by
// chunk. Subject and baseline run in alternation (bench.h); each figure is the
// median of the paired runs, with min–max.
#include "artifacts/live_output_feed_view.h"
#include "artifacts/markdown_text_view.h"
#include "artifacts/syntax_highlighter.h"
#include "base/regex.h"
#include "bench.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QScrollArea>
#include <QTextDocument>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using namespace korvantis;

namespace {

// Elapsed nanoseconds are divided by 1e6, so steps well under a millisecond keep their fraction.
// Whatever the body destroys before it returns is part of the figure.
double timedMs(const std::function<void()>& body) {
  QElapsedTimer t;
  t.start();
  body();
  return double(t.nsecsElapsed()) / 1e6;
}

// The text grows by whole nine-line blocks until it holds at least 3000 line breaks: 333 blocks
// give 2997, so a 334th is added and the result has 3006. The number i goes into every %1, so the
// blocks differ from each other.
QString swiftFile() {
  QString out;
  for (int i = 0; out.count(QLatin1Char('\n')) < 3000; ++i)
    out += QStringLiteral(
               "@MainActor final class Model%1: ObservableObject {\n"
               "  @Published var items: [String] = [] // the list %1\n"
               "  let url = URL(string: \"https://example.com/api/%1\")!\n"
               "  func load(count: Int = %1) async throws -> Int {\n"
               "    let data = try await session.data(from: url).0\n"
               "    items.append(String(decoding: data, as: UTF8.self))\n"
               "    return items.count + 0x1F * 2.5e3\n"
               "  }\n"
               "}\n")
               .arg(i);
  return out;
}

// Each block here has seven lines, so the loop stops after 429 blocks with 3003 line breaks. The
// template string, regular `//` comment and block comment give the highlighter different kinds of
// token to tell apart.
QString typeScriptFile() {
  QString out;
  for (int i = 0; out.count(QLatin1Char('\n')) < 3000; ++i)
    out += QStringLiteral(
               "export interface Item%1 { id: number; name: string }\n"
               "/* block comment %1 */\n"
               "export async function fetchItems%1(limit = %1): Promise<Item%1[]> {\n"
               "  const res = await fetch(`/api/items?limit=${limit}`); // call\n"
               "  if (!res.ok) throw new Error('failed ' + res.status);\n"
               "  return (await res.json()).items.map((x: Item%1) => x);\n"
               "}\n")
               .arg(i);
  return out;
}

// The size is counted in UTF-16 characters, which for this plain ASCII text equals its size in
// UTF-8 bytes; in memory it takes twice that.
QString jsonFile() {
  QString out = QStringLiteral("[\n");
  for (int i = 0; out.size() < 1024 * 1024; ++i)
    out += QStringLiteral("  {\"id\": %1, \"name\": \"item %1\", \"ok\": true, \"score\": %1.25, \"tags\": [\"a\", \"b\"], \"parent\": null},\n")
               .arg(i);
  // Every row ends in a comma, so an empty object closes the list and keeps the JSON valid.
  out += QStringLiteral("  {}\n]\n");
  return out;
}

// One global-match pass of each expression over the text, compiled alike.
double regexWork(const QString& text, const QString& lang) {
  int matches = 0;
  for (const QString& pattern : SyntaxHighlighter::passPatterns(lang)) {
    const QRegularExpression re = makeRegex(pattern, QRegularExpression::DotMatchesEverythingOption);
    // Asks for the pattern to be compiled now, before the matching starts, instead of at some
    // later use.
    re.optimize();
    auto it = re.globalMatch(text);
    // The iterator looks for further matches only as it is advanced, so it must be run to its end
    // for the whole text to be searched.
    while (it.hasNext()) {
      it.next();
      ++matches;
    }
  }
  return matches;
}

}  // namespace

KORVANTIS_BENCH(syntax_highlighter) {
  const struct {
    const char* name;
    QString text;
    QString lang;
  } inputs[] = {{"swift 3000 lines", swiftFile(), QStringLiteral("swift")},
                {"typescript 3000 lines", typeScriptFile(), QStringLiteral("typescript")},
                {"json 1 MB", jsonFile(), QStringLiteral("json")}};
  double coldSum = 0, baseSum = 0;
  for (const auto& in : inputs) {
    SyntaxHighlighter::highlight(QStringLiteral("warm"), in.lang);  // patterns compiled once
    regexWork(QStringLiteral("warm"), in.lang);
    // Captures by reference and discards the result. The same callable serves the cold, the cached
    // and the emptied-cache runs, so these differ only in the state of the cache.
    auto highlight = [&] { SyntaxHighlighter::highlight(in.text, in.lang); };
    // The last callback empties the cache, because a stored result from an earlier round would
    // stand in for the work being compared.
    const bench::Pair cold = bench::measurePair(
        5, highlight, [&] { regexWork(in.text, in.lang); },
        [] { SyntaxHighlighter::clearCache(); });
    // A hit against a miss: the result is put in the cache, or the cache
    // emptied, untimed before each.
    const bench::Pair hit = bench::measurePairTimed(
        bench::kMinRounds,
        [&] {
          highlight();
          return timedMs(highlight);
        },
        [&] {
          SyntaxHighlighter::clearCache();
          return timedMs(highlight);
        });
    // The medians of the three inputs are added up for the combined figure after the loop, where
    // slower inputs weigh more than in a mean of the ratios.
    coldSum += cold.subject.median;
    baseSum += cold.baseline.median;
    bench::report(QStringLiteral("highlight cold vs regex work (%1)").arg(QLatin1String(in.name)),
                  cold, QStringLiteral("ms"), 2.0,
                  QStringLiteral("one global-match pass of each of the highlighter's expressions"));
    bench::report(QStringLiteral("highlight cached vs cold (%1)").arg(QLatin1String(in.name)), hit,
                  QStringLiteral("ms"), 0.01,
                  QStringLiteral("the same highlight with an empty cache"));
  }
  bench::report(QStringLiteral("highlight cold vs regex work (all three)"), coldSum, baseSum,
                QStringLiteral("ms"), 2.0);

  // The typewriter reveals a 500-character line one character at a time.
  SyntaxHighlighter::clearCache();
  const qsizetype limit = SyntaxHighlighter::cacheLimit();
  // The phrase is 40 characters long, so 13 copies make 520, cut to exactly 500. It has no line
  // break, which makes all text after the first `//` one comment.
  const QString line = QStringLiteral("let value = compute(\"abc\", 42) // done; ").repeated(13).left(500);
  qsizetype peak = 0;
  // Each length is a text not highlighted before in this loop. Together the 500 prefixes hold
  // 125,250 characters, far more than the finished line.
  for (int n = 1; n <= 500; ++n) {
    SyntaxHighlighter::highlight(line.left(n), QStringLiteral("swift"));
    // Sampled after each call, since the cost at the end could be lower than the peak if entries
    // were dropped on the way.
    peak = std::max(peak, SyntaxHighlighter::cacheCost());
  }
  bench::report(QStringLiteral("highlight cache peak while typing 500 characters vs its bound"),
                double(peak) / 1024, double(limit) / 1024, QStringLiteral("KiB"), 1.0);
}

namespace {

QString longReply() {
  QString out;
  int block = 0;
  for (int line = 0; line < 5000;) {
    if (line % 100 == 50 && block < 50) {
      out += QStringLiteral("```swift\n// File%1.swift\nlet a%1 = compute(%1)\nprint(a%1)\n```\n").arg(block++);
      line += 5;
    } else {
      out += (line % 7 == 0) ? QStringLiteral("## Section %1\n").arg(line)
             : (line % 5 == 0) ? QStringLiteral("- item with `code` and **bold** %1\n").arg(line)
                               : QStringLiteral("Plain *text* line number %1 with some words.\n").arg(line);
      ++line;
    }
  }
  return out;
}

}  // namespace

KORVANTIS_BENCH(markdown_view) {
  const QString reply = longReply();
  const bench::Pair build = bench::measurePair(
      5,
      [&] {
        MarkdownTextView view(reply);
        view.resize(800, 600);
      },
      [&] {
        QTextDocument document;
        document.setMarkdown(reply);
      });
  std::printf("markdown view of 5000 lines, 50 code blocks\n");
  bench::report(
      QStringLiteral("markdown view build vs setMarkdown"), build, QStringLiteral("ms"), 3.0,
      QStringLiteral("QTextDocument's own Markdown reader, one document and no code cards"));

  // Streaming: the cost of a chunk near the end against near the start, each
  // round the median of 200 chunks.
  auto chunkCost = [&](qsizetype upTo) {
    // The view starts with the text before the chunks already in place, and building it is not
    // timed.
    MarkdownTextView view(reply.left(upTo));
    std::vector<double> ms;
    qsizetype at = upTo;
    for (int i = 0; i < 200; ++i) {
      // 200 chunks of 40 characters add 8000 in all. The start position must leave at least that
      // much of the reply, or the later chunks would add nothing; starting 9000 before the end
      // does.
      at += 40;
      // The copy is made outside the timed call, as its cost grows with the length of the text and
      // would blur the comparison.
      const QString grown = reply.left(at);
      // Given as the chat gives a reply that streams: with its model's mark
      // that the text only grew (see ChatViewModel::textStamp).
      ms.push_back(timedMs([&] { view.setText(grown, 1); }));
    }
    return bench::figuresOf(ms).median;
  };
  const bench::Pair chunk = bench::measurePairTimed(
      bench::kMinRounds, [&] { return chunkCost(reply.size() - 9000); },
      [&] { return chunkCost(2000); });
  bench::report(QStringLiteral("markdown chunk at the end vs at the start (flat)"), chunk,
                QStringLiteral("ms"), 2.0,
                QStringLiteral("the same chunks near the start of the reply"));
}

KORVANTIS_BENCH(live_feed) {
  QString full;
  int segments = 0;
  while (full.size() < 18000 - 400) {
    full += QStringLiteral("Step %1: preparing the **next** part of the page.\n").arg(segments);
    full += QStringLiteral("```swift\n// Part%1.swift\nlet value%1 = compute(%1)\nprint(value%1)\n"
                           "for i in 0..<%1 { total += i }\n```\n")
                .arg(segments);
    // One pass adds a stretch of prose and a code block, hence two. The count only numbers the
    // text; the total reported below comes from the parser.
    segments += 2;
  }
  full = full.left(18000);
  const int chunks = 2000;
  // Rounded up, so there are never more than 2000 steps: any length from 16,001 to 18,000 gives 9
  // characters a step.
  const qsizetype step = (full.size() + chunks - 1) / chunks;
  {
    // Fonts and styles are loaded once per process, before any output.
    LiveOutputFeedView warm;
    warm.setInputs(QStringLiteral("Warm **up**\n```swift\nlet a = 1\n```\n"), {}, true);
    warm.show();
    QCoreApplication::processEvents();
  }
  // As the output tab holds it: in a scroll area of a window.
  QScrollArea scroll;
  scroll.setWidgetResizable(true);
  // The scroll area takes ownership in setWidget(), so the feed is not deleted here and the
  // reference below lives as long as the scroll area.
  auto* feedWidget = new LiveOutputFeedView();
  scroll.setWidget(feedWidget);
  LiveOutputFeedView& feed = *feedWidget;
  scroll.resize(800, 900);
  scroll.show();
  std::vector<double> ms, creating, updating;
  int longestAt = 0;
  // The bound goes one step past the text, and left() clamps. With 20 characters and a step of 9
  // the ends are 9, 18 and 27, so the last step always shows the full text.
  for (qsizetype at = step; at < full.size() + step; at += step) {
    // Read before the step and compared after it, to sort the step's time into those that made a
    // widget and those that did not.
    const int made = feed.widgetsCreated();
    QElapsedTimer t;
    t.start();
    feed.setInputs(full.left(at), {}, true);
    QCoreApplication::processEvents();  // layout and painting of the step
    ms.push_back(double(t.nsecsElapsed()) / 1e6);
    (feed.widgetsCreated() > made ? creating : updating).push_back(ms.back());
    // Found while the times are still in order, counting from 1; on a tie the later chunk wins.
    // The search runs after the step's time was taken.
    if (ms.back() >= *std::max_element(ms.begin(), ms.end())) longestAt = int(ms.size());
  }
  std::printf("  longest step at chunk %d\n", longestAt);
  const int over = int(std::count_if(ms.begin(), ms.end(), [](double m) { return m > 16; }));
  std::printf("  steps over 16 ms: %d\n", over);
  // Sorting lets the middle element serve as median and the last as maximum. Both lists need at
  // least one entry for that.
  for (auto* v : {&creating, &updating}) std::sort(v->begin(), v->end());
  std::printf("  steps that make a segment widget: %zu, median %.3f ms, max %.3f ms\n", creating.size(),
              creating[creating.size() / 2], creating.back());
  std::printf("  steps that update in place: %zu, median %.3f ms, max %.3f ms\n", updating.size(),
              updating[updating.size() / 2], updating.back());
  // Must come after the search for the longest chunk, as it loses the order of the steps. From
  // here on front() is the shortest step and back() the longest, which the last report relies on.
  std::sort(ms.begin(), ms.end());
  const int total = int(LiveOutputSegments::parse(full).size());
  std::printf("live feed: 18000 characters, %d segments, %zu chunks\n", total, ms.size());
  std::printf("  step: median %.3f ms (min %.3f, max %.3f)\n", ms[ms.size() / 2], ms.front(), ms.back());
  // A ratio of 1 means as many widgets were made over the whole stream as the finished text has
  // segments; widgets made again on the way would raise it.
  bench::report(QStringLiteral("live feed widgets created vs segments"), feed.widgetsCreated(), total,
                QStringLiteral("widgets"), 1.0);
  bench::report(QStringLiteral("live feed longest step vs a 16 ms frame"), ms.back(), 16.0,
                QStringLiteral("ms"), 1.0);
}
