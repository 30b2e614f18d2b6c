// The live output pipeline and live HTML patches on a manual clock.
//
// streaming_pipeline: 2 MB of command-line output (colours, progress lines
// rewritten with carriage returns, Cyrillic, joined emoji, fenced code with
// two HTML patches and three diffs) arrives in chunks of 1 byte to 4 KiB and
// goes through cleaning, the typewriter drain, the live copy, the chat
// message and the debounced extraction. Compared with one cleaning pass over
// the same text; also the cost per character of the first and the last
// tenth of the chunks, and the longest single step.
//
// live_html_patch: a 5,000-line page patched by a reply of 5 sections (one
// of which matches nothing) streamed in 500 pieces, against applying the
// same patch once per piece with exact matching only.
#include "artifacts/html_patch.h"
#include "artifacts/streaming_manager.h"
#include "bench.h"
#include "orchestration/app_view_model.h"
#include "process/utf8_stream_decoder.h"
#include "support/temp_home.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <algorithm>
#include <cstdio>
#include <vector>

using namespace korvantis;

namespace {

struct Figures {
  double median = 0, min = 0, max = 0;
};

// Takes a copy, so sorting leaves the caller's run order alone. The vector must not be empty. Five
// values give the one at index 2 as the median; an even count gives the upper of the two middle
// values.
Figures figures(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return {v[v.size() / 2], v.front(), v.back()};
}

// The environment keeps a pointer to the clock, so the clock must outlive the view model. The
// callers declare it first, which destroys it last. Pending events are run before returning, to
// keep start-up work out of the timings.
std::unique_ptr<AppViewModel> makeViewModel(ManualClock& clock) {
  AppViewModelEnvironment environment;
  environment.restoreSession = false;
  environment.clock = &clock;
  environment.isApplicationActive = [] { return true; };
  auto vm = std::make_unique<AppViewModel>(ServiceProvider::live(), environment);
  QCoreApplication::processEvents();
  return vm;
}

QUuid addMessage(AppViewModel& vm, MessageRole role, const QString& text) {
  ChatMessage m;
  m.id = QUuid::createUuid();
  m.role = role;
  m.author = QStringLiteral("Agent");
  m.text = text;
  vm.chat().appendMessage(m);
  return m.id;
}

// A page of about `lines` lines: rows of three lines each.
QString page(int lines) {
  QString html = QStringLiteral("<!doctype html>\n<html>\n<body>\n");
  // Rows count from 0 and the division rounds down: page(5000) has 1666 rows, r0 to r1665, which
  // is 5003 lines with the head and the closing tags.
  for (int i = 0; i < lines / 3; ++i)
    html += QStringLiteral("    <div class=\"row\" id=\"r%1\">\n      <span>Строка %1</span>\n    </div>\n")
                .arg(i);
  return html + QStringLiteral("</body>\n</html>");
}

QString patchSection(const QString& find, const QString& replace) {
  return QStringLiteral("<!--FIND-->\n") + find + QStringLiteral("\n<!--REPLACE-->\n") + replace +
         QStringLiteral("\n<!--END-->\n");
}

QByteArray cliOutput() {
  QRandomGenerator random(42);
  const QString esc = QStringLiteral("\x1b");
  QString text;
  int fences = 0, patches = 0, diffs = 0;
  // The limit here is in UTF-16 units, while the cut at the end is in UTF-8 bytes, where Cyrillic
  // letters take two bytes and emoji more.
  for (int block = 0; text.size() < 1'700'000; ++block) {
    text += esc + QStringLiteral("[1;34m▶ Шаг %1: анализ проекта 👩‍💻 и правки") + esc +
            QStringLiteral("[0m\n");
    // Each progress line ends in a carriage return and no newline, so the next one overwrites it.
    // The bar has one mark per 5%: 40% gives 8 marks, 100% gives 20.
    for (int p = 0; p <= 100; p += 20)
      text += QStringLiteral("Progress %1% [").arg(p) + QString(p / 5, QLatin1Char('#')) +
              QStringLiteral("]\r");
    text += QLatin1Char('\n');
    for (int i = 0; i < 30; ++i)
      text += QStringLiteral("%1 reading src/module%2/file%3.swift — проверено, 👨‍👩‍👧 ok\n")
                  .arg(esc + QStringLiteral("[32m+") + esc + QStringLiteral("[0m"))
                  .arg(block)
                  .arg(random.bounded(1000));
    text += QStringLiteral("thinking\ntokens used\n12,345\n");
    // A fence comes with every ninth block until there are 15. Blocks 0 and 18 carry the patches,
    // blocks 9, 27 and 36 the diffs, and the later ones Swift code.
    if (block % 9 == 0 && fences < 15) {
      ++fences;
      if (patches < 2 && block % 2 == 0) {
        ++patches;
        // The patches look for rows 10 and 20, which exist in the 200-line page that the pipeline
        // puts into the chat first.
        text += QStringLiteral("```htmlpatch\n") +
                patchSection(QStringLiteral("<span>Строка %1</span>").arg(patches * 10),
                             QStringLiteral("<span>Изменено %1</span>").arg(patches)) +
                QStringLiteral("```\n");
      } else if (diffs < 3) {
        ++diffs;
        text += QStringLiteral("```diff\n--- a/src/f%1.swift\n+++ b/src/f%1.swift\n@@ -1,3 +1,3 @@\n a\n-b\n+c\n```\n")
                    .arg(diffs);
      } else {
        text += QStringLiteral("```swift\n");
        for (int i = 0; i < 40; ++i) text += QStringLiteral("let value%1 = compute(%1) // готово\n").arg(i);
        text += QStringLiteral("```\n");
      }
    }
  }
  // The cut goes by bytes and may fall inside a character.
  return text.toUtf8().left(2'000'000);
}

}  // namespace

