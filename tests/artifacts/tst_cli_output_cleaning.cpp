// The cleaning of command-line output that arrives in chunks: where the
// chunks were cut does not change what comes out. A finished output keeps
// the last drawing of each line a terminal drew again.
#include "artifacts/cli_output_cleaning.h"

#include <QTest>

using namespace korvantis;

namespace {

const QString esc(QChar(0x1b));

// What the stream hands on for the chunks, joined, with its end.
QString fed(const QStringList& chunks) {
  CliOutputStream stream;
  QString out;
  for (const QString& chunk : chunks) out += stream.feed(chunk);
  return out + stream.finish();
}

// The text cut at the given positions (UTF-16 units).
QStringList cutAt(const QString& text, const QList<int>& positions) {
  QStringList chunks;
  int from = 0;
  for (int at : positions) {
    chunks.append(text.mid(from, at - from));
    from = at;
  }
  chunks.append(text.mid(from));
  return chunks;
}

}  // namespace

class CliOutputCleaningTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  // A chunk that ends between the two halves of a character: the escape
  // sequences on either side of the cut still go.
  void chunksCutInsideACharacter_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("cleaned");
    QTest::newRow("escape before the cut")
        << esc + "[31mred" + esc + "[0m 😀 after\n" << QStringLiteral("red 😀 after\n");
    QTest::newRow("escape after the cut")
        << QStringLiteral("😀") + esc + "[1mbold" + esc + "[0m\n" << QStringLiteral("😀bold\n");
    QTest::newRow("escapes on both sides")
        << esc + "[32mПривет " + QStringLiteral("😀") + esc + "[0m мир\n" << QStringLiteral("Привет 😀 мир\n");
    QTest::newRow("an escape right before the character")
        << QStringLiteral("a") + esc + "[1;3" + "4m𝟏 b" + esc + "[0m" << QStringLiteral("a𝟏 b");
    QTest::newRow("a line that may still be a counter")
        << esc + "[2K𝟏𝟐 " + esc + "[0m\nnext 👍🏽" + esc + "[0m\n" << QStringLiteral("next 👍🏽\n");
  }
  void chunksCutInsideACharacter() {
    QFETCH(QString, text);
    QFETCH(QString, cleaned);
    QCOMPARE(fed({text}), cleaned);
    QCOMPARE(cleanCliOutput(text), cleaned);
    // Cut inside every character outside the first plane, one at a time and all at once.
    QList<int> inside;
    for (int i = 1; i < text.size(); ++i)
      if (text.at(i).isLowSurrogate()) inside.append(i);
    QVERIFY(!inside.isEmpty());
    for (int at : inside) QCOMPARE(fed(cutAt(text, {at})), cleaned);
    QCOMPARE(fed(cutAt(text, inside)), cleaned);
  }

  // Cleaning leaves the inside of a fenced code block as the agent wrote
  // it: its blank lines, lines that would be noise in prose, its line
  // breaks. Only the terminal's own goes there too: escape sequences, and
  // carriage returns (a CR LF is a line feed). Fences are told as the reply
  // views tell them: three backticks after any white space, closed by the
  // next such line. Streamed in chunks cut anywhere, the text comes out the
  // same.
  void fencedCodeStaysAsWritten_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("cleaned");
    const QString code = QStringLiteral("def a():\n    pass\n\n\ndef b():\n\n\n\n    return 1\n");
    QTest::newRow("blank lines: code keeps them, prose has runs of two")
        << QStringLiteral("Intro\n\n\n\nText\n```python\n") + code + QStringLiteral("```\n\n\n\nAfter\n")
        << QStringLiteral("Intro\n\nText\n```python\n") + code + QStringLiteral("```\n\nAfter\n");
    QTest::newRow("blank lines right inside the fences")
        << QStringLiteral("```\n\n\n\nx\n\n\n\n```") << QStringLiteral("```\n\n\n\nx\n\n\n\n```");
    QTest::newRow("noise in code is code")
        << QStringLiteral("```text\n42\n**bold**\nthinking\n  \n```\n42\nthinking\n**bold**\ndone")
        << QStringLiteral("```text\n42\n**bold**\nthinking\n  \n```\ndone");
    QTest::newRow("line breaks in code stay the characters they are")
        << QStringLiteral("```\na\fb\u2028c\vd\n```\nx\u2028y\fz")
        << QStringLiteral("```\na\fb\u2028c\vd\n```\nx\ny\nz");
    QTest::newRow("escape sequences go in code too")
        << esc + QStringLiteral("[1m```python") + esc + QStringLiteral("[0m\n") + esc +
               QStringLiteral("[32mprint(1)") + esc + QStringLiteral("[0m\n\n\n\nprint(2)\n```")
        << QStringLiteral("```python\nprint(1)\n\n\n\nprint(2)\n```");
    QTest::newRow("CR LF ends a line as LF does")
        << QStringLiteral("Run:\r\n\r\n\r\n\r\n```py\r\na = 1\r\n\r\n\r\nb = 2\r\n```\r\nok\r")
        << QStringLiteral("Run:\n\n```py\na = 1\n\n\nb = 2\n```\nok\n");
    QTest::newRow("a lone CR is a line break")
        << QStringLiteral("```\n10%\r20%\r\r\rdone\n```") << QStringLiteral("```\n10%\n20%\n\n\ndone\n```");
    QTest::newRow("an indented fence is a fence")
        << QStringLiteral("1. Step\n    ```sh\n    ls\n\n\n\n    pwd\n    ```\n\n\n\n2. Next")
        << QStringLiteral("1. Step\n    ```sh\n    ls\n\n\n\n    pwd\n    ```\n\n2. Next");
    QTest::newRow("any fence line closes the block")
        << QStringLiteral("```py\nx\n```js\n\n\n\ny\n````\n\n\n\nz\n```")
        << QStringLiteral("```py\nx\n```js\n\ny\n````\n\n\n\nz\n```");
    QTest::newRow("a block open at the end keeps its code")
        << QStringLiteral("```py\na\n\n\n\nb\n\n\n") << QStringLiteral("```py\na\n\n\n\nb\n\n\n");
    QTest::newRow("tildes open no block in the views, nor here")
        << QStringLiteral("~~~\na\n\n\n\nb\n~~~") << QStringLiteral("~~~\na\n\nb\n~~~");
    QTest::newRow("a fence after a noise line and in a line cut by other breaks")
        << QStringLiteral("thinking\nA\u2028```\n\n\n\n```\n\n\n\nB")
        << QStringLiteral("A\n```\n\n\n\n```\n\nB");
  }
  void fencedCodeStaysAsWritten() {
    QFETCH(QString, text);
    QFETCH(QString, cleaned);
    QCOMPARE(cleanCliOutput(text), cleaned);
    QCOMPARE(fed({text}), cleaned);
    // Cut at every place, at every two places, and into single code units.
    for (int at = 1; at < text.size(); ++at) {
      QCOMPARE(fed(cutAt(text, {at})), cleaned);
      for (int second = at + 1; second < text.size(); ++second) QCOMPARE(fed(cutAt(text, {at, second})), cleaned);
    }
    QList<int> every;
    for (int at = 1; at < text.size(); ++at) every.append(at);
    QCOMPARE(fed(cutAt(text, every)), cleaned);
  }

  // A reply of prose and code with every kind of console matter in it: the
  // stream gives what the whole cleaning gives wherever the chunks are cut,
  // and holds nothing back at the end.
  void streamedAsWholeAtEverySplit() {
    const QString text =
        esc + QStringLiteral("[1;36mПлан\u00a0готов") + esc + QStringLiteral("[0m 🚀\r\nthinking\r\n") +
        QStringLiteral("Progress 10%\rProgress 55%\r\n\r\n\r\n\r\nНовый файл src/app.py:\n") +
        QStringLiteral("```python\r\nimport os\r\n\r\n\r\ndef f():\n    return \"👨‍👩‍👧\"\n") + esc +
        QStringLiteral("[2K12\n**note**\n\n\n\n   ```\n\n\n\n**Готово**\n42\ncodex\nКонец.\n");
    const QString whole = cleanCliOutput(text);
    QVERIFY2(whole.contains(QStringLiteral("```python\nimport os\n\n\ndef f():\n    return \"👨‍👩‍👧\"\n12\n"
                                           "**note**\n\n\n\n   ```\n\nКонец.\n")),
             qPrintable(whole));
    for (int at = 1; at < text.size(); ++at) {
      CliOutputStream stream;
      QString out = stream.feed(text.left(at));
      out += stream.feed(text.mid(at));
      out += stream.finish();
      QVERIFY(!stream.holdsText());
      QCOMPARE(out, whole);
    }
  }

  void lastDrawings_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    QTest::newRow("no carriage return: as it is") << QStringLiteral("a\n\nb ") << QStringLiteral("a\n\nb ");
    QTest::newRow("line ends with CR LF") << QStringLiteral("a\r\nb\r\r\n") << QStringLiteral("a\nb\n");
    QTest::newRow("redrawn counters") << QStringLiteral("50%\r60%\r70%\nok") << QStringLiteral("70%\nok");
    QTest::newRow("a drawing of blanks and escapes only")
        << QStringLiteral("done 3/3\r") + esc + QStringLiteral("[2K   \r") << QStringLiteral("done 3/3");
    QTest::newRow("colours stay for the cleaning after")
        << esc + QStringLiteral("[33m⠋") + esc + QStringLiteral("[0m 1\r") + esc + QStringLiteral("[33m⠙") + esc +
               QStringLiteral("[0m 2\n")
        << esc + QStringLiteral("[33m⠙") + esc + QStringLiteral("[0m 2\n");
    QTest::newRow("a line of nothing but redraws") << QStringLiteral("a\n\r \r\nb") << QStringLiteral("a\n\nb");
    QTest::newRow("an escape cut short is text") << QStringLiteral("x\r") + esc + QStringLiteral("[3")
                                                 << esc + QStringLiteral("[3");
  }
  void lastDrawings() {
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QCOMPARE(korvantis::lastDrawings(text), shown);
  }
};

QTEST_GUILESS_MAIN(CliOutputCleaningTest)
#include "tst_cli_output_cleaning.moc"
