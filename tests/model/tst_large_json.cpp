// Cutting the session's long arrays out of its text, and splicing them back,
// must give what one whole-text encode or decode gives.
#include "model/large_json.h"
#include "model/session_snapshot.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using namespace korvantis;

namespace {

ChatMessage message(const QString& text) {
  ChatMessage m;
  m.id = QUuid::createUuid();
  m.role = MessageRole::assistant;
  m.author = QStringLiteral("A");
  m.text = text;
  m.timestamp = QDateTime(QDate(2025, 3, 1), QTime(9, 30), Qt::UTC);
  return m;
}

// The whole-text decode, without the cut.
std::optional<SessionSnapshot> plainDecode(const QByteArray& json) {
  const QJsonDocument doc = QJsonDocument::fromJson(json);
  if (!doc.isObject()) return std::nullopt;
  return SessionSnapshot::fromJson(doc.object());
}

const QStringList kTricky = {QStringLiteral("quote \" inside"),
                             QStringLiteral("backslash at end \\"),
                             QStringLiteral("\\\" escaped backslash then quote"),
                             QStringLiteral("brackets ] } [ { and \"messages\":[]"),
                             QStringLiteral("line\nbreak\ttab\u0001control"),
                             QStringLiteral("кириллица и 🚀"),
                             QString()};

}  // namespace

class LargeJsonTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void encodeMatchesWholeObject_data() {
    QTest::addColumn<int>("count");
    QTest::newRow("none") << 0;
    QTest::newRow("few (same thread)") << 7;
    QTest::newRow("many (parallel)") << 300;
  }
  void encodeMatchesWholeObject() {
    QFETCH(int, count);
    SessionSnapshot s;
    for (int i = 0; i < count; ++i) s.messages.append(message(kTricky[i % kTricky.size()]));
    s.draftTask = QStringLiteral("\"messages\":[] in the draft");
    s.contextSummaries.insert(QStringLiteral("messages"), QStringLiteral("[]"));
    const QByteArray whole = QJsonDocument(s.toJson()).toJson(QJsonDocument::Compact);
    QCOMPARE(s.encode(), whole);
  }

  // Spliced text equals the whole object's, also where the splice cannot
  // find its place in the text and the whole object is encoded instead.
  void spliceMatchesWholeObject_data() {
    QTest::addColumn<QJsonObject>("object");  // "list" holds the elements
    QTest::newRow("plain") << QJsonObject{{"a", 1}, {"list", QJsonArray{}}, {"z", "x"}};
    QTest::newRow("a key written with escapes")
        << QJsonObject{{"quote \" and tab\t", 1}, {"list", QJsonArray{}}};
    QTest::newRow("the list's key missing") << QJsonObject{{"a", 1}};
  }
  void spliceMatchesWholeObject() {
    QFETCH(QJsonObject, object);
    const QJsonArray elements{QJsonObject{{"t", "one"}}, QJsonObject{{"t", "two ] }"}}};
    QList<QByteArray> texts;
    for (const QJsonValue& e : elements)
      texts.append(QJsonDocument(e.toObject()).toJson(QJsonDocument::Compact));
    QJsonObject whole = object;
    whole.insert(QStringLiteral("list"), elements);
    QCOMPARE(spliceJsonArrays(object, {{QStringLiteral("list"), texts}}),
             QJsonDocument(whole).toJson(QJsonDocument::Compact));
  }

  void decodeMatchesWholeText_data() {
    QTest::addColumn<QByteArray>("json");
    SessionSnapshot s;
    for (int i = 0; i < 100; ++i) s.messages.append(message(kTricky[i % kTricky.size()]));
    const QByteArray compact = QJsonDocument(s.toJson()).toJson(QJsonDocument::Compact);
    QTest::newRow("compact, parallel") << compact;
    QTest::newRow("pretty-printed") << QJsonDocument(s.toJson()).toJson(QJsonDocument::Indented);
    QByteArray oneBad = compact;
    oneBad.replace("\"role\":\"assistant\"", "\"role\":\"robot\"");
    QTest::newRow("an element that does not decode") << oneBad;
    QByteArray missingComma = compact;
    missingComma.replace("},{\"attachments\"", "} {\"attachments\"");
    QTest::newRow("elements without comma") << missingComma;
    QTest::newRow("trailing text") << compact + "x";
    QTest::newRow("unterminated") << compact.left(compact.size() / 2);
    QByteArray twice = compact;
    twice.insert(1, "\"messages\":[],");
    QTest::newRow("key twice") << twice;
    QByteArray escapedKey = compact;
    escapedKey.replace("\"draftTask\"", "\"draft\\u0054ask\"");
    QTest::newRow("escaped key") << escapedKey;
    // The whole-text parser refuses text nested too deep; the cut must not
    // read what it refuses, nor refuse what it reads.
    for (int depth : {300, 1020, 1023}) {
      QByteArray deep = compact;
      deep.replace("{\"attachments\"", "{\"x\":" + QByteArray(depth, '[') +
                                            QByteArray(depth, ']') + ",\"attachments\"");
      QTest::newRow(qPrintable(QStringLiteral("unknown member nested %1 deep").arg(depth)))
          << deep;
    }
    QByteArray withBom = "\xEF\xBB\xBF" + compact;
    QTest::newRow("byte order mark") << withBom;
    QByteArray nullFirst = compact;
    nullFirst.insert(1, "\"messages\":null,");
    QTest::newRow("key twice, first not a list") << nullFirst;
    QTest::newRow("messages not a list")
        << QByteArray(R"({"messages": {}, "taskQueue": [], "draftTask": "", "autoRoute": true,
                         "useTestChat": false, "contextSummaries": {}})");
    QTest::newRow("element not an object")
        << QByteArray(R"({"messages": [1], "taskQueue": [], "draftTask": "", "autoRoute": true,
                         "useTestChat": false, "contextSummaries": {}})");
    QTest::newRow("empty lists with blanks") << QByteArray(
        " { \"messages\" : [ ] , \"taskQueue\":[\n], \"draftTask\": \"\", \"autoRoute\": true,"
        " \"useTestChat\": false, \"contextSummaries\": {} } \n");
  }
  void decodeMatchesWholeText() {
    QFETCH(QByteArray, json);
    const std::optional<SessionSnapshot> expected = plainDecode(json);
    QString error;
    const std::optional<SessionSnapshot> actual = SessionSnapshot::decode(json, &error);
    QCOMPARE(actual.has_value(), expected.has_value());
    if (!actual) {
      QVERIFY(!error.isEmpty());
      return;
    }
    QCOMPARE(actual->messages.size(), expected->messages.size());
    for (qsizetype i = 0; i < actual->messages.size(); ++i) {
      QCOMPARE(actual->messages[i].id, expected->messages[i].id);
      QCOMPARE(actual->messages[i].text, expected->messages[i].text);
    }
    QCOMPARE(actual->draftTask, expected->draftTask);
  }

  void cutFindsElementTexts() {
    const QByteArray json = "{\"a\": [ {\"x\": \"]\"} , 2, \"s\\\"]\" ], \"b\": [1], \"c\": 5}";
    const auto cut = cutJsonArrays(json, {QStringLiteral("a"), QStringLiteral("c")});
    QVERIFY(cut);
    QCOMPARE(cut->rest, QByteArray(R"({"a":[],"b":[1],"c":5})"));
    QCOMPARE(cut->arrays.size(), 1);
    const QList<QByteArrayView>& elements = cut->arrays[0].second;
    QCOMPARE(elements.size(), 3);
    QCOMPARE(elements[0], QByteArrayView("{\"x\": \"]\"}"));
    QCOMPARE(elements[2], QByteArrayView("\"s\\\"]\""));
  }
};

QTEST_GUILESS_MAIN(LargeJsonTest)
#include "tst_large_json.moc"
