// Chat messages and attachments: their stored JSON and the size text.
#include "base/dates.h"
#include "model/chat_message.h"
#include "model/chat_view_model.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

using namespace korvantis;

namespace {
// Text that does not parse gives an empty object here, not a failure, so a slip in a JSON literal
// shows up only later, when the message cannot be read.
QJsonObject object(const char* json) { return QJsonDocument::fromJson(json).object(); }

// Each call draws a new id, so a test that needs two equal attachments copies one instead of
// calling this twice.
AttachedFile file(qint64 size) {
  AttachedFile f;
  f.id = QUuid::createUuid();
  f.name = QStringLiteral("a.png");
  f.size = size;
  return f;
}
}  // namespace

// Qt Test runs each private slot as a test of its own. A slot whose name ends in _data fills the
// table for its namesake, which then runs once per row and fetches the columns by the names given
// there.
class ChatRecordsTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void messageWithEveryOptionalKeyMissing() {
    // Lower-case UUIDs, as another writer may have stored them.
    const auto m = ChatMessage::fromJson(object(R"({
      "id": "0d7a3e0c-5b1f-4c53-9c1e-2b8d5a6f7e10", "role": "system", "author": "Flow",
      "text": "Готово", "timestamp": "2025-03-01T09:30:00Z",
      "attachments": [{"id": "1d7a3e0c-5b1f-4c53-9c1e-2b8d5a6f7e10", "name": "n.txt", "size": 3}]
    })"));
    QVERIFY(m);
    // QUuid compares by value, so the case of the letters plays no part here; it matters only for
    // the written string below.
    QCOMPARE(m->id, QUuid(QStringLiteral("0D7A3E0C-5B1F-4C53-9C1E-2B8D5A6F7E10")));
    QCOMPARE(m->role, MessageRole::system);
    QCOMPARE(m->reaction, std::nullopt);
    QCOMPARE(m->timestamp, QDateTime(QDate(2025, 3, 1), QTime(9, 30), Qt::UTC));
    QCOMPARE(m->attachments.size(), 1);
    // A missing key reads as no value, which is distinct from an empty string.
    QCOMPARE(m->attachments[0].content, std::nullopt);
    QCOMPARE(m->attachments[0].imagePath, std::nullopt);
    QCOMPARE(m->version, 0);
    QCOMPARE(m->isError, false);
    // Written back with upper-case UUIDs and without the absent keys.
    const QJsonObject written = m->toJson();
    // This compares text, so case counts: QUuid::toString gives lower-case digits in braces by
    // default, and the stored form is upper case without them.
    QCOMPARE(written.value(QStringLiteral("id")).toString(),
             QStringLiteral("0D7A3E0C-5B1F-4C53-9C1E-2B8D5A6F7E10"));
    QVERIFY(!written.contains(QStringLiteral("reaction")));
    const QJsonObject attachment = written.value(QStringLiteral("attachments")).toArray()[0].toObject();
    // QJsonObject returns its keys sorted, hence the alphabetical list. The exact match also shows
    // that content and imagePath are left out altogether, not written as null.
    QCOMPARE(attachment.keys(), (QStringList{"id", "name", "size"}));
  }

  void messageReadFailures_data() {
    QTest::addColumn<QByteArray>("json");
    // The fields that are valid in every row, so that each row fails only for the fault it is
    // named after.
    const QByteArray head =
        R"("id": "0D7A3E0C-5B1F-4C53-9C1E-2B8D5A6F7E10", "author": "a", "text": "t")";
    // The list itself is required, although an empty one is accepted.
    QTest::newRow("no attachments")
        << "{" + head + R"(, "role": "user", "timestamp": "2025-03-01T09:30:00Z"})";
    QTest::newRow("unknown role")
        << "{" + head + R"(, "role": "robot", "timestamp": "2025-03-01T09:30:00Z", "attachments": []})";
    QTest::newRow("capitalised role")
        << "{" + head + R"(, "role": "User", "timestamp": "2025-03-01T09:30:00Z", "attachments": []})";
    QTest::newRow("unknown reaction")
        << "{" + head +
               R"(, "role": "user", "reaction": "heart", "timestamp": "2025-03-01T09:30:00Z", "attachments": []})";
    QTest::newRow("fractional seconds")
        << "{" + head + R"(, "role": "user", "timestamp": "2025-03-01T09:30:00.5Z", "attachments": []})";
    QTest::newRow("date without zone")
        << "{" + head + R"(, "role": "user", "timestamp": "2025-03-01T09:30:00", "attachments": []})";
    // One unreadable attachment fails the whole message; it is not skipped.
    QTest::newRow("bad attachment")
        << "{" + head +
               R"(, "role": "user", "timestamp": "2025-03-01T09:30:00Z", "attachments": [{"id": "x"}]})";
    QTest::newRow("fractional size")
        << "{" + head +
               R"(, "role": "user", "timestamp": "2025-03-01T09:30:00Z", "attachments": [{"id": "0D7A3E0C-5B1F-4C53-9C1E-2B8D5A6F7E10", "name": "n", "size": 1.5}]})";
  }
  void messageReadFailures() {
    QFETCH(QByteArray, json);
    const QJsonDocument doc = QJsonDocument::fromJson(json);
    // Without this check a row with broken JSON would become an empty object, be refused for that
    // reason and pass without testing its own fault.
    QVERIFY2(doc.isObject(), json.constData());
    QString error;
    QCOMPARE(ChatMessage::fromJson(doc.object(), &error).has_value(), false);
    QVERIFY(!error.isEmpty());
  }

  void everyRoleAndReactionRoundTrips() {
    for (MessageRole role : {MessageRole::user, MessageRole::assistant, MessageRole::system}) {
      for (auto reaction : {std::optional<MessageReaction>(), std::optional(MessageReaction::thumbsUp),
                            std::optional(MessageReaction::thumbsDown)}) {
        ChatMessage m;
        m.id = QUuid::createUuid();
        m.role = role;
        m.author = QStringLiteral("Автор");
        m.text = QStringLiteral("текст \"в кавычках\"\n");
        // The 700 ms are there to be lost: the time is stored in whole seconds and cut, so
        // 09:30:15.700 comes back as 09:30:15, not 09:30:16.
        m.timestamp = QDateTime(QDate(2025, 3, 1), QTime(9, 30, 15, 700), Qt::UTC);
        m.reaction = reaction;
        // Version and error flag get values other than their defaults, so that reading back 0 and
        // false proves they are not stored.
        m.version = 5;
        m.isError = true;
        AttachedFile image = file(2048);
        image.imageData = QByteArray("\x89PNG", 4);
        image.imagePath = QStringLiteral("/att/a.png");
        m.attachments = {image};
        const auto back = ChatMessage::fromJson(m.toJson());
        QVERIFY(back);
        QCOMPARE(back->role, role);
        QCOMPARE(back->reaction, reaction);
        QCOMPARE(back->text, m.text);
        QCOMPARE(back->timestamp, QDateTime(QDate(2025, 3, 1), QTime(9, 30, 15), Qt::UTC));
        QCOMPARE(back->version, 0);
        QCOMPARE(back->isError, false);
        // The image bytes stay in memory only; the path is what survives storing.
        QCOMPARE(back->attachments[0].imageData, std::nullopt);
        QCOMPARE(back->attachments[0].imagePath, image.imagePath);
      }
    }
    QCOMPARE(messageRoleRawValue(MessageRole::assistant), QStringLiteral("assistant"));
    QCOMPARE(messageReactionRawValue(MessageReaction::thumbsDown), QStringLiteral("thumbsDown"));
  }

  void attachmentsDifferingOnlyInImageBytesDiffer() {
    AttachedFile a = file(10);
    AttachedFile b = a;
    QVERIFY(a == b);
    a.imageData = QByteArray("x");
    b.imageData = QByteArray("y");
    QVERIFY(!(a == b));
  }

  // Units are powers of 1024. Bytes and KB are whole numbers with the rest cut off: 2047 / 1024 is
  // just under 2 and shows as 1 KB. From 1048576 on, MB has one decimal: 5767168 / 1048576 = 5.5.
  void formattedSize_data() {
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QString>("text");
    QTest::newRow("0") << qint64(0) << QStringLiteral("0 B");
    QTest::newRow("512") << qint64(512) << QStringLiteral("512 B");
    QTest::newRow("1023") << qint64(1023) << QStringLiteral("1023 B");
    QTest::newRow("1024") << qint64(1024) << QStringLiteral("1 KB");
    QTest::newRow("2047") << qint64(2047) << QStringLiteral("1 KB");
    QTest::newRow("1048575") << qint64(1048575) << QStringLiteral("1023 KB");
    QTest::newRow("1048576") << qint64(1048576) << QStringLiteral("1.0 MB");
    QTest::newRow("5.5 MB") << qint64(5767168) << QStringLiteral("5.5 MB");
  }
  void formattedSize() {
    QFETCH(qint64, size);
    QFETCH(QString, text);
    QCOMPARE(file(size).formattedSize(), text);
  }

  void bubbleGradients() {
    const QLinearGradient user = messageRoleBubbleGradient(MessageRole::user);
    // In ObjectMode the coordinates run from 0 to 1 across the painted shape, so (0,0) to (1,1) is
    // its diagonal at any bubble size.
    QCOMPARE(user.coordinateMode(), QGradient::ObjectMode);
    QCOMPARE(user.start(), QPointF(0, 0));
    QCOMPARE(user.finalStop(), QPointF(1, 1));
    // Names compare the colours as 8-bit channels, which hides float rounding: 0.388, 0.4 and
    // 0.945 become 99, 102 and 241.
    QCOMPARE(user.stops().first().second.name(), QColor::fromRgbF(0.388f, 0.4f, 0.945f).name());
    const QLinearGradient system = messageRoleBubbleGradient(MessageRole::system);
    // QColor keeps alpha as an integer, so the value read back is only close to 0.1.
    QVERIFY(qAbs(system.stops().first().second.alphaF() - 0.1f) < 0.01f);
    QVERIFY(qAbs(system.stops().last().second.alphaF() - 0.04f) < 0.01f);
  }

  void viewModelSignalsRealChangesOnly() {
    ChatViewModel vm;
    QVERIFY(vm.messages().isEmpty() && vm.draftTask().isEmpty() && vm.attachedFiles().isEmpty());
    QVERIFY(vm.patchHighlights().isEmpty() && !vm.suggestedAgent());
    QSignalSpy messages(&vm, &ChatViewModel::messagesChanged);
    QSignalSpy draft(&vm, &ChatViewModel::draftTaskChanged);
    QSignalSpy files(&vm, &ChatViewModel::attachedFilesChanged);
    QSignalSpy highlights(&vm, &ChatViewModel::patchHighlightsChanged);
    QSignalSpy agent(&vm, &ChatViewModel::suggestedAgentChanged);

    ChatMessage m;
    m.id = QUuid::createUuid();
    m.text = QStringLiteral("a");
    vm.setMessages({m});
    // An equal list must not signal again.
    vm.setMessages({m});
    QCOMPARE(messages.count(), 1);
    m.version = 1;  // a streamed update shows even when the text is the same
    vm.setMessages({m});
    QCOMPARE(messages.count(), 2);

    vm.setDraftTask(QStringLiteral("x"));
    vm.setDraftTask(QStringLiteral("x"));
    QCOMPARE(draft.count(), 1);
    vm.setAttachedFiles({file(1)});
    QCOMPARE(files.count(), 1);
    // Made once and used for both calls, because a second currentDateTimeUtc() could differ and
    // make the highlights unequal.
    PatchHighlight h{{{PatchHighlight::DiffLine::Kind::added, QStringLiteral("+x")}}, QDateTime::currentDateTimeUtc()};
    vm.setPatchHighlights({{m.id, h}});
    vm.setPatchHighlights({{m.id, h}});
    QCOMPARE(highlights.count(), 1);
    vm.setSuggestedAgent(LocalAgent::builtInAgents().first());
    vm.setSuggestedAgent(LocalAgent::builtInAgents().first());
    vm.setSuggestedAgent(std::nullopt);
    // Setting the agent signals once, the equal repeat does not, and clearing it signals again.
    QCOMPARE(agent.count(), 2);
  }
};

QTEST_GUILESS_MAIN(ChatRecordsTest)
#include "tst_chat_records.moc"
