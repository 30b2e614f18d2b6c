// test-labels: xvfb
// A reply of prose, code blocks and a one-line text between two of them in
// the chat tab of the main window, on a real X server: whole, while it
// streams in and as a persistent agent's run writes it, at the default and
// the smallest window, in both languages. Every text section shows its whole
// text: it lies within the bubble, no other section overlaps it, and it is
// at least as tall as its text laid out at its width. With
// KORVANTIS_SCREENSHOT_DIR set, the chat is saved there as PNG.
#include "artifacts/markdown_text_view.h"
#include "artifacts/smart_code_block.h"
#include "base/ids.h"
#include "orchestration/app_view_model.h"
#include "support/screenshots.h"
#include "support/temp_home.h"
#include "ui/common/lazy_column.h"
#include "ui/chat/chat_tab_view.h"
#include "ui/chat/message_bubble.h"
#include "ui/window/appearance.h"
#include "ui/window/content_view.h"
#include "ui/window/content_view_state.h"
#include "ui/window/skeleton_window.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QDir>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTextDocument>
#include <QTextEdit>
#include <algorithm>
#include <cmath>

using namespace korvantis;

namespace {

// The reply: prose, a python block, one line, a diff block, prose and an
// html block, as an agent writes it.
QString reply(AppLanguage lang) {
  const bool en = lang == AppLanguage::en;
  return (en ? QStringLiteral("Here is the fixed module: the settings are now read once and cached.\n\n")
             : QStringLiteral("Вот исправленный модуль: функция теперь читает настройки один раз и кэширует их.\n\n")) +
         QStringLiteral("```python\nimport json\n\n\ndef load_settings(path):\n    with open(path) as f:\n"
                        "        return json.load(f)\n\n\ndef main():\n    settings = load_settings(\"settings.json\")\n"
                        "    print(settings[\"name\"])\n```\n") +
         (en ? QStringLiteral("Patch for `src/app.py`:\n") : QStringLiteral("Патч для `src/app.py`:\n")) +
         QStringLiteral("```diff\n--- a/src/app.py\n+++ b/src/app.py\n@@ -1,3 +1,4 @@\n import json\n+import functools\n"
                        "-def load(path):\n+def load_settings(path):\n```\n") +
         (en ? QStringLiteral("Now a page that shows the name from the settings:\n")
             : QStringLiteral("Теперь страница, которая показывает имя из настроек:\n")) +
         QStringLiteral("```html\n<!doctype html>\n<html>\n<body><h1>Settings</h1></body>\n</html>\n```\n");
}

// The reply cut as it arrives: in lines, as an agent that prints line by
// line sends it, or in pieces of a few dozen characters, one of the cuts in
// the middle of the one line between the first two code blocks.
QStringList pieces(const QString& text, bool lines) {
  QList<qsizetype> cuts;
  if (lines) {
    for (qsizetype at = text.indexOf(QLatin1Char('\n')); at >= 0; at = text.indexOf(QLatin1Char('\n'), at + 1))
      cuts << at + 1;
  } else {
    for (qsizetype at = 37; at < text.size(); at += 37) cuts << at;
    cuts << text.indexOf(QStringLiteral("src/app.py`:")) + 3;
  }
  std::sort(cuts.begin(), cuts.end());
  QStringList out;
  qsizetype from = 0;
  for (qsizetype cut : cuts) {
    if (cut <= from) continue;
    out << text.mid(from, cut - from);
    from = cut;
  }
  if (from < text.size()) out << text.mid(from);
  return out;
}

LazyColumn* chatScroll(ChatTabView* chat) { return chat->listView(); }

// What keeps the text sections of the bubble's reply from showing their
// whole text. Sections in sight (or `only` alone, when given) must be
// written and as tall as their text, code cards built and as tall as they
// ask to be; every section lies within the text view, the text view within
// the bubble and clear of its other parts, and no two sections overlap.
QStringList hiddenText(MessageBubble* bubble, LazyColumn* scroll, QWidget* only = nullptr) {
  QStringList problems;
  auto* view = bubble->findChild<MarkdownTextView*>();
  if (!view) return {QStringLiteral("no text view")};
  QWidget* frame = view->parentWidget();
  if (!frame->rect().contains(view->geometry())) problems << QStringLiteral("the text leaves the bubble");
  for (QWidget* part : frame->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
    if (part != view && part->isVisible() && part->geometry().intersects(view->geometry()))
      problems << QStringLiteral("the text lies under %1").arg(QString::fromLatin1(part->metaObject()->className()));
  const QList<QWidget*> sections = view->sectionWidgets();
  const QRect seen(QPoint(0, 0), scroll->viewport()->size());
  for (int i = 0; i < sections.size(); ++i) {
    QWidget* section = sections[i];
    auto* prose = qobject_cast<QTextEdit*>(section);
    const QString name = prose ? QStringLiteral("prose %1").arg(i) : QStringLiteral("code %1").arg(i);
    if (!view->rect().contains(section->geometry())) problems << name + QStringLiteral(" leaves the text view");
    for (int j = i + 1; j < sections.size(); ++j)
      if (section->geometry().intersects(sections[j]->geometry()))
        problems << QStringLiteral("%1 and section %2 overlap").arg(name).arg(j);
    if (only && section != only) continue;
    const QRect onView(section->mapTo(scroll->viewport(), QPoint(0, 0)), section->size());
    if (!onView.intersects(seen)) {
      if (only) problems << name + QStringLiteral(" is out of sight");
      continue;
    }
    if (auto* card = qobject_cast<SmartCodeBlock*>(section)) {
      // Built once painted, its card shown, and then as tall as it asks to be.
      const QList<QWidget*> parts = card->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
      if (!card->isBuilt() || parts.isEmpty() || std::any_of(parts.cbegin(), parts.cend(), [](QWidget* w) { return !w->isVisible(); }))
        problems << name + QStringLiteral(" is not shown yet");
      else if (card->height() < card->sizeHint().height())
        problems << QStringLiteral("%1 is %2 px tall, its content %3 px")
                        .arg(name)
                        .arg(card->height())
                        .arg(card->sizeHint().height());
      continue;
    }
    if (prose->document()->isEmpty()) {
      problems << name + QStringLiteral(" is not written");
      continue;
    }
    const int needed = int(std::ceil(prose->document()->documentLayout()->documentSize().height()));
    if (section->height() < needed)
      problems << QStringLiteral("%1 \"%2\" is %3 px tall, its text %4 px")
                      .arg(name, prose->toPlainText().left(40))
                      .arg(section->height())
                      .arg(needed);
  }
  return problems;
}

}  // namespace

class ChatReplySectionsTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void initTestCase() { applyDarkAppearance(*qApp); }

