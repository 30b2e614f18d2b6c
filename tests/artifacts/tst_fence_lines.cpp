// Every reader that shows or follows replies tells a fence line alike: the
// live feed and its cards, the part of an output a card shows, the Markdown
// view, the line joining, the output cleaning and the artifact-noise
// stripping (which leave code as it is) and the preview's page scan. A line
// that one of them took for a fence and another did not swapped code and
// prose in everything after it. Artifact extraction alone has a rule of its
// own (lines end at every line break, a fence stands at a line's very
// start), and reads these lines the other way round.
#include "artifacts/artifact_extraction.h"
#include "artifacts/cli_output_cleaning.h"
#include "artifacts/live_output_segments.h"
#include "artifacts/markdown_blocks.h"
#include "artifacts/streaming_manager.h"
#include "base/text.h"
#include "housekeeping/output_line_joining.h"
#include "orchestration/app_view_model.h"
#include "ui/chat/output_logic.h"

#include <QTest>

using namespace korvantis;

namespace {

// The code of the text's blocks, as the live feed's cards show it.
QStringList feedCode(const QString& text) {
  QStringList code;
  for (const LiveOutputSegment& s : LiveOutputSegments::parse(text))
    if (s.kind == LiveOutputSegment::Kind::code) code << s.lang + QLatin1Char(':') + s.body;
  return code;
}

// The last `n` segments of the text as a card shows them (lines joined).
QStringList lastSegments(const QString& text, int n) {
  QStringList out;
  const QList<LiveOutputSegment> segments = LiveOutputSegments::parse(rejoinWrappedLines(text));
  for (const LiveOutputSegment& s : segments.mid(std::max<qsizetype>(0, segments.size() - n)))
    out << QString::number(int(s.kind)) + QLatin1Char('|') + s.text + QLatin1Char('|') + s.lang +
               QLatin1Char('|') + s.body;
  return out;
}

// A row for each line break other than the line feed, in "lineBreak".
void addLineBreakRows() {
  QTest::addColumn<QString>("lineBreak");
  QTest::newRow("vertical tab") << QStringLiteral("\v");
  QTest::newRow("form feed") << QStringLiteral("\f");
  QTest::newRow("carriage return") << QStringLiteral("\r");
  QTest::newRow("next line") << QStringLiteral("\u0085");
  QTest::newRow("line separator") << QStringLiteral("\u2028");
  QTest::newRow("paragraph separator") << QStringLiteral("\u2029");
}

}  // namespace

class FenceLinesTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  // What may stand before the backticks: blanks of any width and tabs, but
  // no line break of another kind than the line feed.
  void readersAgree_data() {
    QTest::addColumn<QString>("indent");
    QTest::addColumn<bool>("fence");
    QTest::addColumn<bool>("extracted");  // a fence to artifact extraction
    QTest::newRow("blank") << QStringLiteral(" ") << true << false;
    QTest::newRow("blanks and a tab") << QStringLiteral("  \t") << true << false;
    QTest::newRow("no-break space") << QStringLiteral("\u00a0") << true << false;
    QTest::newRow("ideographic space") << QStringLiteral("\u3000") << true << false;
    QTest::newRow("vertical tab") << QStringLiteral("\v") << false << true;
    QTest::newRow("form feed") << QStringLiteral("\f") << false << true;
    QTest::newRow("carriage return") << QStringLiteral("\r") << false << true;
    QTest::newRow("next line") << QStringLiteral("\u0085") << false << true;
    QTest::newRow("line separator") << QStringLiteral("\u2028") << false << true;
    QTest::newRow("paragraph separator") << QStringLiteral("\u2029") << false << true;
  }
  void readersAgree() {
    QFETCH(QString, indent);
    QFETCH(bool, fence);
    QFETCH(bool, extracted);
    const QString open = indent + QStringLiteral("```python");
    const QString close = indent + QStringLiteral("```");
    QCOMPARE(isFenceLine(open), fence);
    QCOMPARE(isFenceLine(close), fence);

    // One block between prose ("print(1)" and "wrapped" would be joined
    // outside code).
    const QString block = QStringLiteral("Intro:\n") + open + QStringLiteral("\nprint(1)\nwrapped\n") + close +
                          QStringLiteral("\nThe end\n");
    const QString code = QStringLiteral("print(1)\nwrapped");
    QCOMPARE(feedCode(block), fence ? QStringList{QStringLiteral("python:") + code} : QStringList());
    const QList<CodeBlock> codeBlocks = extracted ? QList<CodeBlock>{{QStringLiteral("python"), code}} : QList<CodeBlock>();
    QCOMPARE(extractCodeBlocks(block), codeBlocks);
    QStringList markdownCode;
    for (const MarkdownBlock& b : parseMarkdownBlocks(block))
      if (b.kind == MarkdownBlock::Kind::codeBlock) markdownCode << b.language + QLatin1Char(':') + b.code;
    QCOMPARE(markdownCode, fence ? QStringList{QStringLiteral("python:") + code} : QStringList());
    QCOMPARE(rejoinWrappedLines(block).contains(code), fence);

    // To the extraction of diffs written as text (lines between line feeds,
    // fences at their very start) no such line is a fence: the diff in it is
    // a diff.
    const QString diff = QStringLiteral("Intro\n") + indent + QStringLiteral("```\n--- a/x\n+++ b/x\n@@ -1 +1 @@\n-a\n+b\n") +
                         close + QStringLiteral("\n");
    QCOMPARE(extractUnifiedDiffs(diff).size(), 1);

    // The page of a reply is the body of a block.
    const QString page = QStringLiteral("<div>hello page</div>");
    const QString reply = QStringLiteral("Here:\n") + indent + QStringLiteral("```html\n") + page +
                          QLatin1Char('\n') + close + QStringLiteral("\nend");
    QCOMPARE(AppViewModel::extractPreviewHTML(reply), fence ? std::optional<QString>(page) : std::nullopt);

    // Inside a block, whether the line closes it: the noise after it is
    // dropped outside code and kept in it, by the stripping and the cleaning
    // as by the feed that shows their text. (To the cleaning a carriage
    // return is a terminal's line break, which it writes as a line feed.)
    const QString inside = QStringLiteral("```python\nprint(1)\n") + close +
                           QStringLiteral("\nThinking\nStarted command\n```\nend");
    QCOMPARE(feedCode(inside).contains(QStringLiteral(":end")), fence);
    QCOMPARE(StreamingManager::stripArtifactNoise(inside).contains(QLatin1String("Started command")), !fence);
    const QString cleaned = cleanCliOutput(inside);
    QCOMPARE(cleaned.contains(QLatin1String("Thinking")), !feedCode(cleaned).contains(QStringLiteral(":end")));
    if (indent != QLatin1String("\r")) QCOMPARE(cleaned.contains(QLatin1String("Thinking")), !fence);

    // The part of an output that a card shows, or that the live feed lays
    // out, reads as the whole does: such a line before the cut leaves the
    // code and the prose after it as they are.
    const QString output = QStringLiteral("Intro\n") + open + QStringLiteral("\nprint(1)\n```\nmiddle text\n```js\nlet a\n```\nThe end\n");
    for (int n = 1; n <= 4; ++n) QCOMPARE(lastSegments(outputTailForCard(output, n), n), lastSegments(output, n));
    for (qsizetype keep = 4; keep < output.size(); keep += 6) {
      LiveOutputTail window(keep);
      const QStringList tail = feedCode(window.tailOf(output));
      const QStringList whole = feedCode(output);
      QVERIFY2(tail == whole.mid(whole.size() - tail.size()), qPrintable(QString::number(keep)));
    }
  }

  // The artifact-noise stripping ("hide artifact noise in output") ends
  // lines at line feeds, as the feed that shows its text does: a line break
  // of another kind inside a line stays there, and what follows it is no
  // fence line for the display copy alone, so the noise line after it is
  // prose, and goes.
  void noiseStrippingEndsLinesAtLineFeeds_data() {
    addLineBreakRows();
  }
  void noiseStrippingEndsLinesAtLineFeeds() {
    QFETCH(QString, lineBreak);
    const QString prose = QStringLiteral("text") + lineBreak + QStringLiteral("```js");
    const QString output = QStringLiteral("Started command\ncodex exec task\n") + prose +
                           QStringLiteral("\nlet a = 1\nArtifacts (1)\nThe end");
    const QString stripped = StreamingManager::stripArtifactNoise(output);
    QCOMPARE(stripped, prose + QStringLiteral("\nlet a = 1\nThe end"));
    QCOMPARE(feedCode(stripped), feedCode(output));
  }

  // Such a line break at the very start stays when a fence follows it on
  // its line: the trim at both ends would make that line a fence for the
  // display copy alone, and code and prose would change places after it.
  void noiseStrippingKeepsALeadingLineBreakBeforeAFence_data() {
    addLineBreakRows();
  }
  void noiseStrippingKeepsALeadingLineBreakBeforeAFence() {
    QFETCH(QString, lineBreak);
    const QString output = lineBreak + QStringLiteral("```\nrun();\n```\nThat is all.");
    QCOMPARE(feedCode(StreamingManager::stripArtifactNoise(output)), feedCode(output));
    // Line feeds before it, and line breaks after it, still go; a first line
    // that is no fence is trimmed as before.
    const QString padded = QStringLiteral("\n\n") + output + lineBreak + QStringLiteral("\n");
    QCOMPARE(StreamingManager::stripArtifactNoise(padded), output);
    QCOMPARE(StreamingManager::stripArtifactNoise(lineBreak + QStringLiteral("Hello\n```\nx\n```")),
             QStringLiteral("Hello\n```\nx\n```"));
  }
};

QTEST_GUILESS_MAIN(FenceLinesTest)
#include "tst_fence_lines.moc"
