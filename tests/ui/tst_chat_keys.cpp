// The keys that move a list move the chat, with the focus in the text of a
// bubble after a click as well as on the list itself.
#include "agents/agent_store.h"
#include "base/background_pool.h"
#include "orchestration/app_view_model.h"
#include "support/chat_messages.h"
#include "support/temp_home.h"
#include "ui/common/lazy_column.h"
#include "ui/chat/chat_tab_view.h"
#include "ui/chat/message_bubble.h"

#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QScrollBar>
#include <QSemaphore>
#include <QTest>
#include <QTextEdit>
#include <QVBoxLayout>
#include <optional>

using namespace korvantis;

namespace {

// Whether some of the widget lies in the list's viewport.
bool inSight(QWidget* widget, LazyColumn* list) {
  if (!widget || !widget->isVisible()) return false;
  const QRect r(widget->mapTo(list->viewport(), QPoint(0, 0)), widget->size());
  return r.intersects(list->viewport()->rect());
}

// The bubble of the message with that text, in sight.
bool bubbleInSight(ChatTabView& tab, const QString& text) {
  for (MessageBubble* bubble : tab.visibleBubbles())
    if (bubble->text() == text && inSight(bubble, tab.listView())) return true;
  return false;
}

// A widget shown near that height of the view (towards its middle).
QWidget* textAt(LazyColumn* list, int y) {
  QWidget* viewport = list->viewport();
  const int step = y < viewport->height() / 2 ? 4 : -4;
  for (int at = y; at > 0 && at < viewport->height(); at += step)
    for (int x = 40; x < viewport->width(); x += 40)
      if (QWidget* w = viewport->childAt(x, at); w && w != viewport) return w;
  return nullptr;
}

// Where the widget's top is in the list's view.
int topIn(QWidget* widget, LazyColumn* list) { return widget->mapTo(list->viewport(), QPoint(0, 0)).y(); }

// A long reply in Markdown: paragraphs wrapped at the view's width, lists,
// headings and code blocks, each reply a little different.
QString longReply(int seed) {
  QString text;
  for (int part = 0; text.size() < 240 * 1024; ++part) {
    text += QStringLiteral("## Шаг %1.%2\n\n").arg(seed).arg(part);
    for (int p = 0; p < 1 + (part + seed) % 4; ++p)
      text += QStringLiteral("Разбор конфигурации читает файл дважды, поэтому время старта растёт вместе с размером "
                             "проекта; кэш в `ConfigCache` это исправляет. ")
                  .repeated(1 + (part * 7 + p) % 5) +
              QStringLiteral("\n\n");
    if ((part + seed) % 3 == 0)
      text += QStringLiteral("- пункт один\n- пункт два\n- пункт три\n\n");
    if ((part + seed) % 5 == 1)
      text += QStringLiteral("```cpp\n") + QStringLiteral("int value = compute(%1);\n").arg(part).repeated(3 + part % 9) +
              QStringLiteral("```\n\n");
  }
  return text;
}

// Holds the program's background threads until it goes: what is started
// on them meanwhile (the replies' parses) waits.
class HeldBackground {
 public:
  HeldBackground() : threads_(backgroundPool().maxThreadCount()) {
    backgroundPool().waitForDone();
    backgroundPool().setMaxThreadCount(1);
    backgroundPool().start([this] { gate_.acquire(); });
  }
  ~HeldBackground() {
    gate_.release();
    backgroundPool().waitForDone();
    backgroundPool().setMaxThreadCount(threads_);
  }
  HeldBackground(const HeldBackground&) = delete;
  HeldBackground& operator=(const HeldBackground&) = delete;

 private:
  int threads_;
  QSemaphore gate_;
};

// Until the column keeps its height for three looks in a row.
void settle(LazyColumn* list) {
  qint64 height = -1;
  for (int still = 0; still < 3;) {
    QTest::qWait(150);
    const qint64 now = list->contentHeight();
    still = now == height ? still + 1 : 0;
    height = now;
  }
}

}  // namespace

class ChatKeysTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void keysMoveTheChat_data() {
    QTest::addColumn<bool>("clickInText");
    QTest::newRow("after a click in a bubble's text") << true;
    QTest::newRow("with the focus on the list") << false;
  }
  void keysMoveTheChat() {
    QFETCH(bool, clickInText);
    test::TempHome home;
    AppViewModel vm(std::make_unique<AgentStore>());
    QList<ChatMessage> all;
    const QString paragraph = QStringLiteral("Строка ответа, которая занимает место в чате и переносится по ширине.\n\n");
    for (int i = 0; i < 24; ++i)
      all << test::chatMessage(i % 2 ? MessageRole::assistant : MessageRole::user,
                     QStringLiteral("message %1\n\n").arg(i) + paragraph.repeated(i % 2 ? 12 : 1));
    vm.chat().setMessages(all);
    // The chat above a field that takes the focus as the composer does.
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* chat = new ChatTabView(vm, false, {}, Clock::system(), &window);
    column->addWidget(chat);
    column->addWidget(new QLineEdit(&window));
    ChatTabView& tab = *chat;
    window.resize(900, 640);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    LazyColumn* list = tab.listView();
    QScrollBar* bar = list->verticalScrollBar();
    // From the top, where the first message is.
    bar->setValue(0);
    QTRY_VERIFY(bubbleInSight(tab, all.first().text));
    if (clickInText) {
      QTextEdit* text = nullptr;
      for (QTextEdit* prose : list->viewport()->findChildren<QTextEdit*>())
        if (inSight(prose, list) && prose->height() > 10) text = prose;
      QVERIFY(text);
      QTest::mouseClick(text->viewport(), Qt::LeftButton, {}, QPoint(10, 5));
      QTRY_VERIFY(text->hasFocus());
    } else {
      list->setFocus();
    }

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_End);
    QTRY_VERIFY(bubbleInSight(tab, all.last().text));
    QTRY_COMPARE(bar->value(), bar->maximum());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Home);
    QTRY_VERIFY(bubbleInSight(tab, all.first().text));
    QCOMPARE(bar->value(), 0);
    // Page Down brings what was at the view's bottom to its top, Page Up
    // what was at its top to its bottom (the rows above may take their
    // real heights meanwhile: what is shown moves by a page).
    const int page = list->viewport()->height();
    for (const auto& [key, from] : {std::pair{Qt::Key_PageDown, page - 10}, std::pair{Qt::Key_PageDown, page - 10},
                                    std::pair{Qt::Key_PageUp, 10}}) {
      QPointer<QWidget> shown = textAt(list, from);
      QVERIFY(shown);
      const int before = topIn(shown, list);
      QTest::keyClick(QApplication::focusWidget(), key);
      const int expected = key == Qt::Key_PageDown ? before - page : before + page;
      QTRY_VERIFY2(shown && qAbs(topIn(shown, list) - expected) <= 2,
                   qPrintable(QStringLiteral("at %1, %2 expected").arg(shown ? topIn(shown, list) : -1).arg(expected)));
    }
    QVERIFY(bar->value() > 0);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_End, Qt::ControlModifier);
    QTRY_VERIFY(bubbleInSight(tab, all.last().text));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Home, Qt::ControlModifier);
    QTRY_VERIFY(bubbleInSight(tab, all.first().text));
    QCOMPARE(bar->value(), 0);
  }

  // The thumb let go somewhere on the bar stays there while the rows
  // around take their real heights, in a chat of long Markdown replies
  // shown a part at a time: once the replies are parsed, and as a user
  // meets it in a chat just opened, while they are still being parsed
  // (each reply is as tall as its characters fill until its parse is in).
  void aDroppedThumbStaysWhereItWasDropped_data() {
    QTest::addColumn<double>("share");
    QTest::addColumn<bool>("parsed");
    QTest::newRow("at 30 %") << 0.30 << true;
    QTest::newRow("at 69 %") << 0.69 << true;
    QTest::newRow("at 30 %, the replies still parsed") << 0.30 << false;
    QTest::newRow("at 70 %, the replies still parsed") << 0.70 << false;
  }
  void aDroppedThumbStaysWhereItWasDropped() {
    QFETCH(double, share);
    QFETCH(bool, parsed);
    test::TempHome home;
    AppViewModel vm(std::make_unique<AgentStore>());
    QList<ChatMessage> all;
    for (int i = 0; i < 5; ++i) {
      all << test::chatMessage(MessageRole::user, QStringLiteral("Сделай обзор модуля %1").arg(i));
      all << test::chatMessage(MessageRole::assistant, longReply(i));
    }
    vm.chat().setMessages(all);
    std::optional<HeldBackground> held;
    if (!parsed) held.emplace();
    ChatTabView tab(vm, false, {});
    tab.resize(900, 600);
    tab.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tab));
    LazyColumn* list = tab.listView();
    QScrollBar* bar = list->verticalScrollBar();
    if (parsed) settle(list);
    else QApplication::processEvents();
    QVERIFY(bar->maximum() > 0);

    bar->setSliderDown(true);
    bar->setSliderPosition(int(share * bar->maximum()));
    QApplication::processEvents();
    bar->setSliderDown(false);
    QApplication::processEvents();
    held.reset();
    settle(list);
    // The column's height is better known once the rows there are laid out:
    // the thumb keeps its share of the bar.
    const double settled = double(bar->value()) / double(bar->maximum());
    QVERIFY2(qAbs(settled - share) <= 0.005,
             qPrintable(QStringLiteral("dropped at %1 %, settled at %2 %").arg(share * 100).arg(settled * 100)));
    // What shows is what lies there: a wheel turn then moves on from it.
    QVERIFY(textAt(list, list->viewport()->height() / 2));
  }
};

QTEST_MAIN(ChatKeysTest)
#include "tst_chat_keys.moc"
