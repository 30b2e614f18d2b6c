// The compact JSON writer and reader against Qt's whole-document classes: the
// same text out, the same values in, for every tricky value the session file
// can hold.
#include "base/json.h"
#include "base/json_text.h"
#include "model/session_snapshot.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>
#include <limits>

using namespace korvantis;

namespace {

QByteArray qtText(const QJsonObject& object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); }

// Strings a record can hold, written with the escapes, the non-ASCII text and
// the broken surrogates that the writer must treat as Qt does.
QList<std::pair<const char*, QString>> trickyStrings() {
  return {
      {"empty", QString()},
      {"ascii", QStringLiteral("plain text, long enough for the eight-byte steps")},
      {"quotes and backslashes", QStringLiteral("\"a\" \\b\\ \\\"c\\\" /d/")},
      {"two-character escapes", QStringLiteral("\b\f\n\r\t")},
      {"other controls", QString::fromUtf16(u"\u0000\u0001\u001f\u007f x")},
      {"cyrillic", QStringLiteral("Проверь функцию ответ")},
      {"three-byte", QString::fromUtf16(u"\u0800 \u20ac \uffff \ufffe \ufdd0 中文")},
      {"astral", QStringLiteral("🚀 rocket 𝄞")},
      {"lone high surrogate", QString::fromUtf16(u"a\xd83d" "b")},
      {"lone low surrogate", QString::fromUtf16(u"a\xde80" "b")},
      {"high surrogate at the end", QString::fromUtf16(u"end\xd83d")},
      {"swapped pair", QString::fromUtf16(u"\xde80\xd83d")},
      {"mixed in a long run", QStringLiteral("0123456789абвгд\"\\\n🚀0123456789").repeated(20)},
  };
}

QJsonObject objectOfEveryKind() {
  QJsonObject o;
  for (const auto& [name, text] : trickyStrings()) o.insert(QString::fromLatin1(name), text);
  o.insert(QStringLiteral("key with \"quote\" and \t tab and ключ"), 1);
  o.insert(QStringLiteral("numbers"),
           QJsonArray{0, -0.0, 1, -1, 0.5, 1e-300, 1.7976931348623157e308, 2.5e20, 1e15 + 0.5,
                      qint64(1) << 60, std::numeric_limits<qint64>::min(), 9007199254740993.0,
                      std::numeric_limits<double>::infinity(), std::nan("")});
  o.insert(QStringLiteral("literals"), QJsonArray{true, false, QJsonValue(QJsonValue::Null)});
  o.insert(QStringLiteral("nested"), QJsonObject{{"a", QJsonArray{QJsonObject{}, QJsonArray{}}}, {"b", "c"}});
  return o;
}

// A record that writes its members out of key order, one of them twice.
struct Unordered {
  void write(JsonWriter& w) const {
    w.string(QLatin1StringView("zeta"), QStringLiteral("z"));
    w.number(QLatin1StringView("alpha"), 1.5);
    w.boolean(QLatin1StringView("mid"), true);
    w.string(QLatin1StringView("alpha"), QStringLiteral("twice"));
    w.stringList(QLatin1StringView("b"), {QStringLiteral("x,y"), QStringLiteral("}")});
  }
};

}  // namespace

class JsonTextTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void writerMatchesQt() {
    const QJsonObject o = objectOfEveryKind();
    QCOMPARE(writeCompactJson(o), qtText(o));
    for (const auto& [name, text] : trickyStrings()) {
      const QJsonObject one{{QStringLiteral("s"), text}};
      QCOMPARE(writeCompactJson(one), qtText(one));
    }
  }

  // The writer takes eight units at a time while each is written in one or
  // two bytes: every kind of unit, at every place of a run of ASCII, of
  // Cyrillic and of both.
  void writerMatchesQtAtEveryPlaceOfARun() {
    const QList<QString> kinds = {
        QStringLiteral("a"), QStringLiteral("ж"), QString(QChar(0x80)), QString(QChar(0x7ff)),
        QString(QChar(0x800)), QStringLiteral("\""), QStringLiteral("\\"), QStringLiteral("\n"),
        QStringLiteral("\b\f\r\t"), QString(QChar(0x1)), QString(QChar(0x1f)), QString(QChar(0x7f)),
        QStringLiteral("🚀"), QString(QChar(0xd83d)), QString(QChar(0xde80)), QString(QChar(0xffff))};
    for (const QString& run : {QStringLiteral("x"), QStringLiteral("д"), QStringLiteral("xд")}) {
      const QString background = run.repeated(24 / run.size());
      for (const QString& kind : kinds) {
        for (qsizetype at = 0; at <= background.size(); ++at) {
          const QJsonObject one{{QStringLiteral("s"), QString(background).insert(at, kind)}};
          QCOMPARE(writeCompactJson(one), qtText(one));
        }
      }
    }
  }

  // The text writer puts members in the object's order, the last of a key
  // written twice winning, as the QJsonObject of the same record has them.
  void writerOrdersMembersAsTheObject() {
    QByteArray text;
    JsonWriter::appendRecord(&text, Unordered());
    QCOMPARE(text, qtText(JsonWriter::recordJson(Unordered())));
    QCOMPARE(text, QByteArray("{\"alpha\":\"twice\",\"b\":[\"x,y\",\"}\"],\"mid\":true,\"zeta\":\"z\"}"));
  }

  // Written by the new writer, read by the new reader: the values Qt reads
  // from the same text, so also the same keys, numbers and strings.
  void roundTripMatchesQt() {
    const QByteArray text = writeCompactJson(objectOfEveryKind());
    const std::optional<QJsonObject> read = readCompactJsonObject(text, 64);
    QVERIFY(read);
    const QJsonObject expected = QJsonDocument::fromJson(text).object();
    QCOMPARE(*read, expected);
    QCOMPARE(qtText(*read), qtText(expected));
    for (const auto& [name, string] : trickyStrings())
      QCOMPARE(read->value(QString::fromLatin1(name)).toString(), string);
  }

  // Text written by others: what the reader takes it reads as Qt does; what
  // it leaves aside (absent) Qt decides.
  void readerMatchesQtOrLeavesItToQt_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("taken");
    QTest::newRow("blanks") << QByteArray(" {\n\"a\" : [ 1 , 2 ] ,\t\"b\":{ } }\r\n") << true;
    QTest::newRow("escapes in either case") << QByteArray("{\"a\":\"\\u00e9\\u00C9\\/\\\"\\\\\\b\\f\\n\\r\\t\"}") << true;
    QTest::newRow("escaped surrogate pair") << QByteArray("{\"a\":\"\\ud83d\\ude80\"}") << true;
    QTest::newRow("escaped lone surrogate") << QByteArray("{\"a\":\"x\\ud800y\",\"b\":\"\\udc00\"}") << true;
    QTest::newRow("escaped NUL") << QByteArray("{\"a\":\"\\u0000\"}") << true;
    QTest::newRow("numbers") << QByteArray(
        "{\"a\":[0,-0,12,-12,1.5,1e3,1E-3,-2.5e+2,9223372036854775807,9223372036854775808,-9223372036854775808,123456789012345678901234567890]}")
                             << true;
    QTest::newRow("raw UTF-8") << QByteArray("{\"a\":\"\xd0\xbf \xe2\x82\xac \xf0\x9f\x9a\x80 \xef\xbf\xbf\"}") << true;
    QTest::newRow("unknown escape") << QByteArray("{\"a\":\"\\q\"}") << false;
    QTest::newRow("raw control character") << QByteArray("{\"a\":\"\x01\"}") << false;
    QTest::newRow("key twice") << QByteArray("{\"a\":1,\"a\":2}") << false;
    QTest::newRow("number out of range") << QByteArray("{\"a\":1e999}") << false;
    QTest::newRow("leading zero") << QByteArray("{\"a\":01}") << false;
    QTest::newRow("bare point") << QByteArray("{\"a\":1.}") << false;
    QTest::newRow("trailing comma") << QByteArray("{\"a\":1,}") << false;
    QTest::newRow("overlong UTF-8") << QByteArray("{\"a\":\"\xc0\xaf\"}") << false;
    QTest::newRow("UTF-8 surrogate") << QByteArray("{\"a\":\"\xed\xa0\x80\"}") << false;
    QTest::newRow("past U+10FFFF") << QByteArray("{\"a\":\"\xf4\x90\x80\x80\"}") << false;
    QTest::newRow("cut sequence") << QByteArray("{\"a\":\"\xe2\x82\"}") << false;
    QTest::newRow("unterminated") << QByteArray("{\"a\":\"x") << false;
    QTest::newRow("trailing text") << QByteArray("{\"a\":1} x") << false;
    QTest::newRow("not an object") << QByteArray("[1]") << false;
    // Runs of two-byte letters are read eight at a time: runs of every
    // length at every offset, ending in text, in a quote, in a three-byte
    // letter, or broken by an overlong lead or a missing continuation.
    const QByteArray letter = "\xd0\xb6";
    for (int pad = 0; pad < 3; ++pad) {
      for (int letters : {1, 7, 8, 9, 17}) {
        const QByteArray run = QByteArray(pad, 'p') + letter.repeated(letters);
        const QString name = QStringLiteral("%1 letters after %2").arg(letters).arg(pad);
        QTest::newRow(qPrintable(name)) << "{\"a\":\"" + run + "\"}" << true;
        QTest::newRow(qPrintable(name + QStringLiteral(", then text")))
            << "{\"a\":\"" + run + "x\\n\xe2\x82\xac" + run + "\"}" << true;
        QTest::newRow(qPrintable(name + QStringLiteral(", then an overlong lead")))
            << "{\"a\":\"" + run + "\xc1\xbf" + run + "\"}" << false;
        QTest::newRow(qPrintable(name + QStringLiteral(", then a lead alone")))
            << "{\"a\":\"" + run + "\xd0x" + run + "\"}" << false;
      }
    }
  }
  void readerMatchesQtOrLeavesItToQt() {
    QFETCH(QByteArray, text);
    QFETCH(bool, taken);
    const std::optional<QJsonObject> read = readCompactJsonObject(text, 64);
    QCOMPARE(read.has_value(), taken);
    if (!read) return;
    QJsonParseError error;
    const QJsonDocument expected = QJsonDocument::fromJson(text, &error);
    QCOMPARE(error.error, QJsonParseError::NoError);
    QCOMPARE(*read, expected.object());
    QCOMPARE(qtText(*read), qtText(expected.object()));
  }

  void depthIsLimited() {
    const QByteArray deep = "{\"a\":" + QByteArray(10, '[') + QByteArray(10, ']') + "}";
    bool tooDeep = false;
    QVERIFY(readCompactJsonObject(deep, 11, &tooDeep));
    QVERIFY(!tooDeep);
    QVERIFY(!readCompactJsonObject(deep, 10, &tooDeep));
    QVERIFY(tooDeep);
  }

  // The session file with every tricky string in its records reads back the
  // same through the new writer and reader as through Qt's.
  void sessionRoundTrip() {
    const auto strings = trickyStrings();
    SessionSnapshot s;
    const QDateTime when(QDate(2025, 3, 1), QTime(9, 30), Qt::UTC);
    for (int i = 0; i < 200; ++i) {  // enough for the parallel path
      const auto& [name, text] = strings[i % strings.size()];
      ChatMessage m;
      m.id = QUuid::createUuid();
      m.role = i % 2 ? MessageRole::assistant : MessageRole::user;
      m.author = QString::fromLatin1(name);
      m.text = text;
      m.timestamp = when.addSecs(i);
      s.messages.append(m);
      TaskItem t;
      t.id = QUuid::createUuid();
      t.text = text;
      t.createdAt = when.addMSecs(i * 1001);
      t.progress = i / 200.0;
      t.expectedDuration = i * 1.25;
      s.taskQueue.append(t);
    }
    s.draftTask = strings.last().second;
    const QByteArray text = s.encode();
    QCOMPARE(text, qtText(s.toJson()));
    const std::optional<SessionSnapshot> read = SessionSnapshot::decode(text);
    const std::optional<SessionSnapshot> expected = SessionSnapshot::fromJson(QJsonDocument::fromJson(text).object());
    QVERIFY(read && expected);
    QCOMPARE(qtText(read->toJson()), qtText(expected->toJson()));
    QCOMPARE(read->messages.size(), s.messages.size());
    for (qsizetype i = 0; i < s.messages.size(); ++i) QCOMPARE(read->messages[i].text, s.messages[i].text);
  }
};

QTEST_GUILESS_MAIN(JsonTextTest)
#include "tst_json_text.moc"
