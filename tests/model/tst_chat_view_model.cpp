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

class ChatViewModelTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void rowLevelChangesNeverReset() {
    ChatViewModel chat;
    QAbstractItemModelTester tester(&chat, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QSignalSpy reset(&chat, &QAbstractItemModel::modelReset);
    QSignalSpy inserted(&chat, &QAbstractItemModel::rowsInserted);
    QSignalSpy changed(&chat, &QAbstractItemModel::dataChanged);
    QSignalSpy removed(&chat, &QAbstractItemModel::rowsRemoved);
    QSignalSpy edited(&chat, &ChatViewModel::messagesEdited);

    const ChatMessage a = message(QStringLiteral("a"), MessageRole::user);
    const ChatMessage b = message(QString());
    chat.appendMessage(a);
    chat.appendMessage(b);
    for (int i = 0; i < 50; ++i) QVERIFY(chat.appendToMessageText(b.id, QStringLiteral("x")));
    QCOMPARE(chat.messages().at(1).text, QString(50, QLatin1Char('x')));
    QCOMPARE(inserted.size(), 2);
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
    QCOMPARE(edited.size(), 2 + 50 + 1 + 1 + 1);

    // Unknown ids change nothing; a reaction is not a content edit.
    QVERIFY(!chat.appendToMessageText(QUuid::createUuid(), QStringLiteral("y")));
    QVERIFY(!chat.editMessage(QUuid::createUuid(), [](ChatMessage& m) { m.text.clear(); }));
    QVERIFY(!chat.removeMessage(QUuid::createUuid()));
    QVERIFY(chat.setMessageReaction(b.id, MessageReaction::thumbsUp));
    QCOMPARE(chat.messages().at(0).reaction, std::optional(MessageReaction::thumbsUp));
    QCOMPARE(edited.size(), 55);

    // Replacing the whole conversation is one reset.
    chat.setMessages({a});
    QCOMPARE(reset.size(), 1);
    QCOMPARE(chat.indexOfMessage(a.id), 0);
    QCOMPARE(chat.indexOfMessage(b.id), -1);
  }
};

QTEST_GUILESS_MAIN(ChatViewModelTest)
#include "tst_chat_view_model.moc"
