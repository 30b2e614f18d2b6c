#include "artifacts/stream_text_buffer.h"
#include "artifacts/text_lines.h"
#include "base/text.h"

#include <QRandomGenerator>
#include <QTest>
#include <QTextBoundaryFinder>
#include <vector>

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
    QTest::newRow("symbols with selectors and joiners")
        << QStringLiteral("☺\uFE0F ❤\uFE0F\u200D🔥 ▶ — “q” ⚧\u20DD 漢字");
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

  // Long texts that mix simple letters with every kind of joining unit,
  // including runs of joining units longer than the quick paths look ahead:
  // counts, spans and the last clusters agree with the rules applied to the
  // whole text. (The rules as implemented look back across some simple
  // units, after emoji or in Indic text, and Indic letters change the
  // clusters of the signs before them; so spans are compared from letters
  // that follow a simple unit, where the text may be cut without changing
  // its clusters, and from the start of text without Indic letters.)
  void clustersOfMixedText_data() {
    QTest::addColumn<int>("seed");
    QTest::addColumn<int>("simpleShare");  // percent of atoms that are one simple unit
    QTest::addColumn<bool>("indic");
    QTest::newRow("mostly simple") << 1 << 85 << false;
    QTest::newRow("simple with short joining runs") << 8 << 70 << false;
    QTest::newRow("half and half") << 2 << 50 << false;
    QTest::newRow("mostly joining") << 3 << 10 << false;
    QTest::newRow("no simple units") << 4 << 0 << false;
    QTest::newRow("window ends inside a surrogate pair") << 130 << 10 << false;
    QTest::newRow("mostly simple, indic") << 5 << 85 << true;
    QTest::newRow("half and half, indic") << 6 << 50 << true;
    QTest::newRow("no simple units, indic") << 7 << 0 << true;
  }
  void clustersOfMixedText() {
    QFETCH(int, seed);
    QFETCH(int, simpleShare);
    QFETCH(bool, indic);
    const QStringList simple = {QStringLiteral("a"),      QStringLiteral(" "),  QStringLiteral("Ж"),
                                QStringLiteral("\n"),     QStringLiteral("▶"),  QStringLiteral("❤"),
                                QStringLiteral("漢"),     QStringLiteral("\t"), QStringLiteral("1"),
                                QStringLiteral("\u00A0"), QStringLiteral("◌")};
    QStringList joining = {QStringLiteral("\u0301"),
                           QStringLiteral("\u200D"),
                           QStringLiteral("\u200C"),
                           QStringLiteral("\uFE0F"),
                           QStringLiteral("👨"),
                           QStringLiteral("👩‍💻"),
                           QStringLiteral("🏽"),
                           QStringLiteral("🇷"),
                           QStringLiteral("🇺"),
                           QStringLiteral("\r"),
                           QStringLiteral("\r\n"),
                           QStringLiteral("\u1100"),
                           QStringLiteral("\u1161"),
                           QStringLiteral("\u11A8"),
                           QStringLiteral("\u0600"),
                           QStringLiteral("\x1b"),
                           QStringLiteral("\u2028"),
                           QStringLiteral("한"),
                           QStringLiteral("🤝"),
                           QStringLiteral("🜁"),
                           QStringLiteral("👨‍👩‍👧"),
                           QStringLiteral("🧑🏽‍💻")};
    if (indic)
      joining << QStringLiteral("क") << QStringLiteral("\u094D") << QStringLiteral("ष")
              << QStringLiteral("ि");
    QRandomGenerator random(seed);
    QString text;
    while (text.size() < 3000)
      text += random.bounded(100) < simpleShare ? simple.at(random.bounded(simple.size()))
                                                : joining.at(random.bounded(joining.size()));

    std::vector<qsizetype> bounds{0};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    for (qsizetype b; (b = finder.toNextBoundary()) >= 0;) bounds.push_back(b);
    const int clusters = int(bounds.size()) - 1;
    QCOMPARE(clusterCount(text), clusters);
    for (int n : {1, 3, 400, clusters, clusters + 1})
      QCOMPARE(lastGraphemes(text, n), text.mid(bounds[std::max(0, clusters - n)]));
    for (size_t k = 0; k + 1 < bounds.size(); ++k) {
      const qsizetype at = bounds[k];
      const QChar c = text.at(at);
      const bool cut = at > 0 &&
                       (c == QLatin1Char('a') || c == QChar(0x416) || c == QChar(0x6F22)) &&
                       simple.contains(text.at(at - 1));
      if (!cut && (at > 0 || indic)) continue;
      for (int n : {1, 2, 5, 80, 400}) {
        const qsizetype expected = k + n < bounds.size() ? bounds[k + n] : text.size();
        QCOMPARE(graphemeSpanEnd(text, at, n), expected);
      }
      if (k % 7 == 0) QCOMPARE(clusterCount(QStringView(text).mid(at)), clusters - int(k));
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