KORVANTIS_BENCH(streaming_pipeline) {
  test::TempHome home;
  const QByteArray bytes = cliOutput();
  const QString whole = QString::fromUtf8(bytes);

  // Baseline: one cleaning pass over the whole text.
  auto cleaningPass = [&] {
    QElapsedTimer t;
    t.start();
    // The volatile result keeps the compiler from dropping the call as unused.
    volatile qsizetype n = StreamingManager::sanitizeCLIOutput(whole).size();
    (void)n;
    return double(t.nsecsElapsed()) / 1e6;
  };

  // Each holds one value per pipeline run: the longest streaming step, the cost ratio of last to
  // first tenth, and the time of the final step.
  std::vector<double> longest, flatness, finishes;
  int run = 0;
  auto pipeline = [&] {
    ManualClock clock;
    auto vm = makeViewModel(clock);
    addMessage(*vm, MessageRole::assistant, QStringLiteral("```html\n") + page(200) + QStringLiteral("\n```"));
    const QUuid id = addMessage(*vm, MessageRole::assistant, QString());
    StreamingManager& streaming = vm->streaming();
    streaming.beginLiveOutput(QUuid::createUuid(), id);

    // Chunks of 1 byte to 4 KiB, arriving a little faster than the drain
    // takes them, with a pause of 0.5 s now and then.
    QRandomGenerator random(7 + run++);
    // These are views into bytes, not copies, so bytes must stay unchanged while they are in use.
    std::vector<QByteArrayView> chunks;
    for (qsizetype at = 0; at < bytes.size();) {
      // bounded(4096) gives 0 to 4095, so sizes run from 1 to 4096; the minimum trims the last
      // chunk to what is left.
      const qsizetype size = std::min<qsizetype>(bytes.size() - at, 1 + random.bounded(4096));
      chunks.emplace_back(bytes.constData() + at, size);
      at += size;
    }
    // One decoder serves the whole stream, because a chunk border can split a multi-byte
    // character.
    Utf8StreamDecoder decoder;
    std::vector<double> chunkCost(chunks.size(), 0.0);
    double total = 0, worst = 0;
    qint64 nextArrival = 0;
    size_t next = 0;
    QElapsedTimer t;
    // Goes on after the last chunk until the drain has caught up, so the backlog is part of the
    // cost.
    while (next < chunks.size() || streaming.isDraining(id)) {
      t.restart();
      // A step without an arrival is charged to the chunk that comes next. Once all have arrived,
      // next is past the end and the remaining drain goes to the last chunk.
      size_t owner = std::min(next, chunks.size() - 1);
      if (next < chunks.size() && clock.monotonicMs() >= nextArrival) {
        streaming.appendStreamChunk(id, decoder.decode(chunks[next]));
        owner = next;
        // Reckons with 80 bytes per 10 ms. A chunk of 4096 bytes gives 512 ms, and the next one is
        // due after nine tenths of that, 460 ms. Under 8 bytes the result is 0 and the next chunk
        // is due at the following step. Chunks 39, 79 and so on add the 500 ms pause.
        const qint64 drainMs = qint64(chunks[next].size()) * 10 / 80;
        nextArrival = clock.monotonicMs() + drainMs * 9 / 10 + (next % 40 == 39 ? 500 : 0);
        ++next;
      }
      // Time moves only through this call, so the work that falls due on the manual clock runs
      // inside the timed step.
      clock.advance(10);
      const double ms = double(t.nsecsElapsed()) / 1e6;
      chunkCost[owner] += ms;
      total += ms;
      worst = std::max(worst, ms);
    }
    // The closing work is timed apart: it counts in the total and in finishes, but not in the
    // longest streaming step.
    t.restart();
    streaming.finishStream(id);
    streaming.finalizeArtifacts(QStringLiteral("agent -p task"), whole);
    const double finish = double(t.nsecsElapsed()) / 1e6;
    total += finish;
    finishes.push_back(finish);
    longest.push_back(worst);

    const size_t tenth = chunks.size() / 10;
    double firstMs = 0, lastMs = 0;
    qsizetype firstBytes = 0, lastBytes = 0;
    // Walks inwards from both ends at once: i = 0 pairs the first chunk with the last.
    for (size_t i = 0; i < tenth; ++i) {
      firstMs += chunkCost[i];
      firstBytes += chunks[i].size();
      lastMs += chunkCost[chunks.size() - 1 - i];
      lastBytes += chunks[chunks.size() - 1 - i].size();
    }
    // Dividing by bytes evens out the random chunk sizes. A ratio of 1 means the cost does not
    // grow with the message; 2 would mean that late text costs twice as much per byte as early
    // text.
    flatness.push_back((lastMs / double(lastBytes)) / (firstMs / double(firstBytes)));
    QCoreApplication::processEvents();
    return total;
  };

  const bench::Pair pair = bench::measurePairTimed(bench::kMinRounds, pipeline, cleaningPass);
  const Figures step = figures(longest);
  const Figures flat = figures(flatness);
  const Figures finishing = figures(finishes);
  std::printf("streaming_pipeline: %zu bytes\n", size_t(bytes.size()));
  std::printf("streaming_pipeline: longest step while streaming %.2f ms (min %.2f, max %.2f; goal < 16 ms)\n",
              step.median, step.min, step.max);
  std::printf("streaming_pipeline: final artifacts of the whole reply %.2f ms (min %.2f, max %.2f)\n",
              finishing.median, finishing.min, finishing.max);
  bench::report(QStringLiteral("streaming_pipeline (main thread vs one cleaning pass)"), pair,
                QStringLiteral("ms"), 10);
  // The ratio already contains its own reference, the first tenth, so it is set against a plain
  // 1.0.
  bench::report(QStringLiteral("streaming_pipeline (cost per byte, last tenth vs first)"),
                flat.median, 1.0, QStringLiteral("x"), 1.5);
  std::printf("  cost per byte ratio min %.2f, max %.2f\n", flat.min, flat.max);
}

