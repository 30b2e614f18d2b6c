/*
 * Checks the text forms that stored data relies on: UUIDs, UTC dates, seconds counted from 2001,
 * short times, regular expressions and typed reading of JSON. Most conversions are run both ways,
 * so what is written must read back as the same value, and hand-written code is compared with Qt's
 * own result. The tables list the input that must be refused next to the input that must pass. The
 * JSON test builds on the UUID and date rules, as its reader has to turn down the same malformed
 * values.
 */
#include "base/dates.h"
#include "base/ids.h"
#include "base/json.h"
#include "base/regex.h"

#include <QTest>
#include <QTimeZone>
#include <limits>

using namespace korvantis;

class IdsDatesRegexTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void uuidText() {
    const QUuid id = QUuid::fromString(QStringLiteral("{0f8fad5b-d9cb-469f-a165-70867728950e}"));
    // The namespace is spelled out because the test slot of the same name hides the function
    // inside this class.
    QCOMPARE(korvantis::uuidText(id), QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E"));
    // 32 hex digits and 4 dashes.
    QCOMPARE(korvantis::uuidText(newUuid()).size(), 36);
  }

  // The hand-written text and reading of UUIDs against Qt's.
  void uuidTextAndParseMatchQt() {
    for (int i = 0; i < 64; ++i) {
      // The first round takes the null UUID, which must read back as a value holding a null id,
      // not as a failed parse. The other 63 rounds use new ids.
      const QUuid id = i ? newUuid() : QUuid();
      const QString qt = id.toString(QUuid::WithoutBraces);
      QCOMPARE(korvantis::uuidText(id), qt.toUpper());
      QString mixed = qt;
      // Raises each second character, so both cases meet in one text: "0f8fad5b" becomes
      // "0f8fAd5b". Digits and dashes don't change.
      for (qsizetype k = 0; k < mixed.size(); k += 2) mixed[k] = mixed[k].toUpper();
      QCOMPARE(parseUuid(mixed), std::optional(id));
    }
  }

