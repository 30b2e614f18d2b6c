// Reading reply texts for display: the Markdown subset, the live feed's
// segments, patch markup and trailing prose, and the code block rules.
#include "artifacts/code_block_rules.h"
#include "artifacts/live_output_segments.h"
#include "artifacts/markdown_blocks.h"
#include "artifacts/live_output_state.h"
#include "artifacts/text_lines.h"

#include <QtTest>

using namespace korvantis;

namespace {

// Gives one string such as "plain(a ) code(b)", so a table row can state a whole parse. Spaces
// inside a run are kept: a run of one space prints as "plain( )".
QString describe(const QList<InlineSegment>& segments) {
  QStringList out;
  for (const InlineSegment& s : segments) {
    // Indexed by the enum's integer value, so the names must stay in the order of
    // InlineSegment::Kind; a kind added there without a name here would read past the end.
    static const char* kinds[] = {"plain", "bold", "italic", "code"};
    // The two-argument arg() fills both places in one pass, so a "%1" inside the reply text is not
    // replaced.
    out << QStringLiteral("%1(%2)").arg(QLatin1String(kinds[int(s.kind)]), s.text);
  }
  return out.join(QLatin1Char(' '));
}

// Blocks are joined by " | ". List items print neither bullet nor number, so rows built on this
// can't tell "- a" from "1. a".
QString describe(const QList<MarkdownBlock>& blocks) {
  QStringList out;
  for (const MarkdownBlock& b : blocks) {
    switch (b.kind) {
      case MarkdownBlock::Kind::heading: out << QStringLiteral("H%1:%2").arg(b.level).arg(b.text); break;
      case MarkdownBlock::Kind::codeBlock:
        out << QStringLiteral("C[%1]:%2").arg(b.language, b.code);
        break;
      case MarkdownBlock::Kind::paragraph: out << QStringLiteral("P:") + describe(b.segments); break;
      case MarkdownBlock::Kind::listItem: out << QStringLiteral("L:") + describe(b.segments); break;
    }
  }
  return out.join(QStringLiteral(" | "));
}

// The id comes before the letter, as in "0T:Intro | 1C[swift]:let a = 1", so the rows check
// numbering as well as content.
QString describe(const QList<LiveOutputSegment>& segments) {
  QStringList out;
  for (const LiveOutputSegment& s : segments)
    out << (s.kind == LiveOutputSegment::Kind::text
                ? QStringLiteral("%1T:%2").arg(s.id).arg(s.text)
                : QStringLiteral("%1C[%2]:%3").arg(s.id).arg(s.lang, s.body));
  return out.join(QStringLiteral(" | "));
}

}  // namespace