  // Feeds: the reply whole; the chat tab opened on it (each tab view is
  // made anew when its tab is chosen); streamed into its message while the
  // task is sent, in lines or in pieces; a persistent agent's run, which
  // posts its message and appends the lines of its output to it.
  void everyTextSectionIsWhole_data() {
    QTest::addColumn<QString>("feed");
    QTest::addColumn<bool>("smallest");
    QTest::addColumn<int>("language");
    for (const char* feed : {"finished", "opened on it", "streaming in lines", "streaming in pieces", "agent run"}) {
      for (bool smallest : {false, true}) {
        for (AppLanguage lang : {AppLanguage::ru, AppLanguage::en}) {
          const QString tag = QStringLiteral("%1, %2 window, %3")
                                  .arg(QString::fromLatin1(feed),
                                       smallest ? QStringLiteral("smallest") : QStringLiteral("default"),
                                       appLanguageRawValue(lang));
          QTest::newRow(qPrintable(tag)) << QString::fromLatin1(feed) << smallest << int(lang);
        }
      }
    }
  }
  void everyTextSectionIsWhole() {
    QFETCH(QString, feed);
    QFETCH(bool, smallest);
    QFETCH(int, language);
    const AppLanguage lang = AppLanguage(language);
    test::TempHome home;
    AppViewModel vm(std::make_unique<AgentStore>());
    vm.setAppLanguage(lang);
    vm.agentVM().setLocalAgents(LocalAgent::builtInAgents());
    ChatMessage ask;
    ask.id = newUuid();
    ask.role = MessageRole::user;
    ask.author = QStringLiteral("Вы");
    ask.text = lang == AppLanguage::en ? QStringLiteral("Fix the settings module") : QStringLiteral("Исправь модуль настроек");
    ask.timestamp = QDateTime::currentDateTime();
    vm.chat().setMessages({ask});
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();

    SkeletonWindow window;
    auto* content = new ContentView(&vm);
    window.setMainArea(content);
    const bool opened = feed == QStringLiteral("opened on it");
    content->state()->setMainTab(opened ? ContentViewMainTab::output : ContentViewMainTab::chat);
    if (smallest) window.resize(SkeletonWindow::kMinimumWidth, SkeletonWindow::kMinimumHeight);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(window.size(), smallest ? window.minimumSize() : QSize(SkeletonWindow::kDefaultWidth, SkeletonWindow::kDefaultHeight));
    const QString text = reply(lang);
    ChatMessage answer;
    answer.id = newUuid();
    answer.role = MessageRole::assistant;
    answer.author = QStringLiteral("Claude");
    answer.timestamp = QDateTime::currentDateTime();
    const bool agentRun = feed == QStringLiteral("agent run");
    if (feed == QStringLiteral("finished") || opened) {
      answer.text = text;
      vm.chat().appendMessage(answer);
      if (opened) content->state()->setMainTab(ContentViewMainTab::chat);
    } else if (agentRun) {
      answer.text = QStringLiteral("starting...\n");
      vm.postAgentChatMessage(answer);
    } else {
      vm.setIsSending(true);
      vm.chat().appendMessage(answer);
    }
    QString shown = answer.text;
    ChatTabView* chat = nullptr;
    QVERIFY(QTest::qWaitFor([&] {
      chat = window.findChild<ChatTabView*>();
      return chat && chat->isVisible() && chat->visibleBubbles().size() == 2;
    }));
    LazyColumn* scroll = chatScroll(chat);
    QVERIFY(scroll);
    MessageBubble* bubble = chat->visibleBubbles().last();
    const auto problems = [&](QWidget* only = nullptr) { return hiddenText(bubble, scroll, only).join(QStringLiteral("; ")); };
    if (shown != text) {
      for (const QString& piece : pieces(text, feed != QStringLiteral("streaming in pieces"))) {
        if (agentRun) vm.appendToAgentChatMessage(answer.id, piece);
        else vm.chat().appendToMessageText(answer.id, piece);
        shown += piece;
        QVERIFY(QTest::qWaitFor([&] { return bubble->text() == shown; }));
        // What is in sight while it streams.
        (void)QTest::qWaitFor([&] { return problems().isEmpty(); });
        QVERIFY2(problems().isEmpty(), qPrintable(problems()));
      }
      if (!agentRun) vm.setIsSending(false);
    }
    QCOMPARE(chat->visibleBubbles().size(), 2);
    QCOMPARE(chat->visibleBubbles().last(), bubble);
    (void)QTest::qWaitFor([&] { return problems().isEmpty(); });
    QVERIFY2(problems().isEmpty(), qPrintable(problems()));
    test::saveScreenshot(&window, QStringLiteral("reply-sections-") + QString::fromLatin1(QTest::currentDataTag())
                                                          .replace(QStringLiteral(", "), QStringLiteral("-"))
                                                          .replace(QLatin1Char(' '), QLatin1Char('_')));

    // Each section brought into sight in turn, as the user scrolls up to it.
    scroll->verticalScrollBar()->triggerAction(QAbstractSlider::SliderToMinimum);
    auto* view = bubble->findChild<MarkdownTextView*>();
    QVERIFY(view);
    int prose = 0;
    for (QWidget* section : view->sectionWidgets()) {
      if (qobject_cast<QTextEdit*>(section)) ++prose;
      else if (section->height() == 0) continue;  // a block that shows nothing
      (void)QTest::qWaitFor([&] { return (scroll->ensureWidgetVisible(section, 0, 0), problems(section).isEmpty()); });
      QVERIFY2(problems(section).isEmpty(), qPrintable(problems(section)));
    }
    QCOMPARE(prose, 3);
    const QString oneLine = lang == AppLanguage::en ? QStringLiteral("Patch for src/app.py:")
                                                    : QStringLiteral("Патч для src/app.py:");
    QVERIFY2(view->proseText().contains(QLatin1Char('\n') + oneLine + QLatin1Char('\n')), qPrintable(view->proseText()));
  }

