#include "artifacts/live_output_fences.h"
#include "artifacts/live_output_segments.h"
#include "artifacts/live_output_state.h"
#include "artifacts/markdown_blocks.h"
#include "base/text.h"

#include <QRandomGenerator>
#include <QTest>

using namespace korvantis;

class LiveOutputStateTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void stripPatchMarkup_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("stripped");
    QTest::newRow("block between prose")
        << "Intro\n<!--FIND-->\na\n<!--REPLACE-->\nb\n<!--END-->\nClosing\n" << "Intro\n\nClosing";
    QTest::newRow("unfinished section") << "Before <!--FIND--> a <!--REPLACE--> b" << "Before";
    QTest::newRow("stray markers") << " x<!--REPLACE-->y<!--END-->z " << "xyz";
    QTest::newRow("two sections") << "<!--FIND-->a<!--END-->m<!--FIND-->b<!--END-->" << "m";
  }
  void stripPatchMarkup() {
    QFETCH(QString, text);
    QFETCH(QString, stripped);
    QCOMPARE(korvantis::stripPatchMarkup(text), stripped);
  }

  void isProseLine_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("prose");
    QTest::newRow("russian sentence") << "Запустите приложение кнопкой" << true;
    QTest::newRow("code character decides") << "let x = 1" << false;
    QTest::newRow("numbered item") << "1. Install the tools" << true;
    QTest::newRow("number without blank") << "1.5 seconds" << false;
    QTest::newRow("note marker") << "Note: this needs Xcode" << true;
    QTest::newRow("apostrophe") << "Don't forget" << false;
    QTest::newRow("no rule applies") << "make build" << false;
    QTest::newRow("blanks only") << " \t " << false;
    QTest::newRow("keyword") << "print hello" << false;
    QTest::newRow("shebang") << "# !/bin/sh" << false;
    QTest::newRow("emphasis") << "this is **it**" << true;
    QTest::newRow("bullet") << "• point" << true;
    QTest::newRow("cyrillic after keyword check") << "if ты" << false;
    QTest::newRow("dot first") << ". x" << true;
  }
  void isProseLine() {
    QFETCH(QString, line);
    QFETCH(bool, prose);
    QCOMPARE(korvantis::isProseLine(line), prose);
  }

  void splitTrailingProse_data() {
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QStringList>("code");
    QTest::addColumn<QStringList>("prose");
    QTest::newRow("bullet and blank at the end")
        << QStringList{"x = 1", "", "", "- Run it with the button", ""} << QStringList{"x = 1"}
        << QStringList{"- Run it with the button", ""};
    QTest::newRow("all prose") << QStringList{"Пример", "", "Usage here"} << QStringList{}
                               << QStringList{"Пример", "", "Usage here"};
    QTest::newRow("patch body stays whole")
        << QStringList{"<!--FIND-->", "- Run it"} << QStringList{"<!--FIND-->", "- Run it"} << QStringList{};
    QTest::newRow("no prose") << QStringList{"a()", "b()"} << QStringList{"a()", "b()"} << QStringList{};
    QTest::newRow("empty") << QStringList{} << QStringList{} << QStringList{};
  }
  void splitTrailingProse() {
    QFETCH(QStringList, lines);
    QFETCH(QStringList, code);
    QFETCH(QStringList, prose);
    const CodeAndProse split = korvantis::splitTrailingProse(lines);
    QCOMPARE(split.code, code);
    QCOMPARE(split.prose, prose);
  }

  // A block tagged as a diff or a patch is all code, in the live feed and in
  // the Markdown view alike: its changed lines, Russian ones too, read like
  // explanations but stay in the card. Other blocks still give their
  // trailing explanations to the prose.
  void diffBlocksKeepTheirChangedLines_data() {
    QTest::addColumn<QString>("tag");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QStringList>("code");  // what the card holds
    const QStringList diff{"--- a/readme.md", "+++ b/readme.md", "@@ -1,2 +1,2 @@", " Заголовок",
                           "-старый текст", "+новый текст"};
    QTest::newRow("diff") << "diff" << diff << diff;
    QTest::newRow("tag in capitals") << "Diff" << diff << diff;
    QTest::newRow("patch") << "patch" << diff.mid(4) << diff.mid(4);
    QTest::newRow("git diff with a bullet at its end")
        << "git-diff" << diff + QStringList{"- пункт списка"} << diff + QStringList{"- пункт списка"};
    QTest::newRow("other code gives its explanations away")
        << "python" << QStringList{"x = 1", "", "Запустите скрипт"} << QStringList{"x = 1"};
  }
  void diffBlocksKeepTheirChangedLines() {
    QFETCH(QString, tag);
    QFETCH(QStringList, lines);
    QFETCH(QStringList, code);
    const QString text = QStringLiteral("Вот изменения:\n```") + tag + QLatin1Char('\n') +
                         lines.join(QLatin1Char('\n')) + QStringLiteral("\n```\nГотово");
    QStringList cards;
    for (const LiveOutputSegment& s : LiveOutputSegments::parse(text))
      if (s.kind == LiveOutputSegment::Kind::code) cards << s.body;
    QCOMPARE(cards, QStringList{code.join(QLatin1Char('\n'))});
    QStringList blocks;
    for (const MarkdownBlock& b : parseMarkdownBlocks(text))
      if (b.kind == MarkdownBlock::Kind::codeBlock) blocks << b.code;
    QCOMPARE(blocks, QStringList{code.join(QLatin1Char('\n'))});
  }

  // The tail a live view lays out of a streaming output: whole lines from a
  // start outside code, at least `keep` characters but no more lines of
  // prose than the view's rows when they are given, its start held while the
  // output grows (each new text only lengthens it) and moved on once it
  // holds more than twice as much.
  void liveOutputTail_data() {
    QTest::addColumn<QString>("before");  // the output the tail was taken of first
    QTest::addColumn<QString>("after");   // the output now
    QTest::addColumn<QString>("tail");    // the tail of `after`
    QTest::addColumn<int>("rows");       // the lines of prose it keeps at most (0: no limit)
    const QString line = QStringLiteral("abcdefghi\n");  // 10 characters
    QTest::newRow("short output whole") << QString() << QStringLiteral("ab\ncd") << QStringLiteral("ab\ncd") << 0;
    QTest::newRow("from a line start") << QString() << line.repeated(5) + QStringLiteral("xy")
                                       << line.repeated(3) + QStringLiteral("xy") << 0;
    QTest::newRow("start held while it grows")
        << line.repeated(5) << line.repeated(5) + QStringLiteral("new\n") << line.repeated(3) + QStringLiteral("new\n") << 0;
    QTest::newRow("start held as the front is cut")
        << line.repeated(5) << line.repeated(4) + QStringLiteral("new\n") << line.repeated(3) + QStringLiteral("new\n") << 0;
    QTest::newRow("moved on past twice its length")
        << line.repeated(5) << line.repeated(10) << line.repeated(3) << 0;
    QTest::newRow("other output") << line.repeated(5) << QStringLiteral("xyz\n").repeated(20)
                                  << QStringLiteral("xyz\n").repeated(7) << 0;
    QTest::newRow("not inside code")
        << QString() << QStringLiteral("intro\n```cpp\n") + line.repeated(3) + QStringLiteral("```\ntail\n")
        << QStringLiteral("```cpp\n") + line.repeated(3) + QStringLiteral("```\ntail\n") << 0;
    QTest::newRow("after closed code")
        << QString() << QStringLiteral("```\nx\n```\n") + line.repeated(5)
        << line.repeated(3) << 0;
    // Given the view's rows: the lines of prose past them are left out;
    // blank lines and code do not count as rows.
    const QString row = QStringLiteral("ab\n");
    QTest::newRow("cut to its rows") << QString() << row.repeated(12) << row.repeated(3) << 3;
    QTest::newRow("blank lines and code are no rows")
        << QString() << row.repeated(6) + QStringLiteral("```\nx\ny\n```\n\ncd\n")
        << row.repeated(2) + QStringLiteral("```\nx\ny\n```\n\ncd\n") << 3;
    QTest::newRow("start held up to twice its rows")
        << row.repeated(3) << row.repeated(3) + QStringLiteral("cd\n").repeated(2)
        << row.repeated(3) + QStringLiteral("cd\n").repeated(2) << 3;
    QTest::newRow("moved on past twice its rows")
        << row.repeated(3) << row.repeated(3) + QStringLiteral("cd\n").repeated(4) << QStringLiteral("cd\n").repeated(3)
        << 3;
    // What came since repeats the tail shown: the tail stays where it was,
    // and its closing fence is not read as an opening one.
    const QString listing = QStringLiteral("```\nls -la\n```\nThe listing shows two files.");
    QTest::newRow("repeated fence") << QStringLiteral("```") << listing << listing << 0;
    // Cut at its front, then grown by a block and a repetition of the tail
    // (a row and a block): the tail keeps its place, before the block.
    const QString shown = QStringLiteral("T\n```\nx\n```\n");
    const QString grown = shown + QStringLiteral("```\nc\n```\n") + shown;
    QTest::newRow("repetition after a front cut")
        << QStringLiteral("p0\np1\n") + shown << QStringLiteral("p1\n") + grown << grown << 1;
  }

  void liveOutputTail() {
    QFETCH(QString, before);
    QFETCH(QString, after);
    QFETCH(QString, tail);
    QFETCH(int, rows);
    LiveOutputTail window(25);
    window.setKeepRows(rows);
    if (!before.isEmpty()) window.tailOf(before);
    QCOMPARE(window.tailOf(after), tail);
  }

  // The tail of a growing output, cut at every place: it is the end of the
  // text, from a line where a reader of the whole text is outside code (so
  // that its code and its prose read as in the whole), and its start stays
  // where it was until the tail would hold more than twice what it keeps.
  // Outputs that repeat their fences, lines and blocks.
  void liveOutputTailReadsAsTheWhole_data() {
    QTest::addColumn<QString>("output");
    QTest::addColumn<int>("keep");
    const QString block = QStringLiteral("```sh\nls -la\n```\n");
    QTest::newRow("a block twice") << QStringLiteral("Intro\n") + block + QStringLiteral("Then:\n") + block + QStringLiteral("Done.\n") << 12;
    QTest::newRow("bare fences") << QStringLiteral("```\n```\n```\nx\n```\n```\ny\n").repeated(3) << 9;
    QTest::newRow("fences and a repeated line")
        << QStringLiteral("a\n```\na\n```\na\n```js\na\n```\na\n").repeated(2) << 6;
    // Generated: lines drawn from a few, fences among them.
    QRandomGenerator random(82);
    const QStringList lines{QStringLiteral("```"), QStringLiteral("```py"), QStringLiteral("  ```"),
                            QStringLiteral("x"), QStringLiteral("text line"), QString(), QStringLiteral("``")};
    for (int i = 0; i < 6; ++i) {
      QString output;
      for (int n = 0; n < 40; ++n) output += lines.at(random.bounded(int(lines.size()))) + QLatin1Char('\n');
      QTest::addRow("generated %d", i) << output << 8 + 6 * i;
    }
  }
  void liveOutputTailReadsAsTheWhole() {
    QFETCH(QString, output);
    QFETCH(int, keep);
    // Whether a reader of the whole is outside code at the start of the
    // line at `at`.
    const auto outsideCode = [&](qsizetype at) {
      bool inCode = false;
      for (qsizetype from = 0; from < at;) {
        const qsizetype end = output.indexOf(QLatin1Char('\n'), from);
        if (isFenceLine(QStringView(output).mid(from, end - from))) inCode = !inCode;
        from = end + 1;
      }
      return !inCode;
    };
    for (int step : {1, 2, 5}) {
      LiveOutputTail window(keep);
      qsizetype start = -1;  // of the tail before, in the output
      for (qsizetype end = 1; end <= output.size(); end += step) {
        const QString text = output.left(end);
        const QString tail = window.tailOf(text);
        const QString where = QStringLiteral("step %1, cut at %2").arg(step).arg(end);
        QVERIFY2(text.endsWith(tail), qPrintable(where));
        const qsizetype at = text.size() - tail.size();
        QVERIFY2(at == 0 || (output.at(at - 1) == QLatin1Char('\n') && outsideCode(at)), qPrintable(where));
        if (start >= 0 && at != start)
          QVERIFY2(text.size() - start > 2 * keep, qPrintable(where + QStringLiteral(": moved from %1 to %2").arg(start).arg(at)));
        start = at;
      }
    }
  }

  // The opening line of the block that the live output begins inside, once
  // its front is cut away within the block, reads as a fence line with its
  // language tag however wide its indentation: the rest reads as code.
  void openFenceOfAnyIndentation_data() {
    QTest::addColumn<int>("indent");
    for (int indent : {0, 3, 253, 254, 300, 5000}) QTest::addRow("%d blanks", indent) << indent;
  }
  void openFenceOfAnyIndentation() {
    QFETCH(int, indent);
    const QString opening = QString(indent, QLatin1Char(' ')) + QStringLiteral("```python");
    const QString rest = QStringLiteral("print(1)\nprint(2)\n```\nThe end.");
    const QString output = QStringLiteral("Intro\n") + opening + QStringLiteral("\nimport os\n") + rest;
    const qsizetype head = output.indexOf(rest);
    // Fed in pieces of every size from one to the whole.
    for (qsizetype piece : {qsizetype(1), qsizetype(7), qsizetype(100), output.size()}) {
      LiveOutputFences fences;
      for (qsizetype at = 0; at < output.size(); at += piece) fences.append(QStringView(output).mid(at, piece));
      const QString openFence = fences.openFenceAt(head, QStringView(output).mid(head), false);
      QVERIFY(isFenceLine(openFence));
      QCOMPARE(fenceTag(openFence), QStringLiteral("python"));
      // Indented or not, as the line was.
      QCOMPARE(openFence.startsWith(QLatin1Char(' ')), indent > 0);
      const QList<LiveOutputSegment> segments = LiveOutputSegments::parse(withOpenFence(rest, openFence));
      QCOMPARE(segments.size(), 2);
      QCOMPARE(segments.at(0).kind, LiveOutputSegment::Kind::code);
      QCOMPARE(segments.at(0).lang, QStringLiteral("python"));
      QCOMPARE(segments.at(0).body, QStringLiteral("print(1)\nprint(2)"));
      QCOMPARE(segments.at(1).text, QStringLiteral("The end."));
    }
  }

  // A view grown taller cuts its next tail afresh, as long as it shows now;
  // one grown shorter keeps its start while the tail fits twice its rows.
  void liveOutputTailFollowsTheViewsRows() {
    const QString row = QStringLiteral("ab\n");
    LiveOutputTail window(25);
    window.setKeepRows(2);
    QCOMPARE(window.tailOf(row.repeated(6)), row.repeated(2));
    window.setKeepRows(4);
    QCOMPARE(window.tailOf(row.repeated(6) + QStringLiteral("cd\n")), row.repeated(3) + QStringLiteral("cd\n"));
    window.setKeepRows(3);
    QCOMPARE(window.tailOf(row.repeated(6) + QStringLiteral("cd\n").repeated(2)),
             row.repeated(3) + QStringLiteral("cd\n").repeated(2));
  }
};

QTEST_GUILESS_MAIN(LiveOutputStateTest)
#include "tst_live_output_state.moc"
