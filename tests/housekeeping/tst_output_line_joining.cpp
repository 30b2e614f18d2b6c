/*
 * Feeds wrapped text to rejoinWrappedLines and summarizeAgentOutput and pins down which line
 * breaks go and which stay. Qt Test runs a test slot once per row of the slot with the same name
 * plus _data, and QFETCH reads that row's columns. The first pair of slots compares with fixed
 * texts, the second joins twice and compares the two results, and the last test checks that a long
 * input loses nothing but breaks and blanks.
 */
#include "housekeeping/output_line_joining.h"

#include <QTest>

using namespace korvantis;

class OutputLineJoiningTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void rejoin_data() {
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");
    auto row = [](const char* name, const char* in, const char* out) {
      QTest::newRow(name) << QString::fromUtf8(in) << QString::fromUtf8(out);
    };
    row("empty", "", "");
    row("single line keeps its blanks", "  hello  ", "  hello  ");
    // A letter followed by a lower-case letter is joined with nothing between, as the break may
    // lie inside a word. A capital after the break, or a colon, comma or closing bracket before
    // it, puts one blank there instead.
    row("break inside a word", "hel\nlo world", "hello world");
    row("break inside a Cyrillic word", "приве\nт мир", "привет мир");
    row("capital starts a new word", "word\nUpper", "word Upper");
    row("Cyrillic capital", "слово\nМосква", "слово Москва");
    row("digit joins directly", "word\n2 apples", "word2 apples");
    row("colon joins with a blank", "list:\nnext", "list: next");
    row("comma", "a,\nb", "a, b");
    row("closing bracket", "(x)\ny", "(x) y");
    row("full stop ends the line", "End.\nnext", "End.\nnext");
    row("exclamation", "Wow!\nnext", "Wow!\nnext");
    row("question", "Why?\nnext", "Why?\nnext");
    row("trailing blank gives two blanks", "ends with blank \nnext", "ends with blank  next");
    row("joined line loses its blanks", "Hello,\n   world  ", "Hello, world");
    row("heading receives text", "# Title\nText", "# Title Text");
    row("heading ending in a letter, lower-case text", "# Title\ntext", "# Titletext");
    row("heading, empty line, text", "# Title\n\ntext", "# Title\n\ntext");
    row("list item receives its continuation", "- item:\ncontinued", "- item: continued");
    row("two list items", "- a\n- b", "- a\n- b");
    row("other markers", "> q\n* x\n+ y\n| a |", "> q\n* x\n+ y\n| a |");
    row("dash without blank is text", "word\n-dash", "word-dash");
    // Digits, a dot and a blank open a numbered item, which keeps its own line. Below, "3.5 units"
    // has no blank after the dot and "1." ends with it, so both are joined as text, while ". next"
    // counts even without a digit.
    row("numbered items", "1. one\n2. two", "1. one\n2. two");
    row("decimal number is text", "total\n3.5 units", "total3.5 units");
    row("dot and blank alone is structural", "word\n. next", "word\n. next");
    row("number and dot at the end is text", "a\n1.", "a1.");
    row("other numerals", "word\n٣. item", "word\n٣. item");
    row("fenced lines untouched", "```swift\nlet  a = 1\nb\n  indented;\n```", "```swift\nlet  a = 1\nb\n  indented;\n```");
    row("closing fence stands alone", "```\nx\n```", "```\nx\n```");
    row("closing fence after a brace", "```\nfunc f() {\n}\n```", "```\nfunc f() {\n}\n```");
    row("text after a closing fence", "```\ncode.\n```\nafter", "```\ncode.\n```\nafter");
    row("wrapped text after a block still joins", "```\nx\n```\nsome wrap\nped text", "```\nx\n```\nsome wrapped text");
    row("empty fenced block", "```\n  ```\ntext", "```\n  ```\ntext");
    // Only the line feed counts as a break. The carriage return left after "one" is no letter, so
    // a blank follows it; the one after "two" survives trimming, and the last line feed stays
    // because only an empty line comes after it.
    row("windows line ends", "one\r\ntwo\r\n", "one\r two\r\n");
    row("line starting with a carriage return", "word:\n\rnext", "word:\n\rnext");
    row("empty line stops joining", "para one\n\nnext", "para one\n\nnext");
    row("line of blanks stops joining", "a\n \nb", "a\n \nb");
    row("tab is a blank", "a:\n\tb\t", "a: b");
    row("diff outside a fence stays as it is",
        "Change:\n--- a/app.py\n+++ b/app.py\n@@ -1,2 +1,2 @@\n def f():\n-    return 1\n+    return 2\n\\ No newline at end of file",
        "Change:\n--- a/app.py\n+++ b/app.py\n@@ -1,2 +1,2 @@\n def f():\n-    return 1\n+    return 2\n\\ No newline at end of file");
    // The lines -a and +b have no blank after the sign, so they are not list items and would be
    // joined outside a hunk, as the row with "-dash" is. The second file's head must be recognised
    // straight after the first hunk.
    row("git diff head and two files",
        "diff --git a/x b/x\nindex 1..2\n--- a/x\n+++ b/x\n@@ -1 +1 @@\n-a\n+b\n--- a/y\n+++ b/y\n@@ -3 +3 @@\n-c\n+d",
        "diff --git a/x b/x\nindex 1..2\n--- a/x\n+++ b/x\n@@ -1 +1 @@\n-a\n+b\n--- a/y\n+++ b/y\n@@ -3 +3 @@\n-c\n+d");
    row("text after a hunk is not glued to it, then joins again",
        "@@ -1 +1 @@\n-a\n+b\nthen some wrap\nped text", "@@ -1 +1 @@\n-a\n+b\nthen some wrapped text");
    row("plus without a hunk is text", "word\n+3 more", "word+3 more");
    row("long paragraph", "this is a long\nline that was\nwrapped by the\nterminal", "this is a longline that waswrapped by theterminal");
  }
  // Both functions must give the same text for each row. QCOMPARE leaves the function on a
  // failure, so the second comparison runs only when the first has passed.
  void rejoin() {
    QFETCH(QString, input);
    QFETCH(QString, expected);
    QCOMPARE(rejoinWrappedLines(input), expected);
    QCOMPARE(summarizeAgentOutput(input), expected);
  }

  // A joined text is joined already: a card made from a reply's text
  // (joined when the run ended) shows what one made from the output shows.
  void joiningTwiceIsJoiningOnce_data() {
    // There is no expected column, as the first result is the yardstick for the second. Lines of
    // blanks matter here: if the first pass emptied or dropped one, the second would meet
    // different neighbours.
    QTest::addColumn<QString>("input");
    auto row = [](const char* name, const char* in) { QTest::newRow(name) << QString::fromUtf8(in); };
    row("line of blanks between words", "a\n \nb");
    row("line of a tab", "a\n\t\nb");
    row("line of no-break spaces", "слово\n\u00a0\u00a0\nдальше");
    row("lines of blanks in a row", "a\n \n  \nb\nc");
    row("line of blanks first", " \nfirst\nline");
    row("blanks after a sentence", "End.\n \nnext\nline");
    row("blanks after a list item", "- item\n \ncontinued\nhere");
    row("blanks after a heading", "# Title\n \ntext");
    row("blanks after a block", "```\nx\n```\n \nafter\nit");
    row("blanks then a capital", "one,\n   \nTwo");
    row("blanks then a digit", "word\n \n2 apples");
    row("blanks then a break", "word:\n \n\rnext");
    row("blanks after a hunk", "@@ -1 +1 @@\n-a\n \nthen\nmore");
    row("wrapped prose", "this is a long\nline that was\nwrapped by the\nterminal, and\n  More of it.\n\nnext");
    row("windows line ends", "one\r\n \r\ntwo\r\n");
  }
  void joiningTwiceIsJoiningOnce() {
    QFETCH(QString, input);
    const QString once = rejoinWrappedLines(input);
    QCOMPARE(rejoinWrappedLines(once), once);
  }

  void textIsNeverShortenedBeyondJoins() {
    QString input;
    for (int i = 0; i < 2000; ++i) input += QStringLiteral("word%1 wrapped\nhere, ").arg(i);
    const QString out = rejoinWrappedLines(input);
    // Blanks are taken out of both sides, since a join may add or drop them. Line feeds are
    // removed from the input only, so a single one of the 2000 breaks left in the output fails the
    // test.
    QString squeezed = input;
    squeezed.remove(QLatin1Char('\n'));
    QCOMPARE(QString(out).remove(QLatin1Char(' ')), squeezed.remove(QLatin1Char(' ')));
  }
};

QTEST_GUILESS_MAIN(OutputLineJoiningTest)
#include "tst_output_line_joining.moc"
