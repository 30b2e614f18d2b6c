// Cutting the session's long arrays out of its text, and splicing them back,
// must give what one whole-text encode or decode gives.
#include "base/json.h"
#include "model/json_records.h"
#include "model/large_json.h"
#include "model/session_snapshot.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QTest>

using namespace korvantis;

namespace {

// Builds the plain message that the encode and decode tests repeat. The id is random, so both
// texts a test compares have to come from the same message, not from two calls.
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
  // Text that does not parse gives a null document, for which isObject() is false too, so broken
  // text and any other top-level value both end in nullopt.
  const QJsonDocument doc = QJsonDocument::fromJson(json);
  if (!doc.isObject()) return std::nullopt;
  return SessionSnapshot::fromJson(doc.object());
}

// Holds the characters that a scan of the text could take for structure, and a look-alike of the
// real key. The builders index the list modulo its size of 7; its last entry brings in empty
// fields.
const QStringList kTricky = {QStringLiteral("quote \" inside"),
                             QStringLiteral("backslash at end \\"),
                             QStringLiteral("\\\" escaped backslash then quote"),
                             QStringLiteral("brackets ] } [ { and \"messages\":[]"),
                             QStringLiteral("line\nbreak\ttab\u0001control"),
                             QStringLiteral("кириллица и 🚀"),
                             QString()};

// The compact text Qt writes for a record's object.
template <typename T>
QByteArray qtText(const T& record) {
  // QJsonObject keeps its keys sorted, so the order in which toJson inserts them does not show in
  // these bytes. A direct writer has to put out its keys in that same order to match.
  return QJsonDocument(record.toJson()).toJson(QJsonDocument::Compact);
}

// One element read the direct way (the text's tree and the record's reader)
// and through Qt's parser and the record's QJsonObject: the same record, or
// the same error.
template <typename T>
void compareDirectWithQt(const QByteArray& text) {
  QString directWhy;
  const std::optional<QList<T>> direct =
      decodeRecordsInParallel<T>({QByteArrayView(text)}, &directWhy);
  QString qtWhy;
  std::optional<QList<T>> viaQt;
  // Two ways to fail leave viaQt empty: text that does not parse keeps the parser's error in
  // qtWhy, and an object the record's reader refuses replaces it with the reader's own.
  if (const std::optional<QJsonObject> object = parseJsonObject(text, &qtWhy)) {
    QString why;
    if (std::optional<T> record = T::fromJson(*object, &why)) viaQt = QList<T>{*record};
    qtWhy = why;
  }
  // Once both sides are known to agree, testing direct alone is enough for the first() calls
  // further down to be valid on both.
  QCOMPARE(direct.has_value(), viaQt.has_value());
  if (!direct) {
    // The text went in as a list of one, so the direct reader's error carries the position 0 in
    // front of the reason.
    QCOMPARE(directWhy, QStringLiteral("element 0: ") + qtWhy);
    return;
  }
  QCOMPARE(qtText(direct->first()), qtText(viaQt->first()));
}

// Gives each field its own period, so that different i mix them differently. For i = 5 the text is
// kTricky[5], the author the empty kTricky[6], the role 2, the reaction 5 % 4 / 2 = 0, and there
// are two attachments; an even i has no reaction.
ChatMessage trickyMessage(int i) {
  ChatMessage m = message(kTricky[i % kTricky.size()]);
  m.author = kTricky[(i + 1) % kTricky.size()];
  m.role = MessageRole(i % 3);
  if (i % 2) m.reaction = MessageReaction(i % 4 / 2);
  for (int k = 0; k < i % 3; ++k) {
    AttachedFile f;
    f.id = QUuid::createUuid();
    f.name = kTricky[(i + k) % kTricky.size()];
    // 2^53 + 1 is the first positive whole number a double cannot hold, so a size that goes
    // through a double on one path only comes out different.
    f.size = k ? (qint64(1) << 53) + 1 : 512;
    if (k % 2 == 0) f.content = kTricky[k];
    if (i % 2) f.imagePath = QStringLiteral("/tmp/ключ.png");
    m.attachments.append(f);
  }
  return m;
}