  void uuidParse_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::newRow("upper") << QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E") << true;
    QTest::newRow("lower") << QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e") << true;
    QTest::newRow("braces") << QStringLiteral("{0f8fad5b-d9cb-469f-a165-70867728950e}") << false;
    QTest::newRow("short") << QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950") << false;
    QTest::newRow("garbage") << QStringLiteral("not-a-uuid") << false;
    // Length, digit count and dash count are all right here; only the first dash sits at index 9
    // instead of 8. A check of the totals alone would let it through.
    QTest::newRow("dash misplaced") << QStringLiteral("0f8fad5bd-9cb-469f-a165-70867728950e") << false;
    QTest::newRow("non-hex letter") << QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950g") << false;
    // U+FF10 is a digit to Unicode, so a test such as QChar::isDigit would accept it. Only ASCII
    // hex digits may pass.
    QTest::newRow("full-width digit") << QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950\uff10") << false;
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
    // 12:30 at three hours ahead is 09:30 in UTC. The 999 milliseconds are dropped, not rounded up
    // to the next second.
    const QDateTime when(QDate(2025, 3, 1), QTime(12, 30, 0, 999), QTimeZone(3 * 3600));
    QCOMPARE(isoDateText(when), QStringLiteral("2025-03-01T09:30:00Z"));
    // Written by hand for four-digit years: what Qt's format gives.
    for (const QDateTime& d :
         {QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC), QDateTime(QDate(999, 12, 31), QTime(23, 59, 59), Qt::UTC),
          QDateTime(QDate(1000, 1, 1), QTime(0, 0, 1), Qt::UTC), QDateTime(QDate(2024, 2, 29), QTime(7, 8, 9, 5), Qt::UTC),
          QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59), Qt::UTC), QDateTime(QDate(10000, 1, 1), QTime(1, 0), Qt::UTC),
          QDateTime(QDate(2025, 6, 1), QTime(0, 30), QTimeZone(-9 * 3600)), QDateTime()})
      QCOMPARE(isoDateText(d), d.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + QLatin1Char('Z'));
  }

  void isoRead_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("utc");  // empty: refused
    QTest::newRow("zulu") << QStringLiteral("2025-03-01T09:30:00Z") << QStringLiteral("2025-03-01T09:30:00Z");
    // The offset is subtracted to reach UTC: 12:30 less 3:00 is 09:30, and in the next row 04:30
    // less minus 5:00 is 09:30 again.
    QTest::newRow("offset") << QStringLiteral("2025-03-01T12:30:00+03:00") << QStringLiteral("2025-03-01T09:30:00Z");
    QTest::newRow("negative offset") << QStringLiteral("2025-03-01T04:30:00-05:00") << QStringLiteral("2025-03-01T09:30:00Z");
    QTest::newRow("fraction") << QStringLiteral("2025-03-01T09:30:00.123Z") << QString();
    QTest::newRow("no zone") << QStringLiteral("2025-03-01T09:30:00") << QString();
    QTest::newRow("date only") << QStringLiteral("2025-03-01") << QString();
    QTest::newRow("bad month") << QStringLiteral("2025-13-01T09:30:00Z") << QString();
    // A day the month doesn't have is refused, not carried over into March.
    QTest::newRow("bad day") << QStringLiteral("2025-02-30T09:30:00Z") << QString();
    QTest::newRow("garbage") << QStringLiteral("yesterday") << QString();
    QTest::newRow("trailing") << QStringLiteral("2025-03-01T09:30:00Zx") << QString();
    // Only what can be written back reads: years 1 to 9999 once the zone is applied.
    QTest::newRow("last second") << QStringLiteral("9999-12-31T23:59:59Z") << QStringLiteral("9999-12-31T23:59:59Z");
    QTest::newRow("first second") << QStringLiteral("0001-01-01T00:00:00Z") << QStringLiteral("0001-01-01T00:00:00Z");
    // The written year is in range, but one minute more gives 10000-01-01T00:00:59 in UTC. The
    // next row falls an hour before year 1 in the same way, so the range has to be checked after
    // the offset is applied.
    QTest::newRow("offset past the last year") << QStringLiteral("9999-12-31T23:59:59-00:01") << QString();
    QTest::newRow("offset before the first year") << QStringLiteral("0001-01-01T00:00:00+01:00") << QString();
    QTest::newRow("year zero") << QStringLiteral("0000-06-01T00:00:00Z") << QString();
    QTest::newRow("offset hours past 23") << QStringLiteral("2025-03-01T09:30:00+24:00") << QString();
    QTest::newRow("offset minutes past 59") << QStringLiteral("2025-03-01T09:30:00+01:60") << QString();
    QTest::newRow("leap second") << QStringLiteral("2025-03-01T09:30:60Z") << QString();
    // General number parsing takes "+3" as 3, so each field must be held to digits alone.
    QTest::newRow("sign in a field") << QStringLiteral("2025-+3-01T09:30:00Z") << QString();
    QTest::newRow("lower-case t") << QStringLiteral("2025-03-01t09:30:00Z") << QString();
    // U+0661 is the Arabic-Indic digit one, refused for the same reason as the full-width digit in
    // a UUID.
    QTest::newRow("other digits") << QStringLiteral("2025-03-0\u0661T09:30:00Z") << QString();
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
    // 8825 days and 34200 seconds after the start of 2001, which is 2025-03-01T09:30:00.5Z. Half a
    // second is exact in a double, so the milliseconds can be compared for equality.
    QCOMPARE(fromReferenceSeconds(762514200.5), std::optional(ref.addMSecs(762514200500)));
    // Negative counts are valid and reach back before 2001, here to 23:00 on the last day of 2000.
    QCOMPARE(fromReferenceSeconds(-3600), std::optional(ref.addSecs(-3600)));
  }

  // Values that no stored date can hold are refused rather than cast.
  void referenceSecondsOutOfRange_data() {
    QTest::addColumn<double>("seconds");
    QTest::newRow("infinity") << std::numeric_limits<double>::infinity();
    QTest::newRow("minus infinity") << -std::numeric_limits<double>::infinity();
    // Every ordered comparison with this value is false, so a test for "too small or too large"
    // alone would let it pass.
    QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN();
    QTest::newRow("beyond a 64-bit count") << 1e300;
    // About 8239 years, which lands past the year 10000. The row below goes back some 2003 years,
    // while year 1 starts only 2000 years before the reference date.
    QTest::newRow("after the year 9999") << 260'000'000'000.0;
    QTest::newRow("before the year 1") << -63'200'000'000.0;
  }
  void referenceSecondsOutOfRange() {
    QFETCH(double, seconds);
    QVERIFY(!fromReferenceSeconds(seconds));
  }

  // The short time style shows hours and minutes in the locale's way, never
  // seconds, whatever the locale's own short format holds.
  void shortTimeText_data() {
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QString>("shown");
    QTest::newRow("C") << QLocale::c() << QStringLiteral("17:37");
    QTest::newRow("English (US)") << QLocale(QLocale::English, QLocale::UnitedStates) << QStringLiteral("5:37\u202FPM");
    QTest::newRow("Russian") << QLocale(QLocale::Russian, QLocale::Russia) << QStringLiteral("17:37");
    QTest::newRow("Finnish") << QLocale(QLocale::Finnish, QLocale::Finland) << QStringLiteral("17.37");
  }
  void shortTimeText() {
    QFETCH(QLocale, locale);
    QFETCH(QString, shown);
    QString text = korvantis::shortTimeText(QTime(17, 37, 16), locale);
    text.replace(QLatin1Char(' '), QChar(0x202F));  // the space before AM/PM differs between CLDR versions
    QCOMPARE(text, shown);
    // Seconds are cut off, not rounded: 59 of them still show 09:05. The hour keeps its leading
    // zero.
    QCOMPARE(korvantis::shortTimeText(QTime(9, 5, 59), QLocale::c()), QStringLiteral("09:05"));
  }

  void regexIsUnicodeAware() {
    const QRegularExpression word = makeRegex(QStringLiteral("^\\w+$"));
    QVERIFY(word.patternOptions() & QRegularExpression::UseUnicodePropertiesOption);
    // Without the Unicode option \w matches ASCII letters only, and \b, which is defined through
    // \w, would find no word edges in the Cyrillic text below.
    QVERIFY(word.match(QStringLiteral("Привет")).hasMatch());
    QVERIFY(makeRegex(QStringLiteral("\\bмир\\b")).match(QStringLiteral("Привет, мир!")).hasMatch());
    // The dot must not match a line break, so the option that lets it do so has to stay off.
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
    // Null and missing both read as no value and leave the reader ok, which the check after these
    // reads confirms.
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
    // Each read breaks one rule: a required key is missing, the type is wrong, 2.5 isn't whole,
    // 1e30 doesn't fit an integer, or the text is no valid date, UUID or known name. Optional
    // reads forgive absence, not a wrong type or range.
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
      // A new reader for each case, so that one failure can't count for the next.
      JsonReader j(*obj);
      c.read(j);
      QVERIFY(!j.ok());
    }
    // Valid JSON, but the top level must be an object.
    QVERIFY(!parseJsonObject("[1]"));
    QVERIFY(!parseJsonObject("{broken"));
  }
};

QTEST_GUILESS_MAIN(IdsDatesRegexTest)
#include "tst_ids_dates_regex.moc"
