/*
 * Puts a chat model through appends, edits, removals and whole-list replacements, checking which
 * signals each change sends, when a message's text stamp survives, and which pieces of text are
 * handed out after growth. Each test builds a model of its own and finds messages by their random
 * ids, since row numbers shift when an earlier message is removed. The checks inside a test build
 * on one another: signal counts add up, and each call for grown pieces sets the starting point of
 * the next, so steps can't be reordered freely.
 */
#include "model/chat_view_model.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

using namespace korvantis;

namespace {
ChatMessage message(const QString& text, MessageRole role = MessageRole::assistant) {
  ChatMessage m;
  m.id = QUuid::createUuid();
  m.role = role;
  m.text = text;
  return m;
}
}  // namespace

// QtTest runs each private slot as a test, and a slot ending in _data supplies the rows for the
// test of the same name.
class ChatViewModelTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void rowLevelChangesNeverReset() {
    ChatViewModel chat;
    // Attached before the first change, so it checks the model's signals and indexes after each
    // one; a broken model rule fails the running test.
    QAbstractItemModelTester tester(&chat, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QSignalSpy reset(&chat, &QAbstractItemModel::modelReset);
    QSignalSpy inserted(&chat, &QAbstractItemModel::rowsInserted);
    QSignalSpy changed(&chat, &QAbstractItemModel::dataChanged);
    QSignalSpy removed(&chat, &QAbstractItemModel::rowsRemoved);
    QSignalSpy edited(&chat, &ChatViewModel::messagesEdited);

    const ChatMessage a = message(QStringLiteral("a"), MessageRole::user);
    // Starts empty, so fifty appends of one letter must leave exactly fifty letters.
    const ChatMessage b = message(QString());
    chat.appendMessage(a);
    chat.appendMessage(b);
    for (int i = 0; i < 50; ++i) QVERIFY(chat.appendToMessageText(b.id, QStringLiteral("x")));
    QCOMPARE(chat.messages().at(1).text, QString(50, QLatin1Char('x')));
    QCOMPARE(inserted.size(), 2);
    // One dataChanged per append: a model that merged several appends into one signal would fail
    // here.
    QCOMPARE(changed.size(), 50);
    QCOMPARE(changed.last().at(0).value<QModelIndex>().row(), 1);
    QCOMPARE(chat.data(chat.index(1), ChatViewModel::TextRole).toString(), chat.messages().at(1).text);

    QVERIFY(chat.editMessage(b.id, [](ChatMessage& m) { ++m.version; }));
    QCOMPARE(chat.messages().at(1).version, 1);
    QVERIFY(chat.removeMessage(a.id));
    QCOMPARE(removed.size(), 1);
    QCOMPARE(chat.indexOfMessage(b.id), 0);  // the index follows the removal
    QVERIFY(chat.appendToMessageText(b.id, QStringLiteral("!")));
    QCOMPARE(reset.size(), 0);
    // Two appended messages, fifty pieces of text, one edit, one removal and the final "!" make
    // 55.
    QCOMPARE(edited.size(), 2 + 50 + 1 + 1 + 1);

    // Unknown ids change nothing; a reaction is not a content edit.
    QVERIFY(!chat.appendToMessageText(QUuid::createUuid(), QStringLiteral("y")));
    QVERIFY(!chat.editMessage(QUuid::createUuid(), [](ChatMessage& m) { m.text.clear(); }));
    QVERIFY(!chat.removeMessage(QUuid::createUuid()));
    QVERIFY(chat.setMessageReaction(b.id, MessageReaction::thumbsUp));
    QCOMPARE(chat.messages().at(0).reaction, std::optional(MessageReaction::thumbsUp));
    QCOMPARE(edited.size(), 55);

    // A list with messages added at the end inserts rows; one with a message
    // edited changes that row; anything else is one reset.
    const int insertedBefore = int(inserted.size()), changedBefore = int(changed.size());
    QList<ChatMessage> longer = chat.messages();
    longer.append(message(QStringLiteral("c")));
    longer.append(message(QStringLiteral("d")));
    chat.setMessages(longer);
    // One more signal, not two: both new messages arrive as a single inserted range.
    QCOMPARE(inserted.size(), insertedBefore + 1);
    QCOMPARE(chat.rowCount(), 3);
    // Row 0 is still b, so row 1 is "c"; its id stays the same and only the text differs.
    longer[1].text = QStringLiteral("c2");
    chat.setMessages(longer);
    QCOMPARE(changed.size(), changedBefore + 1);
    QCOMPARE(changed.last().at(0).value<QModelIndex>().row(), 1);
    QCOMPARE(reset.size(), 0);
    QCOMPARE(chat.indexOfMessage(longer.at(2).id), 2);
    // The model now holds b, c and d, none of which is in the new list, so no row can be kept. The
    // id lookup must be rebuilt too: a is found at 0 and b no longer.
    chat.setMessages({a});
    QCOMPARE(reset.size(), 1);
    QCOMPARE(chat.indexOfMessage(a.id), 0);
    QCOMPARE(chat.indexOfMessage(b.id), -1);
  }