KORVANTIS_BENCH(live_html_patch) {
  test::TempHome home;
  const QString html = page(5000);
  // The third section leaves out the indentation that the page has before the closing div, so
  // exact matching cannot find it. The last one targets row 1665, the final row of the page.
  const QList<std::pair<QString, QString>> sections{
      {QStringLiteral("<span>Строка 100</span>"), QStringLiteral("<span>Сто</span>")},
      {QStringLiteral("<div class=\"row\" id=\"r1000\">"), QStringLiteral("<div class=\"row hot\" id=\"r1000\">")},
      {QStringLiteral("<span>Строка 1500</span>\n</div>"), QStringLiteral("<span>Три тысячи</span>\n</div>")},  // loose
      {QStringLiteral("<span>nowhere</span>"), QStringLiteral("<span>x</span>")},  // matches nothing
      {QStringLiteral("<span>Строка 1665</span>"), QStringLiteral("<span>Last</span>\n<p>new</p>")}};
  QString reply = QStringLiteral("Here is the change:\n```htmlpatch\n");
  for (const auto& [find, replace] : sections) reply += patchSection(find, replace);
  reply += QStringLiteral("```\nDone.");
  QList<QString> pieces;
  // Rounds up, so there are never more than 500 pieces. A reply of up to 500 characters goes one
  // character at a time; 1,200 characters would make 400 pieces of 3.
  const qsizetype pieceSize = (reply.size() + 499) / 500;
  for (qsizetype at = 0; at < reply.size(); at += pieceSize) pieces.append(reply.mid(at, pieceSize));

  std::vector<double> subjectRuns, baselineRuns;
  // Each run builds a new view model with an unpatched page, since a page patched by an earlier
  // run would no longer contain the texts to find.
  for (int run = 0; run < 5; ++run) {
    ManualClock clock;
    auto vm = makeViewModel(clock);
    const QUuid target = addMessage(*vm, MessageRole::assistant,
                                    QStringLiteral("```html\n") + html + QStringLiteral("\n```"));
    const QUuid id = addMessage(*vm, MessageRole::assistant, QString());
    vm->streaming().beginLiveOutput(QUuid::createUuid(), id);
    QElapsedTimer t;
    t.start();
    // The clock stands still in this benchmark, so each piece is appended and finished at once,
    // without waiting for the typewriter. The same message then takes the next piece.
    for (const QString& piece : pieces) {
      vm->streaming().appendStreamChunk(id, piece);
      vm->streaming().finishStream(id);
    }
    // The complete reply is applied once more at the end, within the measured time, on top of what
    // the streaming has done.
    vm->applyHTMLPatches(reply, id);
    subjectRuns.push_back(double(t.nsecsElapsed()) / 1e6);
    // Checked after the time is taken. The new paragraph must occur exactly once, which shows that
    // repeated passes over the growing reply did not insert it again.
    if (run == 0) {
      const QString patched = vm->messageText(target).value_or(QString());
      std::printf("live_html_patch: applied %s\n",
                  patched.contains(QStringLiteral("Три тысячи")) && patched.contains(QStringLiteral("Last")) &&
                          patched.count(QStringLiteral("<p>new</p>")) == 1
                      ? "all four matching sections once"
                      : "NOT as expected");
    }
    QCoreApplication::processEvents();

    // Baseline: the same patch, once per piece, exact matching only.
    const QList<HTMLPatchBlock> blocks = parsePatchBlocks(reply);
    t.restart();
    for (int i = 0; i < pieces.size(); ++i) {
      // QString shares its data until the first change, so the first replace makes the real copy
      // and html stays intact for the next pass.
      QString copy = html;
      // Sections without an exact match, the loose one and the one found nowhere, cost a search
      // and change nothing.
      for (const HTMLPatchBlock& block : blocks)
        if (copy.contains(block.find)) copy.replace(block.find, block.replace);
      volatile qsizetype n = copy.size();
      (void)n;
    }
    baselineRuns.push_back(double(t.nsecsElapsed()) / 1e6);
  }
  const Figures subject = figures(subjectRuns);
  const Figures baseline = figures(baselineRuns);
  std::printf("live_html_patch: streamed %.1f ms (min %.1f, max %.1f); exact once per piece %.1f ms "
              "(min %.1f, max %.1f)\n",
              subject.median, subject.min, subject.max, baseline.median, baseline.min, baseline.max);
  bench::report(QStringLiteral("live_html_patch (5000 lines, 5 sections, 500 pieces)"), subject.median,
                baseline.median, QStringLiteral("ms"), 3);
}