  // A long reply (thousands of sections) in the chat tab: its bubble has
  // widgets for what is near sight only, whether it came whole or streamed
  // in big pieces, and what is in sight is whole, at its end and scrolled
  // up to its start.
  void aLongReplyHasWidgetsNearSightOnly_data() {
    QTest::addColumn<bool>("streamed");
    QTest::newRow("finished") << false;
    QTest::newRow("streaming in big pieces") << true;
  }
  void aLongReplyHasWidgetsNearSightOnly() {
    QFETCH(bool, streamed);
    constexpr int kParts = 1500;
    QString text;
    for (int part = 0; part < kParts; ++part) {
      for (int line = 0; line < 3; ++line) text += QStringLiteral("Часть %1, строка %2: работаю 🚀\n").arg(part).arg(line);
      text += QStringLiteral("```cpp\nint v%1 = %1;\n```\n").arg(part);
    }
    test::TempHome home;
    AppViewModel vm(std::make_unique<AgentStore>());
    vm.agentVM().setLocalAgents(LocalAgent::builtInAgents());
    ChatMessage ask;
    ask.id = newUuid();
    ask.role = MessageRole::user;
    ask.author = QStringLiteral("Вы");
    ask.text = QStringLiteral("Напиши длинный ответ");
    ask.timestamp = QDateTime::currentDateTime();
    vm.chat().setMessages({ask});
    SkeletonWindow window;
    auto* content = new ContentView(&vm);
    window.setMainArea(content);
    content->state()->setMainTab(ContentViewMainTab::chat);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    ChatMessage answer;
    answer.id = newUuid();
    answer.role = MessageRole::assistant;
    answer.author = QStringLiteral("Claude");
    answer.timestamp = QDateTime::currentDateTime();
    if (streamed) {
      vm.setIsSending(true);
      vm.chat().appendMessage(answer);
      for (qsizetype at = 0; at < text.size(); at += text.size() / 5 + 1) {
        vm.chat().appendToMessageText(answer.id, text.mid(at, text.size() / 5 + 1));
        QTest::qWait(20);
      }
      vm.setIsSending(false);
    } else {
      answer.text = text;
      vm.chat().appendMessage(answer);
    }
    // The reply's bubble, with the whole text (the chat follows it to its
    // end, the request far above out of sight).
    ChatTabView* chat = nullptr;
    MessageBubble* bubble = nullptr;
    QVERIFY(QTest::qWaitFor([&] {
      chat = window.findChild<ChatTabView*>();
      bubble = nullptr;
      for (MessageBubble* shown : chat ? chat->visibleBubbles() : QList<MessageBubble*>())
        if (shown->message().id == answer.id) bubble = shown;
      return chat && chat->isVisible() && bubble && bubble->text() == text;
    }));
    LazyColumn* scroll = chatScroll(chat);
    auto* view = bubble->findChild<MarkdownTextView*>();
    QVERIFY(scroll && view);
    // A long piece is parsed on a worker thread: the sections catch up with
    // the text once it is parsed.
    QTRY_COMPARE(view->sectionCount(), 2 * kParts);
    const auto widgetsMade = [&] {
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      return view->findChildren<QWidget*>(Qt::FindDirectChildrenOnly).size();
    };
    const auto problems = [&] { return hiddenText(bubble, scroll).join(QStringLiteral("; ")); };
    // What a section in sight shows: its first line, or its code.
    const auto shownInSight = [&] {
      QStringList shown;
      const QRect seen(QPoint(0, 0), scroll->viewport()->size());
      for (QWidget* section : view->sectionWidgets()) {
        if (!QRect(section->mapTo(scroll->viewport(), QPoint(0, 0)), section->size()).intersects(seen)) continue;
        if (auto* card = qobject_cast<SmartCodeBlock*>(section)) shown << card->inputs().code;
        else shown << static_cast<QTextEdit*>(section)->toPlainText().section(QLatin1Char('\n'), 0, 0);
      }
      return shown;
    };
    QScrollBar* bar = scroll->verticalScrollBar();
    const QString lastCode = QStringLiteral("int v%1 = %1;").arg(kParts - 1);
    QTRY_VERIFY((bar->triggerAction(QAbstractSlider::SliderToMaximum), shownInSight().contains(lastCode)));
    QTRY_VERIFY2(problems().isEmpty(), qPrintable(problems()));
    QVERIFY2(widgetsMade() <= 80, qPrintable(QString::number(widgetsMade())));
    const QString firstLine = QStringLiteral("Часть 0, строка 0: работаю 🚀");
    QTRY_VERIFY((bar->triggerAction(QAbstractSlider::SliderToMinimum), shownInSight().contains(firstLine)));
    QTRY_VERIFY2(problems().isEmpty(), qPrintable(problems()));
    QVERIFY2(widgetsMade() <= 80, qPrintable(QString::number(widgetsMade())));
  }
};

QTEST_MAIN(ChatReplySectionsTest)
#include "tst_chat_reply_sections.moc"
