// The chat tab's list at size: a long conversation loaded page after page,
// and replies so long that the chat is far taller than a widget may be.
#include "agents/agent_store.h"
#include "orchestration/app_view_model.h"
#include "support/chat_messages.h"
#include "support/temp_home.h"
#include "ui/chat/chat_tab_view.h"
#include "ui/chat/message_bubble.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>

using namespace korvantis;

namespace {

// The scroll view the tab's bubbles are shown in.
QAbstractScrollArea* listOf(ChatTabView& tab) {
  for (MessageBubble* bubble : tab.visibleBubbles())
    for (QWidget* w = bubble->parentWidget(); w; w = w->parentWidget())
      if (auto* area = qobject_cast<QAbstractScrollArea*>(w)) return area;
  return nullptr;
}

// Bubbles alive, those left for deletion gone first.
qsizetype bubblesMade(ChatTabView& tab) {
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  return tab.findChildren<MessageBubble*>().size();
}

// Whether the widget has some of itself inside the list's viewport.
bool inSight(QWidget* widget, QAbstractScrollArea* list) {
  if (!widget->isVisible()) return false;
  const QRect r(widget->mapTo(list->viewport(), QPoint(0, 0)), widget->size());
  return r.intersects(list->viewport()->rect());
}

}  // namespace

class ChatListTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  // "Load more messages" pressed until a conversation of a thousand
  // messages is all loaded: the tab has bubbles for the messages near sight
  // only, however many the window holds, and the oldest is there when the
  // list is scrolled to its top.
  void loadingEarlierMessagesKeepsTheBubblesNearSight() {
    test::TempHome home;
    AppViewModel vm(std::make_unique<AgentStore>());
    constexpr int kMessages = 1001;
    QList<ChatMessage> all;
    for (int i = 0; i < kMessages; ++i)
      all << test::chatMessage(i % 2 ? MessageRole::assistant : MessageRole::user,
                     QStringLiteral("Сообщение %1: проверь сборку и тесты 🚀").arg(i));
    vm.chat().setMessages(all);
    ChatTabView tab(vm, false, {});
    tab.resize(900, 700);
    tab.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tab));
    QCoreApplication::processEvents();
    const qsizetype atFirst = bubblesMade(tab);
    QVERIFY(atFirst > 0);
    for (int press = 0; press < 40 && tab.showsLoadMore(); ++press) {
      tab.loadMore();
      QCoreApplication::processEvents();
      QVERIFY2(bubblesMade(tab) <= 40, qPrintable(QStringLiteral("%1 bubbles after press %2").arg(bubblesMade(tab)).arg(press + 1)));
    }
    QVERIFY(!tab.showsLoadMore());
    QVERIFY(tab.displayedMessageCount() >= kMessages);
    // The newest at the bottom, the oldest at the top.
    QAbstractScrollArea* list = listOf(tab);
    QVERIFY(list);
    const auto textsInSight = [&] {
      QCoreApplication::processEvents();
      QStringList texts;
      for (MessageBubble* bubble : tab.visibleBubbles())
        if (inSight(bubble, list)) texts << bubble->text();
      return texts;
    };
    list->verticalScrollBar()->triggerAction(QAbstractSlider::SliderToMaximum);
    QTRY_VERIFY2(textsInSight().contains(all.last().text), qPrintable(textsInSight().join(QLatin1Char('|'))));
    list->verticalScrollBar()->triggerAction(QAbstractSlider::SliderToMinimum);
    QTRY_VERIFY2(textsInSight().contains(all.first().text), qPrintable(textsInSight().join(QLatin1Char('|'))));
    QVERIFY2(bubblesMade(tab) <= 40, qPrintable(QString::number(bubblesMade(tab))));
  }

  // Replies of hundreds of thousands of lines make the chat taller than a
  // widget may be (16,777,215 pixels), whether one reply does or several
  // together: at every place the scroll bar is moved to, the text of that
  // place is shown (the prose in sight is written, and it is the part of
  // the reply that lies there).
  void aChatTallerThanAWidgetShowsItsTextEverywhere_data() {
    QTest::addColumn<int>("replies");
    QTest::addColumn<int>("lines");
    QTest::newRow("one reply taller than a widget") << 1 << 960000;
    QTest::newRow("three replies together taller than a widget") << 3 << 340000;
  }
  void aChatTallerThanAWidgetShowsItsTextEverywhere() {
    QFETCH(int, replies);
    QFETCH(int, lines);
    // Lines of one letter, each a block of its own, the tallest text for
    // its length; every 1000th line a mark of its number in the chat.
    constexpr int kMarkEvery = 1000;
    test::TempHome home;
    AppViewModel vm(std::make_unique<AgentStore>());
    QList<ChatMessage> all;
    int line = 0;
    for (int r = 0; r < replies; ++r) {
      all << test::chatMessage(MessageRole::user, QStringLiteral("Напиши длинный ответ %1").arg(r));
      QString text;
      text.reserve(qsizetype(lines) * 2 + lines / kMarkEvery * 8);
      for (int i = 0; i < lines; ++i, ++line)
        text += line % kMarkEvery ? QStringLiteral("x\n") : QStringLiteral("@%1\n").arg(line);
      all << test::chatMessage(MessageRole::assistant, text);
    }
    const int total = line;
    vm.chat().setMessages(all);
    ChatTabView tab(vm, false, {});
    tab.resize(900, 700);
    tab.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tab));
    QAbstractScrollArea* list = nullptr;
    QTRY_VERIFY((list = listOf(tab)));
    QScrollBar* bar = list->verticalScrollBar();
    // The replies are parsed, and the chat is as tall as they make it.
    QTRY_VERIFY_WITH_TIMEOUT(bar->maximum() > 1000000, 60000);
    // The line at the top of the view: the last mark at or above it, and
    // how many lines below that mark it lies.
    const auto lineInSight = [&]() -> int {
      for (QTextEdit* prose : list->viewport()->findChildren<QTextEdit*>()) {
        // Ten pixels below the view's top, in the middle of the text.
        const QPoint probe(prose->viewport()->width() / 2, prose->viewport()->mapFrom(list->viewport(), QPoint(0, 10)).y());
        if (!inSight(prose, list) || !prose->viewport()->rect().contains(probe)) continue;
        const QTextCursor at = prose->cursorForPosition(probe);
        for (QTextBlock b = at.block(); b.isValid(); b = b.previous()) {
          const QString text = b.text();
          if (text.startsWith(QLatin1Char('@'))) return text.mid(1).toInt() + (at.blockNumber() - b.blockNumber());
        }
      }
      return -1;
    };
    for (const double place : {0.2, 0.36, 0.55, 0.8, 0.97}) {
      // The share of the column above the view is about the share of the
      // lines above it (the bar moved there again while the heights of the
      // replies are still being found).
      const int expected = int(place * total);
      const auto inPlace = [&] {
        bar->setValue(int(std::lround(place * bar->maximum())));
        return std::abs(lineInSight() - expected) < total / 20;
      };
      QTRY_VERIFY2_WITH_TIMEOUT(inPlace(),
                                qPrintable(QStringLiteral("at %1 of the range: line %2 in sight, about %3 expected")
                                               .arg(place)
                                               .arg(lineInSight())
                                               .arg(expected)),
                                20000);
    }
  }
};

QTEST_MAIN(ChatListTest)
#include "tst_chat_list.moc"
