#include "base/dates.h"
#include "base/ids.h"
#include "base/json.h"
#include "base/regex.h"

#include <QTest>
#include <QTimeZone>

using namespace korvantis;

class IdsDatesRegexTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void uuidText() {
    const QUuid id = QUuid::fromString(QStringLiteral("{0f8fad5b-d9cb-469f-a165-70867728950e}"));
    QCOMPARE(korvantis::uuidText(id), QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E"));
    QCOMPARE(korvantis::uuidText(newUuid()).size(), 36);
  }

  void uuidParse_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::newRow("upper") << QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E") << true;
    QTest::newRow("lower") << QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e") << true;
    QTest::newRow("braces") << QStringLiteral("{0f8fad5b-d9cb-469f-a165-70867728950e}") << false;
    QTest::newRow("short") << QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950") << false;
    QTest::newRow("garbage") << QStringLiteral("not-a-uuid") << false;
    QTest::newRow("empty") << QString() << false;
  }
  void uuidParse() {
    QFETCH(QString, text);
    QFETCH(bool, valid);
    const auto id = parseUuid(text);
    QCOMPARE(id.has_value(), valid);
    if (valid) QCOMPARE(korvantis::uuidText(*id), text.toUpper());
  }

  void isoWrite() {
    const QDateTime when(QDate(2025, 3, 1), QTime(12, 30, 0, 999), QTimeZone(3 * 3600));
    QCOMPARE(isoDateText(when), QStringLiteral("2025-03-01T09:30:00Z"));
  }

  void isoRead_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("utc");  // empty: refused
    QTest::newRow("zulu") << QStringLiteral("2025-03-01T09:30:00Z") << QStringLiteral("2025-03-01T09:30:00Z");
    QTest::newRow("offset") << QStringLiteral("2025-03-01T12:30:00+03:00") << QStringLiteral("2025-03-01T09:30:00Z");
    QTest::newRow("negative offset") << QStringLiteral("2025-03-01T04:30:00-05:00") << QStringLiteral("2025-03-01T09:30:00Z");
    QTest::newRow("fraction") << QStringLiteral("2025-03-01T09:30:00.123Z") << QString();
    QTest::newRow("no zone") << QStringLiteral("2025-03-01T09:30:00") << QString();
    QTest::newRow("date only") << QStringLiteral("2025-03-01") << QString();
    QTest::newRow("bad month") << QStringLiteral("2025-13-01T09:30:00Z") << QString();
    QTest::newRow("bad day") << QStringLiteral("2025-02-30T09:30:00Z") << QString();
    QTest::newRow("garbage") << QStringLiteral("yesterday") << QString();
    QTest::newRow("trailing") << QStringLiteral("2025-03-01T09:30:00Zx") << QString();
  }
  void isoRead() {
    QFETCH(QString, text);
    QFETCH(QString, utc);
    const auto date = parseIsoDate(text);
    QCOMPARE(date.has_value(), !utc.isEmpty());
    if (date) QCOMPARE(isoDateText(*date), utc);
  }

  void referenceSecondsRoundTrip() {
    const QDateTime ref(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    QCOMPARE(referenceSeconds(ref), 0.0);
    QCOMPARE(referenceSeconds(ref.addSecs(90)), 90.0);
    QCOMPARE(fromReferenceSeconds(762514200.5), ref.addMSecs(762514200500));
    QCOMPARE(fromReferenceSeconds(-3600), ref.addSecs(-3600));
  }

  void regexIsUnicodeAware() {
    const QRegularExpression word = makeRegex(QStringLiteral("^\\w+$"));
    QVERIFY(word.patternOptions() & QRegularExpression::UseUnicodePropertiesOption);
    QVERIFY(word.match(QStringLiteral("Привет")).hasMatch());
    QVERIFY(makeRegex(QStringLiteral("\\bмир\\b")).match(QStringLiteral("Привет, мир!")).hasMatch());
    QVERIFY(!makeRegex(QStringLiteral("a.b")).match(QStringLiteral("a\nb")).hasMatch());
    const auto insensitive = makeRegex(QStringLiteral("ПРИВЕТ"), QRegularExpression::CaseInsensitiveOption);
    QVERIFY(insensitive.match(QStringLiteral("привет")).hasMatch());
  }

  void jsonReaderRules() {
    const auto obj = parseJsonObject(
        R"({"s":"x","n":2,"f":2.5,"b":true,"nul":null,"id":"0f8fad5b-d9cb-469f-a165-70867728950e",
            "d":"2025-03-01T09:30:00Z","df":"2025-03-01T09:30:00.5Z","e":"two","huge":1e30})");
    QVERIFY(obj);
    JsonReader r(*obj);
    QCOMPARE(r.string(QStringLiteral("s")), QStringLiteral("x"));
    QCOMPARE(r.integer(QStringLiteral("n")), 2);
    QCOMPARE(r.optString(QStringLiteral("nul")), std::nullopt);
    QCOMPARE(r.optString(QStringLiteral("missing")), std::nullopt);
    QVERIFY(r.uuid(QStringLiteral("id")).toString().contains(QStringLiteral("0f8fad5b")));
    QCOMPARE(isoDateText(r.isoDate(QStringLiteral("d"))), QStringLiteral("2025-03-01T09:30:00Z"));
    QVERIFY(r.ok());

    const auto parse = [](const QString& t) -> std::optional<int> {
      if (t == QLatin1String("one")) return 1;
      return std::nullopt;
    };
    struct Case { std::function<void(JsonReader&)> read; };
    const QList<Case> failing = {
        {[](JsonReader& j) { j.string(QStringLiteral("missing")); }},
        {[](JsonReader& j) { j.string(QStringLiteral("n")); }},
        {[](JsonReader& j) { j.optString(QStringLiteral("n")); }},
        {[](JsonReader& j) { j.integer(QStringLiteral("f")); }},
        {[](JsonReader& j) { j.integer(QStringLiteral("huge")); }},
        {[](JsonReader& j) { j.optInteger(QStringLiteral("huge")); }},
        {[](JsonReader& j) { j.isoDate(QStringLiteral("df")); }},
        {[](JsonReader& j) { j.uuid(QStringLiteral("s")); }},
        {[&parse](JsonReader& j) { j.enumeration<int>(QStringLiteral("e"), parse); }},
    };
    for (const Case& c : failing) {
      JsonReader j(*obj);
      c.read(j);
      QVERIFY(!j.ok());
    }
    QVERIFY(!parseJsonObject("[1]"));
    QVERIFY(!parseJsonObject("{broken"));
  }
};

QTEST_GUILESS_MAIN(IdsDatesRegexTest)
#include "tst_ids_dates_regex.moc"
