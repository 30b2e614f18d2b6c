// test-labels: xvfb
// The chat and output tabs with the composer on a real screen, in both
// languages: a conversation with an image, a code block and a diff, a reply
// still streaming, and the output tab during a run. Every one-line text must
// fit its widget. With KORVANTIS_SCREENSHOT_DIR set the screens are saved.
#include "artifacts/streaming_manager.h"
#include "model/app_support.h"
#include "model/chat_view_model.h"
#include "orchestration/app_view_model.h"
#include "support/screenshots.h"
#include "support/temp_home.h"
#include "ui/chat/chat_tab_view.h"
#include "ui/chat/composer_view.h"
#include "ui/chat/output_logic.h"
#include "ui/chat/output_tab_view.h"
#include "ui/chat/welcome_card.h"
#include "ui/window/appearance.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

using namespace korvantis;

namespace {

// Checks the chat and output screens by laying out real widgets and measuring them. The tests fill
// an AppViewModel with agents, messages and tasks first, then build the views on it, show the
// window and let the event loop run for a moment, because widths and heights mean nothing before
// the layout has run. clippedTexts compares what labels and buttons ask for with what they got,
// while the card test compares heights and rectangles directly. The conversation test puts two
// windows on one view model, so the messages and the sending state set for the first still hold
// for the second.
ChatMessage message(MessageRole role, const QString& author, const QString& text) {
  ChatMessage m;
  m.id = QUuid::createUuid();
  m.role = role;
  m.author = author;
  m.text = text;
  m.timestamp = QDateTime(QDate(2025, 3, 1), QTime(14, 5), Qt::LocalTime);
  return m;
}

// One-line labels and buttons whose text does not fit.
QStringList clippedTexts(QWidget* root) {
  QStringList clipped;
  for (QLabel* label : root->findChildren<QLabel*>()) {
    // isVisibleTo(root) asks about visibility relative to the root, so hidden pages inside the
    // window are left out. Wrapping labels are skipped because their width hint is no measure of a
    // cut line.
    if (!label->isVisibleTo(root) || label->wordWrap() || label->text().isEmpty() || !label->pixmap().isNull())
      continue;
    // One pixel of slack for rounding: a hint of 101 in a width of 100 passes, 102 is reported.
    if (label->sizeHint().width() > label->width() + 1) clipped << label->text();
  }
  for (QToolButton* button : root->findChildren<QToolButton*>()) {
    // An icon-only button may carry a text that it does not draw, so its width says nothing about
    // clipping.
    if (!button->isVisibleTo(root) || button->text().isEmpty() ||
        button->toolButtonStyle() == Qt::ToolButtonIconOnly)
      continue;
    // The button's hint covers icon, text and margins together, so it is compared with the whole
    // width of the button.
    if (button->sizeHint().width() > button->width() + 1) clipped << button->text();
  }
  // The texts themselves are returned, so a failed comparison with the empty list can name what
  // was cut.
  return clipped;
}

}  // namespace

class ChatScreensTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  // Runs once before the first test function, so the widgets are built and measured with the
  // appearance already applied.
  void initTestCase() { applyDarkAppearance(*qApp); }

  // The empty chat's agent cards show their descriptions whole, or cut at
  // the end of their second line, never cut at the top or the bottom; in a
  // short window the cards stay whole and the empty chat scrolls.
  void emptyChatCards_data() {
    QTest::addColumn<int>("language");
    QTest::addColumn<QSize>("size");
    QTest::newRow("ru, the smallest window") << int(AppLanguage::ru) << QSize(790, 430);
    QTest::newRow("en, the smallest window") << int(AppLanguage::en) << QSize(790, 430);
    QTest::newRow("ru, a large window") << int(AppLanguage::ru) << QSize(1345, 620);
  }
  void emptyChatCards() {
    QFETCH(int, language);
    QFETCH(QSize, size);
    // Declared before the view model so that it outlives it; locals are destroyed in reverse
    // order.
    test::TempHome home;
    AppViewModel vm(std::make_unique<AgentStore>());
    vm.setAppLanguage(AppLanguage(language));
    // Five agents give the five cards counted below.
    QList<LocalAgent> agents = LocalAgent::builtInAgents().mid(0, 5);
    agents[1].description = QStringLiteral("A description long enough to need more than the two lines a card gives it, "
                                           "so that its second line ends in an ellipsis");
    vm.agentVM().setLocalAgents(agents);
    ChatTabView chat(vm, true, {}, Clock::system());
    // Sized before it is shown, so the first layout already happens at the size under test.
    chat.resize(size);
    chat.show();
    QVERIFY(QTest::qWaitForWindowExposed(&chat));
    QTest::qWait(50);
    QVERIFY(chat.isEmptyForm());
    const QList<WelcomeCard*> cards = chat.findChildren<WelcomeCard*>();
    QCOMPARE(cards.size(), 5);
    for (WelcomeCard* card : cards) {
      QWidget* description = card->findChild<QWidget*>(QStringLiteral("agentDescription"));
      QVERIFY(description);
      const QString name = card->accessibleName();
      // The height must cover what the text needs at the width it really got; a card squeezed by a
      // short window would fail here.
      QVERIFY2(description->height() >= description->heightForWidth(description->width()), qPrintable(name));
      // geometry() is in the coordinates of the description's parent, so this compares like with
      // like as long as the description sits directly in the card.
      QVERIFY2(card->rect().contains(description->geometry()), qPrintable(name));
      // The upper bound is two line spacings and two pixels: with a spacing of 16 that is 34,
      // which a third line, ending at 48, would exceed.
      QVERIFY2(description->height() <= 2 * QFontMetrics(description->font()).lineSpacing() + 2, qPrintable(name));
    }
  }

  void conversationAndOutput_data() {
    QTest::addColumn<int>("language");
    QTest::newRow("ru") << int(AppLanguage::ru);
    QTest::newRow("en") << int(AppLanguage::en);
  }
  void conversationAndOutput() {
    QFETCH(int, language);
    const AppLanguage lang = AppLanguage(language);
    test::TempHome home;
    AppViewModel vm(std::make_unique<AgentStore>());
    vm.setAppLanguage(lang);
    vm.agentVM().setLocalAgents(LocalAgent::builtInAgents());
    vm.agentVM().setAutoRoute(true);

    // An image attachment stored in the attachments folder.
    const QString folder = appSupportFileURL(QStringLiteral("attachments"));
    // QImage::save creates no folders, so the folder has to exist before the picture is written.
    QDir().mkpath(folder);
    QImage picture(480, 260, QImage::Format_RGB32);
    picture.fill(QColor(40, 90, 160));
    const QString imagePath = folder + QStringLiteral("/screenshot.png");
    QVERIFY(picture.save(imagePath));
    AttachedFile image;
    image.id = QUuid::createUuid();
    image.name = QStringLiteral("screenshot.png");
    image.size = QFileInfo(imagePath).size();
    image.imagePath = imagePath;

    ChatMessage ask = message(MessageRole::user, QStringLiteral("Вы"),
                              lang == AppLanguage::en ? QStringLiteral("Fix the header layout shown here")
                                                      : QStringLiteral("Исправь вёрстку шапки на скриншоте"));
    ask.attachments = {image};
    ChatMessage reply = message(MessageRole::assistant, QStringLiteral("Claude"),
                                QStringLiteral("Готово. The header now wraps:\n\n```css\n.header { display: flex; gap: 12px; }\n```\n\n"
                                               "```diff\n--- a/site.css\n+++ b/site.css\n@@ -1,2 +1,2 @@\n-.header { display: block; }\n+.header { display: flex; }\n```\n"));
    ChatMessage failed = message(MessageRole::assistant, QStringLiteral("Codex"), QStringLiteral("Request failed: exit code 1"));
    failed.isError = true;
    ChatMessage note = message(MessageRole::system, QStringLiteral("Роутер"),
                               QStringLiteral("Авто-роутинг выключен. Выбран агент Claude."));
    // The code fence is left open on purpose, as in a reply whose end has not arrived; this
    // message goes last in the list.
    ChatMessage streaming = message(MessageRole::assistant, QStringLiteral("Gemini"),
                                    QStringLiteral("Смотрю файлы проекта…\n```swift\nstruct Header: View {\n"));
    vm.chat().setMessages({ask, reply, failed, note, message(MessageRole::user, QStringLiteral("Вы"),
                                                            QStringLiteral("И добавь тёмную тему")),
                           streaming});
    vm.chat().setDraftTask(lang == AppLanguage::en ? QStringLiteral("Write tests for the header")
                                                   : QStringLiteral("Напиши тесты для шапки"));
    vm.chat().setSuggestedAgent(LocalAgent::builtInAgents().first());
    // Set before the widgets exist, so both windows are laid out in the sending state from the
    // start.
    vm.setIsSending(true);

    // The widgets below are children of this window and go with it, before the view model they
    // refer to, which was declared earlier.
    QWidget window;
    window.resize(1280, 820);
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* chat = new ChatTabView(vm, true, {}, Clock::system(), &window);
    // The stretch gives the spare height to the chat; the composer is added without one.
    column->addWidget(chat, 1);
    auto* composer = new ResizableComposerWrapper(vm, true, {}, &window);
    column->addWidget(composer);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTest::qWait(50);
    QCOMPARE(clippedTexts(&window), QStringList());
    test::saveScreenshot(&window, QStringLiteral("chat-") + appLanguageRawValue(lang));

    // The output tab during the run, with two finished tasks above it.
    QList<TaskItem> queue;
    for (int i = 0; i < 2; ++i) {
      TaskItem done;
      done.id = QUuid::createUuid();
      done.text = QStringLiteral("Task number %1 with a long description of what to build").arg(i + 1);
      done.agent = LocalAgent::builtInAgents()[i];
      // The first task is done and the second failed, so both outcomes are on the screen, each
      // with a run of about 60 seconds (75 minus 15).
      done.state = i ? TaskState::failed : TaskState::done;
      done.outputPreview = QStringLiteral("Built the page.\nAll tests passed.\n");
      done.startedAt = QDateTime::currentDateTimeUtc().addSecs(-75);
      done.finishedAt = QDateTime::currentDateTimeUtc().addSecs(-15);
      queue << done;
    }
    TaskItem running;
    running.id = QUuid::createUuid();
    running.agent = LocalAgent::builtInAgents()[2];
    running.state = TaskState::running;
    queue.prepend(running);
    vm.setTaskQueue(queue);
    // Ties the live output set below to the running task, which has no output preview of its own.
    vm.setLiveTaskID(running.id);
    vm.streaming().setLiveOutput(QStringLiteral("Reading src/header.css\nApplying the change\nerror: none\n"));
    // The text for display is held apart from the live output, so both are set.
    vm.streaming().setCachedLiveOutputForDisplay(vm.streaming().liveOutput());
    OutputSearchState search;
    search.setOpen(true);
    search.setText(QStringLiteral("error"));
    QWidget outputWindow;
    outputWindow.resize(1280, 820);
    auto* outputColumn = new QVBoxLayout(&outputWindow);
    outputColumn->setContentsMargins(0, 0, 0, 0);
    outputColumn->addWidget(new OutputTabView(vm, true, search, Clock::system(), &outputWindow), 1);
    outputColumn->addWidget(new ResizableComposerWrapper(vm, true, {}, &outputWindow));
    outputWindow.show();
    QVERIFY(QTest::qWaitForWindowExposed(&outputWindow));
    QTest::qWait(50);
    QCOMPARE(clippedTexts(&outputWindow), QStringList());
    test::saveScreenshot(&outputWindow, QStringLiteral("output-") + appLanguageRawValue(lang));
  }
};

// Supplies main() with a QApplication. The .moc file is included below because the Q_OBJECT class
// is defined in this source file.
QTEST_MAIN(ChatScreensTest)
#include "tst_chat_screens.moc"
