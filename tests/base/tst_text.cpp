/*
 * Checks counting and cutting of text by grapheme clusters, the characters a reader sees, instead
 * of UTF-16 units. One table gives the expected counts; the other runs each text through the cut
 * from the front, the cut from the back and the shortening with a suffix, so all three must agree
 * on where clusters end.
 */
#include "base/text.h"

#include <QTest>

using namespace korvantis;

class TextTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void counts_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("count");
    QTest::newRow("empty") << QString() << 0;
    QTest::newRow("ascii") << QStringLiteral("abc") << 3;
    QTest::newRow("cyrillic") << QStringLiteral("Привет") << 6;
    // The family is four emoji and three joiners, 11 units that count as one; with the two letters
    // the 13 units make 3.
    QTest::newRow("zwj family") << QStringLiteral("a👨‍👩‍👧‍👦b") << 3;
    // Four regional indicators of two units each, which pair up into two flags.
    QTest::newRow("flags") << QStringLiteral("🇷🇺🇬🇧") << 2;
    QTest::newRow("combining") << QStringLiteral("e\u0301e\u0301") << 2;
    QTest::newRow("crlf") << QStringLiteral("a\r\nb") << 3;
    QTest::newRow("skin tone") << QStringLiteral("👍🏽!") << 2;
  }
  void counts() {
    QFETCH(QString, text);
    QFETCH(int, count);
    QCOMPARE(graphemeCount(text), count);
  }

  void cuts_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("n");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("last");
    QTest::addColumn<QString>("truncated");  // with suffix "…"
    // Asking for more than there is gives the whole text. Here and in the exact case nothing is
    // cut, so no suffix is added.
    QTest::newRow("shorter") << QStringLiteral("ab") << 5 << QStringLiteral("ab")
                             << QStringLiteral("ab") << QStringLiteral("ab");
    QTest::newRow("exact") << QStringLiteral("abc") << 3 << QStringLiteral("abc")
                           << QStringLiteral("abc") << QStringLiteral("abc");
    // The suffix comes on top of n: with nothing kept, it still appears.
    QTest::newRow("zero") << QStringLiteral("abc") << 0 << QString() << QString()
                          << QStringLiteral("…");
    QTest::newRow("zwj kept whole")
        << QStringLiteral("👨‍👩‍👧x👨‍👩‍👧") << 1 << QStringLiteral("👨‍👩‍👧")
        << QStringLiteral("👨‍👩‍👧") << QStringLiteral("👨‍👩‍👧…");
    // Flags pair up from the start of the run, so a cut from the back must find the same pairs and
    // not split one.
    QTest::newRow("flags kept whole") << QStringLiteral("🇷🇺🇬🇧🇫🇷") << 2
                                      << QStringLiteral("🇷🇺🇬🇧") << QStringLiteral("🇬🇧🇫🇷")
                                      << QStringLiteral("🇷🇺🇬🇧…");
    QTest::newRow("combining mark stays") << QStringLiteral("e\u0301a\u0301b") << 2
                                          << QStringLiteral("e\u0301a\u0301")
                                          << QStringLiteral("a\u0301b")
                                          << QStringLiteral("e\u0301a\u0301…");
    QTest::newRow("crlf is one") << QStringLiteral("a\r\nb") << 2 << QStringLiteral("a\r\n")
                                 << QStringLiteral("\r\nb") << QStringLiteral("a\r\n…");
    QTest::newRow("cyrillic") << QStringLiteral("Привет, мир") << 6 << QStringLiteral("Привет")
                              << QStringLiteral("т, мир") << QStringLiteral("Привет…");
    // Long texts, read from the front only as far as needed: clusters many
    // units long, and a skin tone (two units) right where a reading stops.
    const QString family = QStringLiteral("👨‍👩‍👧");
    // A family is 8 units here, so 300 of them take 2400. A reading of only n units, or a few
    // times n, would stop too early.
    QTest::newRow("long clusters at the front") << family.repeated(400) + QStringLiteral("x").repeated(3000) << 300
                                                << family.repeated(300) << QStringLiteral("x").repeated(300)
                                                << family.repeated(300) + QStringLiteral("…");
    const QString wave = QStringLiteral("👋🏽");
    // The 67th cluster is the first wave, at units 66 to 69, with its skin tone at 68 and 69. From
    // the back, 50 waves leave room for 17 letters.
    QTest::newRow("modifier at the edge") << QStringLiteral("a").repeated(66) + wave.repeated(50) << 67
                                          << QStringLiteral("a").repeated(66) + wave
                                          << QStringLiteral("a").repeated(17) + wave.repeated(50)
                                          << QStringLiteral("a").repeated(66) + wave + QStringLiteral("…");
  }
  void cuts() {
    QFETCH(QString, text);
    QFETCH(int, n);
    QFETCH(QString, first);
    QFETCH(QString, last);
    QFETCH(QString, truncated);
    QCOMPARE(firstGraphemes(text, n), first);
    QCOMPARE(lastGraphemes(text, n), last);
    QCOMPARE(truncateGraphemes(text, n, QStringLiteral("…")), truncated);
  }
};

QTEST_GUILESS_MAIN(TextTest)
#include "tst_text.moc"