// Qt Test runs each private slot; one with a matching _data slot runs once per row of that table,
// with QFETCH reading the columns by name.
class TestReplyText : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void blocks_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    // Without a closing fence the code keeps its blank line, the "# not" line and the final line
    // feed; a closed block loses the line feed before its fence.
    QTest::newRow("unclosed fence takes the rest") << "a\n```swift\nlet x = 1\n\n# not\n"
                                                   << "P:plain(a) | C[swift]:let x = 1\n\n# not\n";
    QTest::newRow("fence on the last line") << "a\n```" << "P:plain(a) | C[]:";
    // Inside a block a tagged fence line ends the code and opens no second block, which is why
    // "after" is a paragraph.
    QTest::newRow("closing fence with a tag closes")
        << "```js\nx()\n```js\nafter" << "C[js]:x() | P:plain(after)";
    QTest::newRow("tag of several words") << "```  swift  title here \nx\n```"
                                          << "C[swift  title here]:x";
    // Heading text stays raw: the asterisks in the third one are not parsed into runs.
    QTest::newRow("headings") << "# One\n## Two\n###   Three **x**"
                              << "H1:One | H2:Two | H3:Three **x**";
    // A heading needs one to three hashes followed by a space.
    QTest::newRow("not headings") << "#Title\n#### Four\n#"
                                  << "P:plain(#Title) | P:plain(#### Four) | P:plain(#)";
    QTest::newRow("bullets") << "- a\n* b\n+ c\n   - indented"
                             << "L:plain(a) | L:plain(b) | L:plain(c) | L:plain(indented)";
    QTest::newRow("numbered items") << "1. one\n12. **two**\n. bare"
                                    << "L:plain(one) | L:bold(two) | L:plain(bare)";
    // The full stop must be followed by a space, otherwise decimals would turn into list items.
    QTest::newRow("not numbered") << "1.5 seconds\n1.x"
                                  << "P:plain(1.5 seconds) | P:plain(1.x)";
    QTest::newRow("every line its own paragraph") << "one\ntwo\n\n\nthree"
                                                  << "P:plain(one) | P:plain(two) | P:plain(three)";
    // Prose at the end of the code moves into a paragraph of its own, without the blank line
    // between them. Its "- " stays as text and makes no list item.
    QTest::newRow("trailing prose leaves the block")
        << "```swift\nlet a = 1\n\n- Запустите кнопкой\n```"
        << "C[swift]:let a = 1 | P:plain(- Запустите кнопкой)";
    // The code block remains even when all its text has moved out, so an empty "C[]:" comes before
    // the paragraph.
    QTest::newRow("block of prose only") << "```\nNote: just words\n```"
                                         << "C[]: | P:plain(Note: just words)";
    // The last line looks like prose, but in a patch it is part of the replacement, so nothing is
    // split off.
    QTest::newRow("patch block stays whole")
        << "```htmlpatch\n<!--FIND-->\na\n<!--REPLACE-->\n- Run it\n```"
        << "C[htmlpatch]:<!--FIND-->\na\n<!--REPLACE-->\n- Run it";
    QTest::newRow("empty text") << "" << "";
  }
  void blocks() {
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(describe(parseMarkdownBlocks(text)), expected);
  }

  void inlineRuns_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("expected");
    QTest::newRow("plain") << "just text" << "plain(just text)";
    QTest::newRow("mixed") << "a `b` **c** *d* _e_ f"
                           << "plain(a ) code(b) plain( ) bold(c) plain( ) italic(d) plain( ) "
                              "italic(e) plain( f)";
    // The first "**" after the opening one closes the bold: of the three final asterisks two are
    // used and one is left as plain text.
    QTest::newRow("bold around italic does not nest") << "**bold *it***"
                                                      << "bold(bold *it) plain(*)";
    // An underscore between word characters opens no italics; the next two rows show that Cyrillic
    // letters count as word characters and brackets don't.
    QTest::newRow("identifier keeps its underscores") << "set my_var_name now"
                                                      << "plain(set my_var_name now)";
    QTest::newRow("snake case in Cyrillic") << "поле имя_поля_тут" << "plain(поле имя_поля_тут)";
    QTest::newRow("underscores outside words") << "(_x_)" << "plain(() italic(x) plain())";
    // A single asterisk works even beside spaces, unlike in CommonMark, so the spaces around 3 end
    // up inside the italic run.
    QTest::newRow("asterisks around spaces") << "2 * 3 * 4" << "plain(2 ) italic( 3 ) plain( 4)";
    QTest::newRow("code wins over emphasis") << "`a*b*c`" << "code(a*b*c)";
    QTest::newRow("unclosed bold stays plain") << "**open" << "plain(**open)";
    QTest::newRow("markup is text") << "<b>x</b> & y" << "plain(<b>x</b> & y)";
  }
  void inlineRuns() {
    QFETCH(QString, line);
    QFETCH(QString, expected);
    QCOMPARE(describe(parseMarkdownInline(line)), expected);
  }

  // Growing a reply chunk by chunk gives the same blocks as parsing it whole,
  // and only the tail is parsed again.
  void appendingReparsesOnlyTheTail() {
    const QString reply = QStringLiteral(
        "# Plan\nFirst **step** here\n- item one\n1. item two\n\n```swift\n// App.swift\n"
        "let a = 1\nprint(a)\n- Запустите\n```\nAfter the block\n```py\nx = 1\n```\n"
        "## Done\ntail line");
    // Step 1 passes through every prefix, including half-typed fences that read as paragraphs at
    // first; the larger steps bring several characters, line ends among them, at once.
    for (int step : {1, 3, 7}) {
      QString text;
      QList<MarkdownBlock> blocks;
      for (int at = 0; at < reply.size(); at += step) {
        const QString grown = reply.left(at + step);
        // Counted before the call, which updates the list in place.
        const int before = int(blocks.size());
        const IncrementalParse p = reparseMarkdownBlocks(text, blocks, grown);
        const QList<MarkdownBlock> whole = parseMarkdownBlocks(grown);
        QCOMPARE(describe(blocks), describe(whole));
        QCOMPARE(blocks, whole);
        // At most the last three earlier blocks may be parsed again: with 10 blocks before,
        // firstChanged must be 7 or more.
        QVERIFY(p.firstChanged >= std::max(0, before - 3));
        // The text and the blocks must move on together, as the next call continues from this
        // pair.
        text = grown;
      }
    }
    // A text that is not a continuation is parsed whole.
    QList<MarkdownBlock> blocks = parseMarkdownBlocks(QStringLiteral("abc"));
    const IncrementalParse fresh =
        reparseMarkdownBlocks(QStringLiteral("abc"), blocks, QStringLiteral("xyz"));
    QCOMPARE(fresh.firstChanged, 0);
    QCOMPARE(describe(blocks), QStringLiteral("P:plain(xyz)"));
  }

  void segments_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    // Prose lines stay together in one segment, trimmed at its ends, whereas the Markdown parser
    // makes a paragraph of each line.
    QTest::newRow("no fences") << "\n  Hello\nworld  \n" << "0T:Hello\nworld";
    QTest::newRow("blank") << " \n\t\n" << "";
    QTest::newRow("closed block") << "Intro\n```swift\nlet a = 1\n```\nOutro"
                                  << "0T:Intro | 1C[swift]:let a = 1 | 2T:Outro";
    QTest::newRow("open block streams as code")
        << "Intro\n```js\nf()\n\n- Нажмите кнопку" << "0T:Intro | 1C[js]:f() | 2T:- Нажмите кнопку";
    QTest::newRow("indented fence") << "  ```py\n  x = 1\n  ```" << "0C[py]:x = 1";
    // A hidden patch block uses up no id, so the text after it is 1 and not 2.
    QTest::newRow("htmlpatch in any case") << "a\n```HTMLPatch\n<p>x</p>\n```\nb" << "0T:a | 1T:b";
    // The tag is an ordinary one here; the marker in the body is what hides the block.
    QTest::newRow("find marker hides code, keeps prose")
        << "```swift\n<!--FIND-->\nold\n<!--REPLACE-->\nnew\n<!--END-->\n```\nNote: applied"
        << "0T:Note: applied";
    // Only the span from the find marker to the end marker goes. The line feeds on both sides stay
    // and leave a blank line within one segment.
    QTest::newRow("patch section in prose")
        << "Intro\n<!--FIND-->\nx\n<!--REPLACE-->\ny\n<!--END-->\nOutro" << "0T:Intro\n\nOutro";
    QTest::newRow("unterminated find hides the rest") << "Intro\n<!--FIND-->\nx\nmore"
                                                      << "0T:Intro";
    QTest::newRow("empty block gives nothing") << "```swift\n```" << "";
  }
  void segments() {
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(describe(LiveOutputSegments::parse(text)), expected);
  }

  // Thirty steps give 30 texts and 30 code blocks, ids 0 to 59. Keeping the last fifty drops ids 0
  // to 9 without renumbering, so a segment's id doesn't depend on the limit.
  void onlyTheLastFiftySegmentsAreKept() {
    QString text;
    for (int i = 0; i < 30; ++i) text += QStringLiteral("Step %1\n```sh\necho %1\n```\n").arg(i);
    const QList<LiveOutputSegment> all = LiveOutputSegments::parse(text);
    QCOMPARE(all.size(), 60);
    const QList<LiveOutputSegment> shown = LiveOutputSegments::cached(text);
    QCOMPARE(shown.size(), 50);
    QCOMPARE(shown.first().id, 10);
    QCOMPARE(shown.last().id, 59);
    QCOMPARE(shown.last().body, QStringLiteral("echo 29"));
    // Another text replaces the single cached entry.
    QCOMPARE(LiveOutputSegments::cached(QStringLiteral("x")).size(), 1);
    // Going back to the first text must give its own fifty segments again, not the entry made for
    // "x".
    QCOMPARE(LiveOutputSegments::cached(text).size(), 50);
  }

  void codeBlockRules() {
    using namespace CodeBlockRules;
    QVERIFY(isPatchBlock(QStringLiteral("HTMLPatch"), QStringLiteral("x")));
    QVERIFY(isPatchBlock(QStringLiteral("swiftpatch"), QStringLiteral("<!--FIND-->")));
    // The tag is matched in any letter case, the marker only in capitals.
    QVERIFY(!isPatchBlock(QStringLiteral("swift"), QStringLiteral("<!--find-->")));
    // Lines are line feeds plus one: a final line feed adds a line, and empty code counts as 1.
    QCOMPARE(lineCountText(QStringLiteral("a\nb\n"), AppLanguage::en), QStringLiteral("·  3 lines"));
    QCOMPARE(lineCountText(QString(), AppLanguage::ru), QStringLiteral("·  1 строк"));
    QCOMPARE(languageLabel(QString()), QStringLiteral("code"));
    // The snippet is the first line that isn't blank, trimmed and here cut after 42 characters.
    QCOMPARE(snippet(QStringLiteral("\n \t\n\t  func veryLongFunctionNameThatGoesOnAndOnForever()")),
             QStringLiteral("func veryLongFunctionNameThatGoesOnAndOnFo…"));
    QCOMPARE(snippet(QStringLiteral(" \n\t")), QStringLiteral("…"));
    // Code of exactly the limit is shown whole; a sixth line is replaced by a line with an
    // ellipsis.
    QCOMPARE(collapsedPreview(QStringLiteral("1\n2\n3\n4\n5"), 5), QStringLiteral("1\n2\n3\n4\n5"));
    QCOMPARE(collapsedPreview(QStringLiteral("1\n2\n3\n4\n5\n6"), 5),
             QStringLiteral("1\n2\n3\n4\n5\n…"));
  }

  void matchingDiff_data() {
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QString>("code");
    QTest::addColumn<int>("expected");  // index into the artifacts, -1 none
    // Artifacts 1 and 2 are diffs of the same title and the first wins; artifact 0 has that title
    // too but is a file, not a diff.
    QTest::newRow("path matches last component") << "swift" << "// Sources/App/Main.swift\nx" << 1;
    QTest::newRow("bare name after a blank line") << "swift" << "\n \t\n// Main.swift\nx" << 1;
    QTest::newRow("indented comment keeps its slashes") << "swift" << "  // Main.swift\nx" << -1;
    QTest::newRow("letter case differs") << "swift" << "// main.swift\nx" << -1;
    QTest::newRow("hash comment for python") << "python" << "# tools/run.py\nx" << 3;
    QTest::newRow("hash not stripped for swift") << "swift" << "# run.py\nx" << -1;
    QTest::newRow("no file name") << "swift" << "let a = 1" << -1;
    QTest::newRow("only a command artifact") << "sh" << "# deploy.sh\nx" << -1;
    // The name matches a diff, yet its extension doesn't fit the block's language; the untagged
    // row below has no language to conflict with.
    QTest::newRow("file of another language") << "python" << "# Main.swift\nx" << -1;
    QTest::newRow("untagged block names any file") << "" << "// tools/run.py\nx" << 3;
  }
  void matchingDiff() {
    QFETCH(QString, lang);
    QFETCH(QString, code);
    QFETCH(int, expected);
    auto make = [](ArtifactKind kind, const QString& title) {
      TaskArtifact a;
      // Fresh ids tell the two equally titled diffs apart in the final check.
      a.id = QUuid::createUuid();
      a.kind = kind;
      a.title = title;
      return a;
    };
    // The order matters: the expected column holds positions in this list.
    const QList<TaskArtifact> artifacts = {
        make(ArtifactKind::file, QStringLiteral("Main.swift")),
        make(ArtifactKind::diff, QStringLiteral("Main.swift")),
        make(ArtifactKind::diff, QStringLiteral("Main.swift")),
        make(ArtifactKind::diff, QStringLiteral("run.py")),
        make(ArtifactKind::command, QStringLiteral("deploy.sh")),
    };
    const std::optional<TaskArtifact> found =
        CodeBlockRules::matchingDiffArtifact(code, lang, artifacts);
    if (expected < 0) QVERIFY(!found);
    else QVERIFY(found && found->id == artifacts[expected].id);
  }
};

// Nothing here needs a GUI application. The moc include has to follow because the Q_OBJECT class
// is defined in this source file.
QTEST_GUILESS_MAIN(TestReplyText)
#include "tst_reply_text.moc"
