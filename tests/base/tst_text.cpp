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
    QTest::newRow("zwj family") << QStringLiteral("a👨‍👩‍👧‍👦b") << 3;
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
    QTest::newRow("shorter") << QStringLiteral("ab") << 5 << QStringLiteral("ab")
                             << QStringLiteral("ab") << QStringLiteral("ab");
    QTest::newRow("exact") << QStringLiteral("abc") << 3 << QStringLiteral("abc")
                           << QStringLiteral("abc") << QStringLiteral("abc");
    QTest::newRow("zero") << QStringLiteral("abc") << 0 << QString() << QString()
                          << QStringLiteral("…");
    QTest::newRow("zwj kept whole")
        << QStringLiteral("👨‍👩‍👧x👨‍👩‍👧") << 1 << QStringLiteral("👨‍👩‍👧")
        << QStringLiteral("👨‍👩‍👧") << QStringLiteral("👨‍👩‍👧…");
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
