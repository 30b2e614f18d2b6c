#include "artifacts/stream_text_buffer.h"
#include "artifacts/text_lines.h"
#include "base/text.h"

#include <QTest>

using namespace korvantis;

// The quick paths must agree with the full cluster rules.
class TextLinesTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void clusters_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("ascii") << QStringLiteral("plain text\twith tab\n");
    QTest::newRow("cr lf is one") << QStringLiteral("a\r\nb\rc");
    QTest::newRow("cyrillic") << QStringLiteral("Привет, мир ёЁ");
    QTest::newRow("cyrillic combining mark") << QStringLiteral("а\u0483б");
    QTest::newRow("latin combining accent") << QStringLiteral("e\u0301e");
    QTest::newRow("joined emoji and skin tone") << QStringLiteral("x👨‍👩‍👧👍🏽y");
    QTest::newRow("flags") << QStringLiteral("🇷🇺🇬🇧");
    QTest::newRow("hangul") << QStringLiteral("한국어");
  }
  void clusters() {
    QFETCH(QString, text);
    QCOMPARE(clusterCount(text), graphemeCount(text));
    for (int n = 0; n <= graphemeCount(text) + 1; ++n)
      QCOMPARE(text.left(graphemeSpanEnd(text, 0, n)), firstGraphemes(text, n));
    for (qsizetype cut = 1; cut < text.size(); ++cut) {
      const QString before = text.left(cut), after = text.mid(cut);
      QCOMPARE(graphemeCount(before) + graphemeCount(after) + joinClusterDelta(before, after),
               graphemeCount(text));
    }
  }

  // Whatever the chunks, the buffer hands out whole clusters and counts them.
  void bufferTakesWholeClusters() {
    const QString text = QStringLiteral("Ёж 👨‍👩‍👧 e\u0301 🇷🇺 a\r\nb ok");
    for (qsizetype cut = 1; cut < text.size(); ++cut) {
      StreamTextBuffer buffer;
      buffer.append(text.left(cut));
      buffer.append(text.mid(cut));
      QCOMPARE(buffer.graphemeCount(), graphemeCount(text));
      QString out;
      while (!buffer.isEmpty()) {
        const QString piece = buffer.takeFront(2);
        QVERIFY(graphemeCount(piece) <= 2);
        out += piece;
      }
      QCOMPARE(out, text);
      QCOMPARE(buffer.graphemeCount(), 0);
    }
  }
};

QTEST_GUILESS_MAIN(TextLinesTest)
#include "tst_text_lines.moc"