// Does the same for a task, with periods from 2 to 7 so that optional fields come and go in
// changing combinations. recordsWriteAndReadStraight compares the task it reads back with this
// one, so what is set here for i below 24 has to survive writing and reading unchanged.
TaskItem trickyTask(int i) {
  TaskItem t;
  t.id = QUuid::createUuid();
  t.text = kTricky[i % kTricky.size()];
  t.agent = LocalAgent::builtInAgents()[i % LocalAgent::builtInAgents().size()];
  t.agent.arguments.append(kTricky[(i + 2) % kTricky.size()]);
  t.agent.isEnabled = i % 2;
  // An hour and a second per step changes both ends of the time: i = 2 gives 11:30:02.
  t.createdAt = QDateTime(QDate(2025, 3, 1), QTime(9, 30), Qt::UTC).addSecs(i * 3601);
  t.state = TaskState(i % 4);
  t.outputPreview = kTricky[(i + 3) % kTricky.size()];
  t.statusDetail = i % 2 ? kTricky[i % kTricky.size()] : taskStateRawValue(t.state);
  // An odd i can pick the empty text, first at i = 13 since 13 % 7 = 6; the detail is then the
  // state's raw value, as it is for even i.
  if (t.statusDetail.isEmpty()) t.statusDetail = taskStateRawValue(t.state);
  t.isBookmarked = i % 3 == 0;
  // Fractions such as 1 / 37 have no short decimal form, so both writers must agree on the digits.
  // The value stays below 1 up to i = 36; partsJoinToTheWholeText goes on to 129 / 37, but only
  // writes it.
  t.progress = i % 4 == 0 ? 1.0 : i / 37.0;
  if (i % 2) t.phase = TeamTaskPhase(i % 4);
  if (i % 3) t.startedAt = t.createdAt.addSecs(1);
  if (i % 4 == 1) t.finishedAt = t.createdAt.addSecs(90);
  // Absent for multiples of 5, a small fraction for the other odd i (3 gives 3.75), and otherwise
  // 1e20, a whole number too large for 64 bits.
  if (i % 5) t.expectedDuration = i % 2 ? i * 1.25 : 1e20;
  for (int k = 0; k < i % 3; ++k) {
    TaskArtifact a;
    a.id = QUuid::createUuid();
    a.kind = ArtifactKind((i + k) % 5);
    a.title = kTricky[k];
    a.content = kTricky[(i + k) % kTricky.size()];
    a.createdAt = t.createdAt;
    t.artifacts.append(a);
  }
  return t;
}

}  // namespace

