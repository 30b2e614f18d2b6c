// Where the chat and the Artifacts tab show their lists, in the whole
// window: the chat at its end follows the newest reply as it streams in, and
// a new message; a user who scrolled up stays where they are while a reply
// streams and when it ends; a tab switch and back shows each list where it
// was left, at its end (still following) or in the middle, with the code
// cards in sight built before they are shown.
#include "artifacts/artifacts_tab_view.h"
#include "artifacts/smart_code_block.h"
#include "base/frame_step.h"
#include "orchestration/app_view_model.h"
#include "support/chat_messages.h"
#include "support/stand_in_web_pages.h"
#include "support/temp_home.h"
#include "ui/chat/chat_tab_view.h"
#include "ui/chat/message_bubble.h"
#include "ui/common/lazy_column.h"
#include "ui/window/content_view.h"
#include "ui/window/content_view_main_panel.h"
#include "ui/window/content_view_state.h"
#include "window_test_tasks.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>

using namespace korvantis;

namespace {

constexpr qint64 kFrameMs = FrameStep::kStepMs;

// A reply of a dozen sections of prose, each with a short code block.
QString mediumReply(int seed) {
  QString text;
  for (int section = 0; section < 12; ++section)
    text += QStringLiteral("## Раздел %1.%2\n\nАбзац ответа, который занимает в чате строку или две, чтобы было что "
                           "листать; the text goes on a little more so that it wraps.\n\n```cpp\nint step%1_%2 = %2;\n```\n\n")
                .arg(seed)
                .arg(section);
  return text;
}

// `shortMessages` short messages, then two medium replies to two requests.
QList<ChatMessage> ordinaryChat(int shortMessages) {
  QList<ChatMessage> all;
  for (int i = 0; i < shortMessages; ++i)
    all << test::chatMessage(i % 2 ? MessageRole::assistant : MessageRole::user, QStringLiteral("short message %1").arg(i));
  for (int i = 0; i < 2; ++i) {
    all << test::chatMessage(MessageRole::user, QStringLiteral("medium task %1").arg(i));
    all << test::chatMessage(MessageRole::assistant, mediumReply(i));
  }
  return all;
}

// The whole window over a view model, on a clock of its own.
struct Window {
  test::StandInWebPages webPages;
  test::TempHome home;
  ManualClock clock;
  AppViewModel vm{std::make_unique<AgentStore>()};
  ContentView view{&vm, &clock};

  Window() {
    view.resize(1280, 820);
    view.show();
    settle();
  }
  static void settle() {
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
  }
  void showTab(ContentViewMainTab tab) {
    view.state()->setMainTab(tab);
    settle();
  }
  ChatTabView* chat() const { return qobject_cast<ChatTabView*>(view.mainPanel()->tabContent()); }
  ArtifactsTabView* artifacts() const { return qobject_cast<ArtifactsTabView*>(view.mainPanel()->tabContent()); }
  // A key pressed on the chat's list, as on the list with the focus.
  void chatKey(Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
    QTest::keyClick(chat()->listView(), key, modifiers);
    settle();
  }
  // The user sends a task: their message, and the reply it gets, empty.
  QUuid send(const QString& task) {
    vm.chat().appendMessage(test::chatMessage(MessageRole::user, task));
    vm.setIsSending(true);
    const ChatMessage reply = test::chatMessage(MessageRole::assistant, QString());
    vm.chat().appendMessage(reply);
    settle();
    return reply.id;
  }
  // `count` lines (each fifth with a code block) stream into the reply, a
  // frame step apart.
  void stream(const QUuid& reply, int from, int count) {
    for (int tick = from; tick < from + count; ++tick) {
      QString piece = QStringLiteral("tick %1 — строка потока, которая идёт раз в полсекунды.\n\n").arg(tick, 2, 10, QLatin1Char('0'));
      if (tick % 5 == 2) piece += QStringLiteral("```python\ndef tick_%1():\n    return %1\n```\n\n").arg(tick);
      vm.chat().appendToMessageText(reply, piece);
      clock.advance(kFrameMs);
      settle();
    }
  }
  void endReply() {
    vm.setIsSending(false);
    settle();
  }
};

// Where the bottom of a message's bubble is in the list's view (-1: it has
// no bubble near sight).
int bottomOf(ChatTabView* chat, const QUuid& id) {
  for (MessageBubble* bubble : chat->visibleBubbles())
    if (bubble->message().id == id) return bubble->mapTo(chat->listView()->viewport(), QPoint(0, bubble->height())).y();
  return -1;
}

// The end of the message is in sight, at the bottom of the view (below it,
// at most the typing bubble).
bool endInSight(ChatTabView* chat, const QUuid& id) {
  const int bottom = bottomOf(chat, id);
  const int height = chat->listView()->viewport()->height();
  return bottom >= height - 120 && bottom <= height;
}

// What the view shows 10 pixels below its top: the message, the line of
// its text (or the code of its card) there, and where that line's top is.
struct Shown {
  QUuid id;
  QString text;
  int top = 0;
  bool operator==(const Shown&) const = default;
};
Shown shownAtTop(ChatTabView* chat) {
  QWidget* viewport = chat->listView()->viewport();
  const QPoint probe(viewport->width() / 3, 10);
  for (MessageBubble* bubble : chat->visibleBubbles()) {
    if (!bubble->isVisible() || !QRect(bubble->mapTo(viewport, QPoint(0, 0)), bubble->size()).contains(probe)) continue;
    for (SmartCodeBlock* card : bubble->findChildren<SmartCodeBlock*>()) {
      const QPoint at = card->mapTo(viewport, QPoint(0, 0));
      if (card->isVisible() && QRect(at, card->size()).contains(QPoint(at.x() + 1, probe.y())))
        return {bubble->message().id, card->inputs().code, at.y()};
    }
    for (QTextEdit* prose : bubble->findChildren<QTextEdit*>()) {
      const QPoint at = prose->viewport()->mapFrom(viewport, probe);
      if (!prose->isVisible() || at.y() < 0 || at.y() >= prose->viewport()->height()) continue;
      const QTextBlock block = prose->cursorForPosition(QPoint(1, at.y())).block();
      const int top = int(prose->document()->documentLayout()->blockBoundingRect(block).top());
      return {bubble->message().id, block.text(), prose->viewport()->mapTo(viewport, QPoint(0, top)).y()};
    }
    return {bubble->message().id, QString(), bubble->mapTo(viewport, QPoint(0, 0)).y()};
  }
  return {};
}
char* toString(const Shown& shown) {
  return QTest::toString(QStringLiteral("\"%1\" at %2 in %3").arg(shown.text.left(40)).arg(shown.top).arg(shown.id.toString()));
}

// The code cards in the view not built yet (each would show an empty frame).
int emptyCardsInSight(ChatTabView* chat) {
  QWidget* viewport = chat->listView()->viewport();
  int empty = 0;
  for (SmartCodeBlock* card : viewport->findChildren<SmartCodeBlock*>()) {
    const QRect r(card->mapTo(viewport, QPoint(0, 0)), card->size());
    if (card->isVisibleTo(viewport) && r.intersects(viewport->rect()) && !card->isBuilt()) ++empty;
  }
  return empty;
}

}  // namespace

class ChatPlacesTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  // At its end the chat follows the reply as it streams in: sent with the
  // view at the end (Ctrl+End), or taken to the end while it streams.
  void theChatAtItsEndFollowsTheReply_data() {
    QTest::addColumn<bool>("endFirst");
    QTest::newRow("sent with the view at the end") << true;
    QTest::newRow("Ctrl+End while the reply streams") << false;
  }
  void theChatAtItsEndFollowsTheReply() {
    QFETCH(bool, endFirst);
    Window w;
    w.vm.chat().setMessages(ordinaryChat(12));
    w.showTab(ContentViewMainTab::chat);
    if (endFirst) w.chatKey(Qt::Key_End, Qt::ControlModifier);
    const QUuid reply = w.send(QStringLiteral("ticks task"));
    w.stream(reply, 0, 3);
    if (!endFirst) {
      w.chatKey(Qt::Key_Home, Qt::ControlModifier);
      w.stream(reply, 3, 3);
      w.chatKey(Qt::Key_End, Qt::ControlModifier);
    }
    for (int tick = 6; tick < 36; tick += 3) {
      w.stream(reply, tick, 3);
      QVERIFY2(endInSight(w.chat(), reply),
               qPrintable(QStringLiteral("tick %1: the reply ends at %2 in a view of %3")
                              .arg(tick + 2)
                              .arg(bottomOf(w.chat(), reply))
                              .arg(w.chat()->listView()->viewport()->height())));
    }
    // The reply ends and a message comes after it: the chat goes on to it.
    w.endReply();
    const ChatMessage note = test::chatMessage(MessageRole::system, QStringLiteral("Auto-QA: шаги не найдены."), QStringLiteral("Auto-QA"));
    w.vm.chat().appendMessage(note);
    w.settle();
    QVERIFY(endInSight(w.chat(), note.id));
  }

  // A user who scrolled up while a reply streams stays where they are, in a
  // chat of more messages than the list holds (the oldest leave it as new
  // ones come): the same message at the same place while the reply grows,
  // when it ends and when a message comes after it.
  void aScrolledUpChatStaysPut() {
    Window w;
    w.vm.chat().setMessages(ordinaryChat(60));
    w.showTab(ContentViewMainTab::chat);
    w.chatKey(Qt::Key_End, Qt::ControlModifier);
    const QUuid reply = w.send(QStringLiteral("ticks task"));
    w.stream(reply, 0, 4);
    w.chatKey(Qt::Key_PageUp);
    w.chatKey(Qt::Key_PageUp);
    w.chatKey(Qt::Key_PageUp);
    const Shown before = shownAtTop(w.chat());
    QVERIFY(!before.id.isNull());
    w.stream(reply, 4, 20);
    QCOMPARE(shownAtTop(w.chat()), before);
    w.endReply();
    QCOMPARE(shownAtTop(w.chat()), before);
    w.vm.chat().appendMessage(
        test::chatMessage(MessageRole::system, QStringLiteral("Auto-QA: шаги не найдены."), QStringLiteral("Auto-QA")));
    w.settle();
    QCOMPARE(shownAtTop(w.chat()), before);
  }

  // Chat -> Output -> Chat: the chat shows the place it was left at, its
  // end (and follows the reply on, when one streams) or the same message
  // at the same place; the code cards in sight are built before the chat
  // is painted.
  void aTabSwitchKeepsTheChatsPlace_data() {
    QTest::addColumn<bool>("atEnd");
    QTest::addColumn<bool>("streaming");
    QTest::newRow("at the end") << true << false;
    QTest::newRow("at the end while a reply streams") << true << true;
    QTest::newRow("in the middle") << false << false;
    QTest::newRow("in the middle while a reply streams") << false << true;
  }
  void aTabSwitchKeepsTheChatsPlace() {
    QFETCH(bool, atEnd);
    QFETCH(bool, streaming);
    Window w;
    w.vm.chat().setMessages(ordinaryChat(12));
    w.showTab(ContentViewMainTab::chat);
    QUuid last = w.vm.chat().messages().last().id;
    if (streaming) {
      last = w.send(QStringLiteral("ticks task"));
      w.stream(last, 0, 6);
    }
    if (atEnd) {
      w.chatKey(Qt::Key_End, Qt::ControlModifier);
    } else {
      w.chatKey(Qt::Key_Home, Qt::ControlModifier);
      for (int page = 0; page < 4; ++page) w.chatKey(Qt::Key_PageDown);
      w.chatKey(Qt::Key_Down);
    }
    const Shown before = shownAtTop(w.chat());
    QVERIFY(atEnd ? endInSight(w.chat(), last) : !before.id.isNull());

    w.showTab(ContentViewMainTab::output);
    if (streaming) w.stream(last, 6, 10);
    w.view.state()->setMainTab(ContentViewMainTab::chat);
    // Laid out and placed, not painted yet.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    w.chat()->listView()->place();
    QCOMPARE(emptyCardsInSight(w.chat()), 0);
    w.settle();
    if (atEnd) QVERIFY2(endInSight(w.chat(), last), qPrintable(QString::number(bottomOf(w.chat(), last))));
    else QCOMPARE(shownAtTop(w.chat()), before);
    if (!streaming) return;
    w.stream(last, 16, 12);
    if (atEnd) QVERIFY2(endInSight(w.chat(), last), qPrintable(QString::number(bottomOf(w.chat(), last))));
    else QCOMPARE(shownAtTop(w.chat()), before);
  }

  // Artifacts -> Chat -> Artifacts: the same card at the same place, or
  // the list's end.
  void aTabSwitchKeepsTheArtifactsPlace_data() {
    QTest::addColumn<bool>("atEnd");
    QTest::newRow("at the end") << true;
    QTest::newRow("in the middle") << false;
  }
  void aTabSwitchKeepsTheArtifactsPlace() {
    QFETCH(bool, atEnd);
    Window w;
    TaskItem task = test::windowTask(TaskState::done, QStringLiteral("build"));
    for (int i = 0; i < 300; ++i) {
      TaskArtifact note;
      note.id = QUuid::createUuid();
      note.kind = i % 3 ? ArtifactKind::note : ArtifactKind::command;
      note.title = QStringLiteral("Заметка %1").arg(i);
      note.content = QStringLiteral("line %1\n").arg(i).repeated(1 + i % 4);
      task.artifacts << note;
    }
    w.vm.setTaskQueue({task});
    w.vm.refreshArtifactCenterItems();
    w.showTab(ContentViewMainTab::files);
    QScrollBar* bar = w.artifacts()->list()->verticalScrollBar();
    QVERIFY(bar->maximum() > 0);
    bar->setValue(atEnd ? bar->maximum() : bar->maximum() * 2 / 5);
    w.settle();
    // The card that covers the line 10 pixels below the view's top.
    const auto shown = [&w]() -> std::pair<QUuid, int> {
      QWidget* viewport = w.artifacts()->list()->viewport();
      for (QWidget* row : w.artifacts()->rows()) {
        const int top = row->mapTo(viewport, QPoint(0, 0)).y();
        if (row->isVisible() && top <= 10 && top + row->height() > 10) return {ArtifactsTabView::rowArtifact(row).id, top};
      }
      return {};
    };
    const auto before = shown();
    QVERIFY(!before.first.isNull());

    w.showTab(ContentViewMainTab::chat);
    w.showTab(ContentViewMainTab::files);
    bar = w.artifacts()->list()->verticalScrollBar();
    if (atEnd) QCOMPARE(bar->value(), bar->maximum());
    QCOMPARE(shown(), before);
  }
};

QTEST_MAIN(ChatPlacesTest)
#include "tst_chat_places.moc"