  // A view holding a message's text takes the next one without comparing
  // the two while the mark stays: only appending may keep it.
  void aTextKeepsItsStampOnlyWhileItGrows_data() {
    // The number picks the case in the test's switch, so a new row needs a matching case there.
    QTest::addColumn<int>("change");
    QTest::addColumn<bool>("keeps");
    QTest::newRow("appended to") << 0 << true;
    QTest::newRow("a reaction") << 1 << true;
    QTest::newRow("edited text") << 2 << false;
    // Both words have six letters, so a stamp renewed only when the length changes would fail this
    // row.
    QTest::newRow("edited, text the same length") << 3 << false;
    QTest::newRow("the list set again") << 4 << false;
    QTest::newRow("removed and added again") << 5 << false;
  }
  void aTextKeepsItsStampOnlyWhileItGrows() {
    QFETCH(int, change);
    QFETCH(bool, keeps);
    ChatViewModel chat;
    const ChatMessage reply = message(QStringLiteral("начало"));
    chat.appendMessage(message(QStringLiteral("вопрос"), MessageRole::user));
    chat.appendMessage(reply);
    const quint64 stamp = chat.textStamp(reply.id);
    QVERIFY(stamp != 0);
    // Asking again must not renew the stamp, or the comparison at the end would say nothing about
    // the change.
    QCOMPARE(chat.textStamp(reply.id), stamp);
    switch (change) {
      case 0: chat.appendToMessageText(reply.id, QStringLiteral(" и продолжение")); break;
      case 1: chat.setMessageReaction(reply.id, MessageReaction::thumbsUp); break;
      case 2: chat.editMessage(reply.id, [](ChatMessage& m) { m.text = QStringLiteral("другое"); }); break;
      case 3: chat.editMessage(reply.id, [](ChatMessage& m) { m.text = QStringLiteral("НАЧАЛО"); }); break;
      case 4: {
        QList<ChatMessage> list = chat.messages();
        list.last().text.prepend(QStringLiteral("> "));
        chat.setMessages(list);
        break;
      }
      case 5: {
        // Copied by value before the removal. The same id and text come back, yet the stamp must
        // be new.
        const ChatMessage same = *chat.message(reply.id);
        chat.removeMessage(reply.id);
        chat.appendMessage(same);
        break;
      }
    }
    QCOMPARE(chat.textStamp(reply.id) == stamp, keeps);
    QVERIFY(chat.textStamp(reply.id) != 0);
  }

  // What a save takes of a growing text: what was appended between two
  // calls, each time; the whole text again once it changed otherwise or
  // paused for a call.
  void aGrownTextComesInPiecesOfWhatWasAppended() {
    ChatViewModel chat;
    const ChatMessage reply = message(QStringLiteral("начало"));
    chat.appendMessage(message(QStringLiteral("вопрос"), MessageRole::user));
    chat.appendMessage(reply);
    QVERIFY(chat.grownTextPieces().isEmpty());
    chat.appendToMessageText(reply.id, QStringLiteral(" один"));
    // The first piece is the whole text as it stood at the previous call; each later append is a
    // piece of its own.
    QCOMPARE(chat.grownTextPieces().value(reply.id), (QStringList{QStringLiteral("начало"), QStringLiteral(" один")}));
    // What was appended is handed on as it came, not copied.
    const QString two = QStringLiteral(" два");
    chat.appendToMessageText(reply.id, two);
    chat.appendToMessageText(reply.id, QStringLiteral(" три"));
    const QStringList grown = chat.grownTextPieces().value(reply.id);
    // The list goes on from the earlier pieces, and two appends between calls stay two pieces.
    QCOMPARE(grown, (QStringList{QStringLiteral("начало"), QStringLiteral(" один"), two, QStringLiteral(" три")}));
    // Compares buffer addresses, because equal characters alone would also pass for a copy.
    QCOMPARE(grown.at(2).constData(), two.constData());
    QVERIFY(chat.grownTextPieces().isEmpty());
    // After a pause it begins anew.
    chat.appendToMessageText(reply.id, QStringLiteral(" четыре"));
    QCOMPARE(chat.grownTextPieces().value(reply.id),
             (QStringList{QStringLiteral("начало один два три"), QStringLiteral(" четыре")}));
    // Changed in place, the length kept, and grown after.
    chat.appendToMessageText(reply.id, QStringLiteral("!"));
    // Replaces the six letters of the first word. The "!" appended before this edit therefore
    // belongs to the new whole text, and only the "?" after it is a separate piece.
    chat.editMessage(reply.id, [](ChatMessage& m) { m.text.replace(0, 6, QStringLiteral("НАЧАЛО")); });
    chat.appendToMessageText(reply.id, QStringLiteral("?"));
    QCOMPARE(chat.grownTextPieces().value(reply.id),
             (QStringList{QStringLiteral("НАЧАЛО один два три четыре!"), QStringLiteral("?")}));
    // Changed after it grew: left out, the text goes whole.
    chat.appendToMessageText(reply.id, QStringLiteral("."));
    chat.editMessage(reply.id, [](ChatMessage& m) { m.text = QStringLiteral("иначе"); });
    QVERIFY(chat.grownTextPieces().isEmpty());
    // Growth followed by removal: a message that is gone must leave no pieces behind.
    chat.appendToMessageText(reply.id, QStringLiteral("."));
    chat.removeMessage(reply.id);
    QVERIFY(chat.grownTextPieces().isEmpty());
  }
};

QTEST_GUILESS_MAIN(ChatViewModelTest)
#include "tst_chat_view_model.moc"