// Sets each piecewise path against Qt's whole-text path or against texts written out by hand. The
// tests share only kTricky and the builders, so each can run alone. A new record field has to be
// set in trickyMessage or trickyTask before the comparisons exercise it.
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
    // Decoys for the search for the list's place. In sorted order contextSummaries and draftTask
    // come before messages, so a nested key of that name and a text that looks like the empty list
    // are both met before the real one.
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
    // insert replaces the empty list where there is one and adds the key where there is none, so
    // the row without the key expects the elements in the output too.
    QJsonObject whole = object;
    whole.insert(QStringLiteral("list"), elements);
    QCOMPARE(spliceJsonArrays(object, {{QStringLiteral("list"), texts}}),
             QJsonDocument(whole).toJson(QJsonDocument::Compact));
  }

  // Written in parts, the text is the whole object's: in one batch or many,
  // with helpers or without, and in one piece where it cannot be spliced.
  void partsJoinToTheWholeText_data() {
    QTest::addColumn<int>("messages");
    QTest::addColumn<int>("tasks");
    QTest::addColumn<QString>("otherKey");
    // otherKey decides where the remaining text lies, since keys are written sorted: "a" goes
    // before both lists, "zz" after them, and the key with the quote between messages and
    // taskQueue.
    QTest::newRow("empty lists") << 0 << 0 << QStringLiteral("a");
    QTest::newRow("one batch each") << 9 << 3 << QStringLiteral("a");
    QTest::newRow("many batches") << 1000 << 130 << QStringLiteral("zz");
    QTest::newRow("one list in batches, one empty") << 300 << 0 << QStringLiteral("a");
    QTest::newRow("a key written with escapes") << 70 << 2 << QStringLiteral("quote \" key");
  }
  void partsJoinToTheWholeText() {
    QFETCH(int, messages);
    QFETCH(int, tasks);
    QFETCH(QString, otherKey);
    QList<ChatMessage> messageList;
    for (int i = 0; i < messages; ++i) messageList.append(trickyMessage(i));
    QList<TaskItem> taskList;
    for (int i = 0; i < tasks; ++i) taskList.append(trickyTask(i));
    const QJsonObject object{
        {otherKey, 1}, {"messages", QJsonArray()}, {"taskQueue", QJsonArray()}};
    QJsonObject whole = object;
    whole.insert(QStringLiteral("messages"), recordListToJson(messageList));
    whole.insert(QStringLiteral("taskQueue"), recordListToJson(taskList));

    QList<QByteArray> parts;
    QVERIFY(writeJsonArrayParts(object,
                                {recordArraySource(QStringLiteral("messages"), messageList),
                                 recordArraySource(QStringLiteral("taskQueue"), taskList)},
                                [&](const QByteArray& part) {
                                  // Parts are kept in the order of the calls; joined that way they
                                  // have to form the text with no gap and no overlap.
                                  parts.append(part);
                                  return true;
                                }));
    QCOMPARE(parts.join(), QJsonDocument(whole).toJson(QJsonDocument::Compact));
    // A single part would pass the comparison above as well, so the large row also checks that the
    // text really came in pieces.
    if (messages >= 1000) QVERIFY(parts.size() > 64);
  }

  // A sink that stops the writing gets no part after, and the writing says so.
  void stoppedSinkGetsNoMoreParts() {
    QList<ChatMessage> messageList;
    for (int i = 0; i < 2000; ++i) messageList.append(trickyMessage(i));
    int calls = 0;
    // The sink returns true for the first and second part and false for the third. The result must
    // then be false and the count must stay at 3, although 2000 messages leave more to write.
    QVERIFY(!writeJsonArrayParts(QJsonObject{{"messages", QJsonArray()}},
                                 {recordArraySource(QStringLiteral("messages"), messageList)},
                                 [&](const QByteArray&) { return ++calls < 3; }));
    QCOMPARE(calls, 3);
  }

  // The rows do not say whether their text should decode: plainDecode settles that when the test
  // runs, and decode has to follow it.
  void decodeMatchesWholeText_data() {
    QTest::addColumn<QByteArray>("json");
    SessionSnapshot s;
    for (int i = 0; i < 100; ++i) s.messages.append(message(kTricky[i % kTricky.size()]));
    const QByteArray compact = QJsonDocument(s.toJson()).toJson(QJsonDocument::Compact);
    QTest::newRow("compact, parallel") << compact;
    QTest::newRow("pretty-printed") << QJsonDocument(s.toJson()).toJson(QJsonDocument::Indented);
    QByteArray oneBad = compact;
    // replace changes every match, so all 100 messages get the unknown role, not just one.
    oneBad.replace("\"role\":\"assistant\"", "\"role\":\"robot\"");
    QTest::newRow("an element that does not decode") << oneBad;
    QByteArray missingComma = compact;
    // attachments is the first of a message's sorted keys, so this pattern matches at each
    // boundary between two messages. A new key sorting before it would leave the text as it was
    // and the row without effect.
    missingComma.replace("},{\"attachments\"", "} {\"attachments\"");
    QTest::newRow("elements without comma") << missingComma;
    QTest::newRow("trailing text") << compact + "x";
    QTest::newRow("unterminated") << compact.left(compact.size() / 2);
    QByteArray twice = compact;
    // Position 1 is just behind the opening brace, so the empty list comes first and the full one
    // second; decode must keep the same one as Qt's parser.
    twice.insert(1, "\"messages\":[],");
    QTest::newRow("key twice") << twice;
    QByteArray escapedKey = compact;
    escapedKey.replace("\"draftTask\"", "\"draft\\u0054ask\"");
    QTest::newRow("escaped key") << escapedKey;
    // The whole-text parser refuses text nested too deep; the cut must not
    // read what it refuses, nor refuse what it reads.
    for (int depth : {300, 1020, 1023}) {
      // The outer object, the list and the message add three levels: 1020 becomes 1023, within the
      // 1024 that Qt's parser allows, and 1023 becomes 1026, beyond it. Taken alone, that last
      // message would nest only 1024 deep and parse, so the cut has to count the levels around it
      // too.
      QByteArray deep = compact;
      deep.replace("{\"attachments\"", "{\"x\":" + QByteArray(depth, '[') +
                                            QByteArray(depth, ']') + ",\"attachments\"");
      QTest::newRow(qPrintable(QStringLiteral("unknown member nested %1 deep").arg(depth)))
          << deep;
    }
    QByteArray withBom = "\xEF\xBB\xBF" + compact;
    QTest::newRow("byte order mark") << withBom;
    QByteArray nullFirst = compact;
    // Only the second value is a list here. A cut that noticed nothing but lists would see the key
    // once where the parser sees it twice.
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
      // plainDecode gives no reason to compare with, so a failure only has to say something.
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

  // Text damaged at random places, with the characters the cut looks at:
  // whatever the whole-text parser makes of it, the cut makes the same.
  void damagedTextDecodesAsWholeText() {
    SessionSnapshot s;
    for (int i = 0; i < 12; ++i) s.messages.append(trickyMessage(i));
    s.draftTask = QStringLiteral("черновик");
    const QByteArray json = s.encode();
    // Besides the structural characters there is 0xD0, the first byte of a two-byte UTF-8
    // character, malformed when its second byte does not follow. sizeof counts the closing zero,
    // hence the - 1 where a byte is picked.
    static const char kBytes[] = "{}[],:\"\\ ax0\n\xd0";
    // The fixed seed repeats the same damaged texts on each run, so a failure can be reproduced.
    QRandomGenerator random(7);
    int accepted = 0;
    for (int round = 0; round < 3000; ++round) {
      QByteArray text = json;
      // One or two edits, each overwriting, inserting or removing one byte. At most two bytes go,
      // so the text never runs empty and bounded() always has a range to pick from.
      for (int edits = 1 + int(random.bounded(2)); edits > 0; --edits) {
        const qsizetype at = random.bounded(text.size());
        const char c = kBytes[random.bounded(int(sizeof kBytes - 1))];
        switch (random.bounded(3)) {
          case 0: text[at] = c; break;
          case 1: text.insert(at, c); break;
          default: text.remove(at, 1); break;
        }
      }
      const std::optional<SessionSnapshot> expected = plainDecode(text);
      const std::optional<SessionSnapshot> actual = SessionSnapshot::decode(text);
      QVERIFY2(actual.has_value() == expected.has_value(), text.constData());
      if (!actual) continue;
      // Counts the rounds that get as far as comparing fields. Without the minimum checked at the
      // end, a run in which both sides refused every text would pass.
      ++accepted;
      QCOMPARE(actual->messages.size(), expected->messages.size());
      for (qsizetype i = 0; i < actual->messages.size(); ++i) {
        QCOMPARE(actual->messages[i].text, expected->messages[i].text);
        QCOMPARE(actual->messages[i].author, expected->messages[i].author);
      }
      QCOMPARE(actual->draftTask, expected->draftTask);
    }
    QVERIFY(accepted > 100);  // the damage falls inside strings often enough
  }

  // Records write themselves straight as text: the bytes Qt writes for their
  // objects, every optional field present or not; and read back straight
  // from the text, they are the records read through Qt's parser.
  void recordsWriteAndReadStraight() {
    // 24 runs twice through the twelve combinations of i % 3 and i % 4, so each number of
    // attachments or artifacts meets each task state.
    for (int i = 0; i < 24; ++i) {
      const ChatMessage m = trickyMessage(i);
      QByteArray text;
      JsonWriter::appendRecord(&text, m);
      QCOMPARE(text, qtText(m));
      compareDirectWithQt<ChatMessage>(text);
      const TaskItem t = trickyTask(i);
      // appendRecord adds to what the text already holds, so the message has to go before the task
      // is written.
      text.clear();
      JsonWriter::appendRecord(&text, t);
      QCOMPARE(text, qtText(t));
      compareDirectWithQt<TaskItem>(text);
      const std::optional<QList<TaskItem>> read = decodeRecordsInParallel<TaskItem>({QByteArrayView(text)});
      QVERIFY(read);
      // A field that both readers dropped alike would get past compareDirectWithQt; comparing with
      // the task that was written catches it.
      QCOMPARE(read->first(), t);
    }
  }

  // Records written by hand, odd or broken: read straight from the text, they
  // give what Qt's parser and the records' objects give, errors included.
  void oddRecordsReadAsThroughQt_data() {
    QTest::addColumn<bool>("task");
    QTest::addColumn<QByteArray>("text");
    // The quotes belong to id, so replacing id turns the whole string into another value, while a
    // match on its digits edits inside it.
    const QByteArray id = R"("0A2C0A0C-1B7E-4D71-9D34-6D6F0E6A9F10")";
    const QByteArray m = R"({"attachments":[],"author":"A","id":)" + id +
                         R"(,"role":"user","text":"t","timestamp":"2025-03-01T09:30:00Z"})";
    const auto msg = [&](const QByteArray& from, const QByteArray& to) {
      // Edits a copy of the base record. A pattern that is not found leaves that record valid and
      // the row testing nothing new, so the patterns have to keep in step with m.
      QByteArray text = m;
      return text.replace(from, to);
    };
    QTest::newRow("message") << false << m;
    QTest::newRow("lower-case id, offset date")
        << false << msg("0A2C0A0C-1B7E", "0a2c0a0c-1b7e").replace("09:30:00Z", "11:30:00+02:00");
    QTest::newRow("escaped keys and values")
        << false << msg(R"("text":"t")", R"("t\u0065xt":"\u00e9\ud800\/")");
    QTest::newRow("reaction null") << false << msg(R"("role")", R"("reaction":null,"role")");
    QTest::newRow("key twice") << false << msg(R"("text":"t")", R"("text":"t","text":"u")");
    QTest::newRow("key twice, once escaped")
        << false << msg(R"("text":"t")", R"("text":"t","te\u0078t":"u")");
    QTest::newRow("unknown key") << false << msg(R"("role")", R"("x":[1,{"y":null}],"role")");
    QTest::newRow("id missing") << false << msg(R"("id":)" + id + ",", "");
    QTest::newRow("id not a string") << false << msg(id, "7");
    QTest::newRow("id not a UUID") << false << msg("0A2C0A0C-", "0A2C0A0C+");
    QTest::newRow("date with fraction") << false << msg("09:30:00Z", "09:30:00.5Z");
    QTest::newRow("unknown role") << false << msg(R"("user")", R"("robot")");
    QTest::newRow("unknown reaction") << false << msg(R"("role")", R"("reaction":"meh","role")");
    QTest::newRow("attachments null") << false << msg(R"("attachments":[])", R"("attachments":null)");
    QTest::newRow("attachment not an object")
        << false << msg(R"("attachments":[])", R"("attachments":[{},1])");
    QTest::newRow("attachment size not whole")
        << false << msg(R"("attachments":[])",
                        R"("attachments":[{"id":)" + id + R"(,"name":"n","size":1.5}])");
    // 1e3 is the whole number 1000 written with an exponent, unlike the 1.5 of the row above.
    QTest::newRow("attachment size 1e3, content null")
        << false << msg(R"("attachments":[])",
                        R"("attachments":[{"content":null,"id":)" + id + R"(,"name":"n","size":1e3}])");
    QTest::newRow("raw control character (left to Qt)")
        << false << msg(R"("text":"t")", "\"text\":\"\x01\"");
    // This row fails in the parser, not in the record's reader, so Qt's own parse error is
    // expected behind the element number.
    QTest::newRow("not JSON") << false << msg(R"("text":"t")", R"("text":t)");
    // Leaves out state, progress, phase and artifacts, among others; the rows below put such keys
    // in ahead of "text".
    const QByteArray t =
        R"({"agent":{"arguments":["{task}"],"binary":"b","description":"d","icon":"i","id":"x",)"
        R"("isEnabled":true,"keywords":[],"name":"n"},"createdAt":"2025-03-01T09:30:00Z","id":)" +
        id + R"(,"text":"t"})";
    const auto task = [&](const QByteArray& from, const QByteArray& to) {
      QByteArray text = t;
      return text.replace(from, to);
    };
    QTest::newRow("task, later keys missing") << true << t;
    QTest::newRow("progress out of range, empty status")
        << true << task(R"("text")", R"("progress":7,"statusDetail":"","state":"Готово","text")");
    QTest::newRow("expected duration a string")
        << true << task(R"("text")", R"("expectedDuration":"5","text")");
    QTest::newRow("unknown phase") << true << task(R"("text")", R"("phase":"Отпуск","text")");
    // Both ends of the agent change, so the text stays valid JSON and only the agent's type is
    // wrong.
    QTest::newRow("agent not an object")
        << true << task(R"("agent":{)", R"("agent":[{)").replace(R"("name":"n"})", R"("name":"n"}])");
    QTest::newRow("agent keywords missing") << true << task(R"("keywords":[],)", "");
    QTest::newRow("agent keyword a number") << true << task(R"("keywords":[])", R"("keywords":["a",1])");
    QTest::newRow("artifact of unknown kind")
        << true << task(R"("text")", R"("artifacts":[{"content":"c","createdAt":"2025-03-01T09:30:00Z","id":)" +
                                         id + R"(,"kind":"poem","title":"t"}],"text")");
    QTest::newRow("artifacts null") << true << task(R"("text")", R"("artifacts":null,"text")");
  }
  void oddRecordsReadAsThroughQt() {
    QFETCH(bool, task);
    QFETCH(QByteArray, text);
    if (task)
      compareDirectWithQt<TaskItem>(text);
    else
      compareDirectWithQt<ChatMessage>(text);
  }

  void cutFindsElementTexts() {
    const QByteArray json = "{\"a\": [ {\"x\": \"]\"} , 2, \"s\\\"]\" ], \"b\": [1], \"c\": 5}";
    const auto cut = cutJsonArrays(json, {QStringLiteral("a"), QStringLiteral("c")});
    QVERIFY(cut);
    // Blanks between tokens are gone and the cut list is left as []. b keeps its element because
    // it was not asked for; c was, but holds no list, so it stays in place and adds no entry to
    // arrays.
    QCOMPARE(cut->rest, QByteArray(R"({"a":[],"b":[1],"c":5})"));
    QCOMPARE(cut->arrays.size(), 1);
    const QList<QByteArrayView>& elements = cut->arrays[0].second;
    QCOMPARE(elements.size(), 3);
    // An element is its exact bytes without the blanks around it, so the one after the inner colon
    // stays. Brackets inside strings, even behind an escaped quote, do not end the list.
    QCOMPARE(elements[0], QByteArrayView("{\"x\": \"]\"}"));
    QCOMPARE(elements[2], QByteArrayView("\"s\\\"]\""));
  }

  // The text arrives in pieces of any size, escapes and strings running
  // across the 64-byte blocks the cut reads: the same elements, handed on
  // in order, as the cut of the whole text.
  void cutWhileTextArrives() {
    // After an even run of backslashes a quote closes the string, after an odd run it belongs to
    // it; the first two elements differ in just that, and the second goes on with characters that
    // would otherwise end the element.
    const QList<QByteArray> elements = {
        "\"\\\\\"", "\"\\\\\\\"],{\"", "{\"k\":\"\\\"}]\",\"l\":[1,{\"m\":\"\\\\\\\\\"}]}", "\"ab\\\"cd\"",
        "[[],{},\"x\"]", "-1.5e3", "\"кириллица \\u0041 🚀\"", "null"};
    // Each shift moves the list one byte on. 70 shifts exceed a block of 64, so each byte of the
    // list meets each position in a block, also with a backslash last in one block and its quote
    // first in the next.
    for (int shift = 0; shift < 70; ++shift) {
      const QByteArray json = "{\"pad\":\"" + QByteArray(shift, 'p') + "\",\"a\": [" +
                              elements.join(" ,\n") + "] ,\"b\":{\"a\":[1]}}";
      const auto whole = cutJsonArrays(json, {QStringLiteral("a")});
      QVERIFY(whole);
      QCOMPARE(whole->arrays.size(), 1);
      QCOMPARE(whole->arrays[0].second.size(), elements.size());
      for (qsizetype i = 0; i < elements.size(); ++i)
        QCOMPARE(whole->arrays[0].second[i], QByteArrayView(elements[i]));
      // The a inside b is not a key of the outer object, so it is not cut.
      QCOMPARE(whole->rest, "{\"pad\":\"" + QByteArray(shift, 'p') + "\",\"a\":[],\"b\":{\"a\":[1]}}");
      for (qsizetype piece : {1, 7, 63, 64, 65, 200}) {
        QList<QByteArrayView> handed;
        JsonArrayCutter cutter({QStringLiteral("a")}, [&](qsizetype key, QByteArrayView element) {
          QCOMPARE(key, 0);
          handed.append(element);
        });
        // available counts all bytes from the start of the text, not just the new ones. The loop
        // stops short of the full size, which finish gets; with pieces of 200 the shorter texts,
        // from 161 bytes on, reach finish without any feed.
        for (qsizetype available = piece; available < json.size(); available += piece)
          cutter.feed(json.constData(), available);
        const auto cut = cutter.finish(json.constData(), json.size());
        QVERIFY(cut);
        QCOMPARE(cut->rest, whole->rest);
        QCOMPARE(cut->arrays[0].second, whole->arrays[0].second);
        QCOMPARE(handed, whole->arrays[0].second);
      }
    }
  }

  // The rows depart from the expected shape in what the cut itself reads: commas, colons,
  // brackets, keys and the text outside the outer object. The result has to be empty, not a
  // partial cut.
  void cutRefusesWhatIsNotTheShape_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::newRow("empty element") << QByteArray("{\"a\":[1,,2]}");
    QTest::newRow("trailing comma in the array") << QByteArray("{\"a\":[1,]}");
    QTest::newRow("trailing comma in the object") << QByteArray("{\"a\":[1],}");
    QTest::newRow("array closed by a brace") << QByteArray("{\"a\":[1}}");
    QTest::newRow("colon in the array") << QByteArray("{\"a\":[1:2]}");
    QTest::newRow("text after the array") << QByteArray("{\"a\":[1] x,\"b\":2}");
    QTest::newRow("key not a string") << QByteArray("{a:[1]}");
    QTest::newRow("two strings as key") << QByteArray("{\"a\" \"b\":[1]}");
    QTest::newRow("missing value") << QByteArray("{\"b\":,\"a\":[1]}");
    QTest::newRow("unclosed") << QByteArray("{\"a\":[1]");
    QTest::newRow("unterminated string") << QByteArray("{\"a\":[\"x]}");
    QTest::newRow("a second object") << QByteArray("{\"a\":[1]}{}");
    QTest::newRow("text before") << QByteArray("x{\"a\":[1]}");
    QTest::newRow("not an object") << QByteArray("[{\"a\":[1]}]");
  }
  void cutRefusesWhatIsNotTheShape() {
    QFETCH(QByteArray, json);
    QVERIFY(!cutJsonArrays(json, {QStringLiteral("a")}));
  }
};

QTEST_GUILESS_MAIN(LargeJsonTest)
#include "tst_large_json.moc"
