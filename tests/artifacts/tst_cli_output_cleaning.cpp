// The cleaning of command-line output that arrives in chunks: where the
// chunks were cut does not change what comes out.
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
};

QTEST_GUILESS_MAIN(CliOutputCleaningTest)
#include "tst_cli_output_cleaning.moc"
