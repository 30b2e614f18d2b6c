// The composer, the chat tab and the output tab over a real view model:
// what they show for its state and what they change in it.
#include "artifacts/markdown_blocks.h"
#include "artifacts/live_output_feed_view.h"
#include "artifacts/markdown_text_view.h"
#include "artifacts/smart_code_block.h"
#include "artifacts/streaming_manager.h"
#include "base/clock.h"
#include "base/frame_step.h"
#include "base/text.h"
#include "housekeeping/output_line_joining.h"
#include "model/app_support.h"
#include "model/chat_view_model.h"
#include "orchestration/app_view_model.h"
#include "../orchestration/view_model_fixture.h"
#include "support/chat_messages.h"
#include "support/temp_home.h"
#include "support/test_cleaning_worker.h"
#include "teamflow/team_flow_manager.h"
#include "ui/chat/chat_tab_view.h"
#include "ui/chat/command_text_view.h"
#include "ui/chat/composer_attachments.h"
#include "ui/chat/composer_mode_pills.h"
#include "ui/chat/composer_session_controls.h"
#include "ui/chat/composer_text_input.h"
#include "ui/chat/composer_view.h"
#include "ui/chat/message_bubble.h"
#include "ui/chat/output_logic.h"
#include "ui/chat/output_tab_view.h"
#include "ui/chat/card_feed.h"
#include "ui/chat/output_welcome_view.h"

#include "artifacts/text_styles.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QImage>
#include <QLabel>
#include <QVBoxLayout>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <functional>

using namespace korvantis;

namespace {

// Streamed text reaches the views at the clock's frame steps.
constexpr qint64 kFrameMs = FrameStep::kStepMs;

std::unique_ptr<AppViewModel> makeViewModel() {
  return std::make_unique<AppViewModel>(std::make_unique<AgentStore>());
}

LocalAgent agent(const QString& id, bool enabled = true) {
  LocalAgent a;
  a.id = id;
  a.name = id;
  a.binary = id;
  a.icon = QStringLiteral("cpu");
  a.isEnabled = enabled;
  return a;
}

ChatMessage message(MessageRole role, const QString& text) {
  return test::chatMessage(role, text, role == MessageRole::user ? QStringLiteral("You") : QStringLiteral("Codex"));
}

void append(AppViewModel& vm, const ChatMessage& m) {
  QList<ChatMessage> all = vm.chat().messages();
  all << m;
  vm.chat().setMessages(all);
}

TaskItem task(TaskState state, const QString& output, const LocalAgent& by) {
  TaskItem t;
  t.id = QUuid::createUuid();
  t.text = QStringLiteral("task ") + output;
  t.agent = by;
  t.state = state;
  t.outputPreview = output;
  t.createdAt = QDateTime::currentDateTimeUtc();
  return t;
}

// Output in parts, each of `lines` lines with an emoji and then a code block.
QString partsOfOutput(int parts, int lines) {
  QString output;
  for (int part = 0; part < parts; ++part) {
    for (int line = 0; line < lines; ++line) output += QStringLiteral("Часть %1, строка %2 🚀\n").arg(part).arg(line);
    output += QStringLiteral("```cpp\nint v%1 = %1;\n```\n").arg(part);
  }
  return output;
}

// A shown output tab over a view model whose one task, of agent "a", runs.
struct LiveTab {
  test::TempHome home;
  std::unique_ptr<AppViewModel> vm = makeViewModel();
  ManualClock clock;
  OutputSearchState search;
  OutputTabView tab{*vm, false, search, clock};
  TaskItem live;

  LiveTab() {
    tab.resize(900, 500);
    tab.show();
    const LocalAgent by = agent(QStringLiteral("a"));
    vm->agentVM().setLocalAgents({by});
    vm->setIsSending(true);
    live = task(TaskState::running, QString(), by);
    vm->setTaskQueue({live});
    vm->setLiveTaskID(live.id);
  }
};

// A shown output tab of 900 × 600 px over a view model of its own, made
// while the launch restores the session when `restoring`.
struct ShownOutputTab {
  test::TempHome home;
  std::unique_ptr<AppViewModel> vm = makeViewModel();
  ManualClock clock;
  OutputSearchState search;
  std::unique_ptr<OutputTabView> tab;

  explicit ShownOutputTab(bool restoring = false) {
    vm->isRestoringSession = restoring;
    tab = std::make_unique<OutputTabView>(*vm, false, search, clock);
    tab->resize(900, 600);
    tab->show();
  }
};

}  // namespace

class ComposerAndTabsTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  // The editor shows and edits the draft; dropped text is appended as is;
  // the send button follows the draft and the running send.
  void textInputFollowsDraft() {
    test::TempHome home;
    auto vm = makeViewModel();
    ComposerTextInput input(*vm);
    QVERIFY(!input.canSend());
    QCOMPARE(input.borderStyle(), ComposerTextInput::BorderStyle::idle);
    QCOMPARE(input.borderWidth(), 1.0);
    vm->chat().setDraftTask(QStringLiteral("  \n "));
    QVERIFY(!input.canSend());
    QCOMPARE(input.editor()->toPlainText(), QStringLiteral("  \n "));

    vm->chat().setDraftTask(QString());
    QTest::keyClicks(input.editor(), QStringLiteral("fix it"));
    QCOMPARE(vm->chat().draftTask(), QStringLiteral("fix it"));
    QVERIFY(input.canSend());
    QVERIFY(input.sendButton()->isEnabled());
    QCOMPARE(input.borderStyle(), ComposerTextInput::BorderStyle::draft);
    QCOMPARE(input.borderWidth(), 1.5);

    QMimeData snippet;
    snippet.setText(QStringLiteral(" now"));
    input.editor()->dropFrom(&snippet);
    QCOMPARE(vm->chat().draftTask(), QStringLiteral("fix it now"));

    vm->setIsSending(true);
    QVERIFY(!input.canSend());
    QVERIFY(!input.sendButton()->isEnabled());
    QCOMPARE(input.borderStyle(), ComposerTextInput::BorderStyle::sending);

    vm->setAppLanguage(AppLanguage::en);
    QCOMPARE(input.hintTexts(), (QStringList{"send", "new line"}));
    QCOMPARE(input.editor()->placeholderText(), QStringLiteral("Describe the task for the agent… (Enter to send)"));
    vm->setAppLanguage(AppLanguage::ru);
    QCOMPARE(input.hintTexts(), (QStringList{"отправить", "новая строка"}));
  }

  // The draft border's gradient turns at the clock's frame steps, with the
  // window's other animations: the field is painted about thirty times a
  // second while a draft waits, not at an animation timer's rate of its own,
  // and not at all while a send runs or the field is empty.
  void draftBorderTurnsAtTheFrameSteps() {
    test::ViewModelFixture f;
    AppViewModel& vm = f.make();
    ManualClock& clock = f.clock;
    ComposerTextInput input(vm);
    input.resize(600, 110);
    input.show();
    QVERIFY(QTest::qWaitForWindowExposed(&input));
    QWidget* field = input.editor()->parentWidget();
    struct PaintCount : QObject {
      int count = 0;
      bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) ++count;
        return false;
      }
    } paints;
    field->installEventFilter(&paints);
    PaintCount editorPaints;
    input.editor()->viewport()->installEventFilter(&editorPaints);
    const auto run = [&](int ms) {
      for (int i = 0; i < ms; ++i) {
        clock.advance(1);
        QCoreApplication::processEvents();
      }
    };
    const QImage still = field->grab().toImage();
    vm.chat().setDraftTask(QStringLiteral("fix it"));
    QCOMPARE(input.borderStyle(), ComposerTextInput::BorderStyle::draft);
    run(10);
    const QImage first = field->grab().toImage();
    paints.count = 0;
    run(1500);
    QVERIFY2(paints.count >= 40 && paints.count <= 1500 / kFrameMs + 2, qPrintable(QString::number(paints.count)));
    // Half a turn on, the gradient along the border has moved; the editor
    // inside the border was not drawn again for it.
    editorPaints.count = 0;
    run(500);
    QCOMPARE(editorPaints.count, 0);
    QVERIFY(field->grab().toImage() != first);
    for (const auto& stop : std::initializer_list<std::function<void()>>{
             [&] { vm.setIsSending(true); },
             [&] {
               vm.setIsSending(false);
               vm.chat().setDraftTask(QString());
             }}) {
      stop();
      run(40);
      paints.count = 0;
      run(500);
      QCOMPARE(paints.count, 0);
    }
    QCOMPARE(field->grab().toImage(), still);
  }

  void modePills() {
    test::TempHome home;
    auto vm = makeViewModel();
    vm->agentVM().setLocalAgents({agent(QStringLiteral("a")), agent(QStringLiteral("b"), false)});
    ComposerView composer(*vm, false, {});
    ComposerModePills* pills = composer.modePills();
    QCOMPARE(pills->avatarCount(), 2);

    // One enabled agent: Team is refused and the warning shown verbatim.
    vm->setAppLanguage(AppLanguage::en);
    pills->chooseTeam();
    QVERIFY(!vm->agentVM().orchestratedMode());
    QVERIFY(composer.sessionControls()->teamModeAlert());
    QCOMPARE(composer.sessionControls()->teamModeAlert()->text(),
             QStringLiteral("Team mode requires at least 2 enabled agents. Currently 1 enabled."));
    QCOMPARE(composer.sessionControls()->teamModeAlert()->windowTitle(), QStringLiteral("Team"));

    // Two enabled: Team on turns routing and Flow off.
    vm->agentVM().setLocalAgents({agent(QStringLiteral("a")), agent(QStringLiteral("b"))});
    pills->chooseAuto();
    QCOMPARE(pills->modeMenuEntries(), (QStringList{"Auto ✓", "Team", "Flow"}));
    pills->chooseTeam();
    QVERIFY(vm->agentVM().orchestratedMode());
    QVERIFY(!vm->agentVM().autoRoute());
    QCOMPARE(pills->modeTitle(), QStringLiteral("Team"));
    pills->chooseTeam();
    QCOMPARE(pills->modeTitle(), QStringLiteral("Auto"));
    QCOMPARE(pills->modeMenuEntries(), (QStringList{"Auto", "Team", "Flow"}));

    // Flow on shows its controls and says so in the chat; twice turns it off.
    pills->chooseFlow();
    QVERIFY(vm->teamFlowManager().teamFlowMode());
    QVERIFY(pills->showsFlowControls());
    QCOMPARE(vm->chat().messages().last().author, QStringLiteral("Flow"));
    QCOMPARE(pills->templateMenuEntries().first(), QStringLiteral("Delivery ✓"));
    QCOMPARE(pills->templateTooltip(), QStringLiteral("Plan → Build → Review → Final"));
    pills->templateMenu()->actions()[1]->trigger();
    QCOMPARE(vm->teamFlowManager().selectedTeamFlowTemplate(), TeamFlowTemplate::quickFix);
    QCOMPARE(vm->teamFlowManager().teamFlowNodes().size(), 5);
    QCOMPARE(vm->chat().messages().last().text, QStringLiteral("Template applied: Quick Fix."));
    pills->chooseFlow();
    QVERIFY(!pills->showsFlowControls());
    QCOMPARE(pills->modeTitle(), QStringLiteral("Auto"));

    // Picking an avatar selects that agent by hand.
    pills->pickAgent(vm->agentVM().localAgents()[1]);
    QVERIFY(pills->isAgentSelected(vm->agentVM().localAgents()[1]));

    // Output settings name the next choice; the check shows clean output.
    QCOMPARE(pills->outputMenuEntries(), (QStringList{"Auto-QA ✓", "Clean output"}));
    pills->outputMenu()->actions()[1]->trigger();
    QVERIFY(vm->streaming().suppressArtifactsInOutput());
    QCOMPARE(pills->outputMenuEntries(), (QStringList{"Auto-QA ✓", "Show raw output ✓"}));
    pills->outputMenu()->actions()[0]->trigger();
    QVERIFY(!vm->autoQALoopEnabled());
  }

  void chipsAndSuggestion() {
    test::TempHome home;
    auto vm = makeViewModel();
    ComposerView composer(*vm, false, {});
    QVERIFY(composer.attachments()->isHidden());
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::green);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    AttachedFile picture;
    picture.id = QUuid::createUuid();
    picture.name = QStringLiteral("shot.png");
    picture.size = 1572864;
    picture.imageData = png;
    AttachedFile restored = picture;
    restored.id = QUuid::createUuid();
    restored.imageData.reset();
    restored.imagePath = QStringLiteral("/nowhere/shot.png");
    AttachedFile pdf;
    pdf.id = QUuid::createUuid();
    pdf.name = QStringLiteral("Report.PDF");
    pdf.size = 1023;
    vm->chat().setAttachedFiles({picture, restored, pdf});
    QVERIFY(!composer.attachments()->isHidden());
    QCOMPARE(composer.attachments()->chipDescriptions(),
             (QStringList{"preview shot.png 1.5 MB", "photo.fill shot.png 1.5 MB", "doc.richtext.fill Report.PDF 1023 B"}));

    LocalAgent suggested = agent(QStringLiteral("gemini"));
    vm->chat().setSuggestedAgent(suggested);
    vm->agentVM().setAutoRoute(false);
    QVERIFY(composer.suggestedAgent()->isHidden());
    vm->agentVM().setAutoRoute(true);
    QVERIFY(!composer.suggestedAgent()->isHidden());
    vm->setAppLanguage(AppLanguage::en);
    QCOMPARE(composer.suggestedAgent()->labelText(), QStringLiteral("Recommended:"));
    vm->agentVM().setLocalAgents({suggested});
    composer.suggestedAgent()->choose();
    QVERIFY(!vm->agentVM().autoRoute());
    QVERIFY(composer.suggestedAgent()->isHidden());
  }

  // Templates replace the draft; "New session" archives only a chat with a
  // user message; reset empties without archiving.
  void sessionControls() {
    test::TempHome home;
    auto vm = makeViewModel();
    ComposerView composer(*vm, false, {});
    ComposerSessionControls* controls = composer.sessionControls();
    vm->chat().setDraftTask(QStringLiteral("typed"));
    controls->chooseTemplate(1);
    QCOMPARE(vm->chat().draftTask(), QStringLiteral("Напиши unit-тесты для "));
    vm->setAppLanguage(AppLanguage::en);
    controls->chooseTemplate(6);
    QCOMPARE(vm->chat().draftTask(), QStringLiteral("Create UI component: "));
    const QList<QAction*> actions = controls->templatesMenu()->actions();
    QCOMPARE(std::count_if(actions.begin(), actions.end(), [](QAction* a) { return !a->isSeparator(); }), 8);

    controls->openSessionList();
    QCOMPARE(controls->sessionListHeaderCount(), QStringLiteral("0"));
    QCOMPARE(controls->sessionListEmptyText(), QStringLiteral("No saved sessions"));
    controls->closeSessionList();

    for (int i = 0; i < 3; ++i) controls->newSession();
    QCOMPARE(vm->archivedSessions().size(), 0);
    QCOMPARE(vm->chat().messages().size(), 1);
    QCOMPARE(vm->chat().messages().last().text, QStringLiteral("New session started."));

    append(*vm, message(MessageRole::user, QStringLiteral("build the page")));
    controls->newSession();
    QCOMPARE(vm->archivedSessions().size(), 1);
    QCOMPARE(controls->sessionRowTitles(), QStringList{QStringLiteral("build the page")});
    QCOMPARE(controls->sessionListHeaderCount(), QStringLiteral("1"));

    append(*vm, message(MessageRole::user, QStringLiteral("second")));
    vm->setPinnedArtifactKeys({QStringLiteral("k")});
    controls->askReset();
    QVERIFY(controls->resetAlert());
    QCOMPARE(controls->resetAlert()->text(), QStringLiteral("All messages and tasks will be deleted without archiving."));
    controls->confirmReset();
    QVERIFY(vm->chat().messages().isEmpty());
    QVERIFY(vm->pinnedArtifactKeys().isEmpty());
    QCOMPARE(vm->archivedSessions().size(), 1);

    controls->deleteSession(0);
    QCOMPARE(vm->archivedSessions().size(), 0);
    QCOMPARE(controls->sessionListEmptyText(), QStringLiteral("No saved sessions"));
  }

  // The stored height is used within the screen's limit; a drag stores it.
  void composerHeight() {
    test::TempHome home;
    auto vm = makeViewModel();
    const double limit = 0.6 * *ResizableComposerWrapper::visibleScreenHeight(nullptr);
    openSettings()->setValue(QStringLiteral("composer.height"), 100000.0);
    {
      ResizableComposerWrapper wrapper(*vm, false, {});
      QCOMPARE(wrapper.composerHeight(), std::max(140.0, limit));
    }
    openSettings()->setValue(QStringLiteral("composer.height"), 200.0);
    ResizableComposerWrapper wrapper(*vm, false, {});
    QCOMPARE(wrapper.composerHeight(), 200.0);
    wrapper.dragChanged(-30);
    QVERIFY(wrapper.isDragging());
    wrapper.dragChanged(-50);
    QCOMPARE(wrapper.composerHeight(), std::min(250.0, std::max(140.0, limit)));
    wrapper.dragEnded();
    QVERIFY(!wrapper.isDragging());
    QCOMPARE(openSettings()->value(QStringLiteral("composer.height")).toDouble(), wrapper.composerHeight());
    wrapper.dragChanged(900);
    QCOMPARE(wrapper.composerHeight(), 140.0);
  }

  // However many rows the composer shows at the height it was given, they
  // lie one under the other: the key hints under the editor's field (not
  // on it), the send button under the voice button, all within the
  // composer. It grows for the rows that need it, and back.
  void composerRowsLieOneUnderTheOther_data() {
    QTest::addColumn<AppLanguage>("language");
    QTest::addColumn<double>("stored");  // the height the user gave it
    QTest::addColumn<bool>("attachment");
    QTest::addColumn<bool>("suggestion");
    for (const AppLanguage language : {AppLanguage::ru, AppLanguage::en}) {
      const QByteArray tag = language == AppLanguage::ru ? "ru" : "en";
      QTest::newRow(tag + ", an attachment") << language << 0.0 << true << false;
      QTest::newRow(tag + ", an attachment and a suggested agent") << language << 0.0 << true << true;
      QTest::newRow(tag + ", both, at the least height") << language << 140.0 << true << true;
      QTest::newRow(tag + ", nothing over the input") << language << 0.0 << false << false;
    }
  }
  void composerRowsLieOneUnderTheOther() {
    QFETCH(AppLanguage, language);
    QFETCH(double, stored);
    QFETCH(bool, attachment);
    QFETCH(bool, suggestion);
    test::TempHome home;
    auto vm = makeViewModel();
    vm->setAppLanguage(language);
    if (stored > 0) openSettings()->setValue(QStringLiteral("composer.height"), stored);
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    column->addStretch(1);
    auto* wrapper = new ResizableComposerWrapper(*vm, false, {}, &window);
    column->addWidget(wrapper);
    window.resize(900, 700);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const auto settle = [] {
      for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    };
    const auto rowsLieApart = [&] {
      ComposerView* composer = wrapper->composer();
      ComposerTextInput* input = composer->textInput();
      const auto in = [composer](const QWidget* w) {
        return QRect(w->mapTo(composer, QPoint(0, 0)), w->size());
      };
      const QRect frame = in(input->editorFrame());
      for (QLabel* hint : input->hintLabels()) {
        const QRect label = in(hint);
        if (label.top() < frame.bottom() || label.bottom() > composer->height()) return false;
      }
      if (in(input->sendButton()).top() <= in(input->voiceButton()).bottom()) return false;
      if (composer->attachments()->isVisible() && in(composer->attachments()).bottom() >= frame.top()) return false;
      if (composer->suggestedAgent()->isVisible() && in(composer->suggestedAgent()).bottom() >= frame.top())
        return false;
      return frame.height() >= 70;
    };
    settle();
    QVERIFY(rowsLieApart());
    const int plain = wrapper->composer()->height();
    if (attachment) {
      AttachedFile file;
      file.id = QUuid::createUuid();
      file.name = QStringLiteral("app.py");
      file.size = 15;
      vm->chat().setAttachedFiles({file});
    }
    if (suggestion) {
      vm->chat().setSuggestedAgent(agent(QStringLiteral("gemini")));
      vm->agentVM().setAutoRoute(true);
    }
    settle();
    QVERIFY(rowsLieApart());
    // The height the user gave is kept for when the rows go again.
    QCOMPARE(wrapper->composerHeight(), stored > 0 ? stored : 160.0);
    vm->chat().setAttachedFiles({});
    vm->chat().setSuggestedAgent(std::nullopt);
    settle();
    QVERIFY(rowsLieApart());
    QCOMPARE(wrapper->composer()->height(), plain);
  }

  void chatTabPagingAndScroll() {
    test::TempHome home;
    auto vm = makeViewModel();
    vm->agentVM().setLocalAgents({agent(QStringLiteral("a")), agent(QStringLiteral("b"), false)});
    QStringList switched;
    LocalAgent tapped;
    ChatTabView tab(*vm, false, {{}, [&] { switched << QStringLiteral("output"); }});
    QVERIFY(tab.isEmptyForm());
    QCOMPARE(tab.welcomeCardCount(), 2);

    append(*vm, message(MessageRole::user, QStringLiteral("first")));
    QVERIFY(!tab.isEmptyForm());
    QCOMPARE(tab.lastScrollTarget(), QString());
    append(*vm, message(MessageRole::assistant, QStringLiteral("second")));
    QCOMPARE(tab.lastScrollTarget(), bubbleIdentifier(vm->chat().messages().last()));

    QList<ChatMessage> many = vm->chat().messages();
    for (int i = 0; i < 118; ++i) many << message(i % 2 ? MessageRole::user : MessageRole::assistant, QString::number(i));
    vm->chat().setMessages(many);
    QCOMPARE(tab.visibleMessageCount(), 50);
    QVERIFY(tab.showsLoadMore());
    tab.loadMore();
    QCOMPARE(tab.visibleMessageCount(), 100);
    vm->setIsSending(true);
    QVERIFY(tab.showsTypingBubble());
    append(*vm, message(MessageRole::assistant, QStringLiteral("during send")));
    QCOMPARE(tab.displayedMessageCount(), 100);
    vm->setIsSending(false);
    QVERIFY(!tab.showsTypingBubble());
    append(*vm, message(MessageRole::assistant, QStringLiteral("after")));
    QCOMPARE(tab.displayedMessageCount(), 50);

    // Search: the count covers everything, the list only the window.
    tab.toggleSearch();
    tab.setSearchText(QStringLiteral("FIRST"));
    QTRY_COMPARE(tab.matchCountText(), QStringLiteral("1"));
    QCOMPARE(tab.visibleMessageCount(), 0);
    QCOMPARE(tab.visibleBubbles().size(), 0);
    QVERIFY(!tab.showsLoadMore());
    tab.setSearchText(QStringLiteral("zzz"));
    QTRY_COMPARE(tab.matchCountText(), QStringLiteral("0"));
    tab.closeSearch();
    QVERIFY(!tab.isSearchOpen());
    QCOMPARE(tab.searchText(), QString());
    QCOMPARE(tab.visibleMessageCount(), 50);
  }

  // Retry on a failed reply brings back the request before it; reuse puts
  // the user message itself into the draft.
  void chatTabRetry() {
    test::TempHome home;
    auto vm = makeViewModel();
    ChatMessage failed = message(MessageRole::assistant, QStringLiteral("Request failed"));
    failed.isError = true;
    vm->chat().setMessages({message(MessageRole::user, QStringLiteral("old request")), failed,
                            message(MessageRole::user, QStringLiteral("newer request")),
                            message(MessageRole::assistant, QStringLiteral("ok"))});
    ChatTabView tab(*vm, false, {});
    const QList<MessageBubble*> bubbles = tab.visibleBubbles();
    QCOMPARE(bubbles.size(), 4);
    QVERIFY(bubbles[1]->hasErrorRow());
    bubbles[1]->pressRetryError();
    QCOMPARE(vm->chat().draftTask(), QStringLiteral("old request"));
    QCOMPARE(bubbles[2]->contextMenuTexts(), (QStringList{"Копировать текст", "Повторить как задачу"}));
  }

  // A new message is scrolled to with its end at the bottom of the view,
  // and stays there once the texts in sight are painted: a long reply above
  // it is as tall as estimated until then, and its real height differs.
  void chatTabScrollsToTheEndOfTheLastMessage() {
    test::TempHome home;
    auto vm = makeViewModel();
    QString reply;
    for (int n = 1; n <= 400; ++n) {
      if (n % 50 == 0)
        reply += QStringLiteral("```python\ndef step_%1():\n    return %1\n```\n").arg(n);
      else
        reply += QStringLiteral("Строка %1: обработка файла src/модуль_%1.py ✅ — 日本語 テキスト, العربية.\n").arg(n);
    }
    vm->chat().setMessages({message(MessageRole::user, QStringLiteral("review")),
                            message(MessageRole::assistant, reply)});
    ChatTabView tab(*vm, false, {});
    tab.resize(900, 700);
    tab.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tab));
    vm->chat().appendMessage(message(MessageRole::assistant, QStringLiteral("Готово")));
    for (int turn = 0; turn < 5; ++turn) {
      QApplication::processEvents();
      tab.repaint();
    }
    MessageBubble* last = tab.visibleBubbles().last();
    QCOMPARE(last->text(), QStringLiteral("Готово"));
    QAbstractScrollArea* scroll = nullptr;
    for (QWidget* w = last->parentWidget(); w && !scroll; w = w->parentWidget()) scroll = qobject_cast<QAbstractScrollArea*>(w);
    QVERIFY(scroll);
    const int bottom = last->mapTo(scroll->viewport(), QPoint(0, last->height())).y();
    QVERIFY2(bottom <= scroll->viewport()->height() && bottom >= scroll->viewport()->height() - 30,
             qPrintable(QStringLiteral("%1 in %2").arg(bottom).arg(scroll->viewport()->height())));
    // Once the user scrolls, the place is theirs; a changed text leaves it.
    QScrollBar* bar = scroll->verticalScrollBar();
    bar->triggerAction(QAbstractSlider::SliderPageStepSub);
    const int kept = bar->value();
    vm->chat().appendToMessageText(vm->chat().messages().last().id, QStringLiteral("\nещё строка"));
    for (int turn = 0; turn < 5; ++turn) {
      QApplication::processEvents();
      tab.repaint();
    }
    QCOMPARE(bar->value(), kept);
  }

  // A reply streaming into the chat is followed once a frame by its bubble,
  // which keeps a copy of the text of its own while it grows: the reply in
  // the chat stays the chat's alone, so that the next piece is appended to
  // it in place instead of the whole reply being copied for it.
  void chatTabFollowsAStreamingReplyWithoutSharingIt_data() {
    QTest::addColumn<QString>("piece");
    QTest::newRow("prose") << QStringLiteral("Шаг %1: работаю над задачей 🚀 progress\n");
    QTest::newRow("code") << QStringLiteral("```cpp\nint v%1 = 1;\n```\nпосле кода %1\n");
  }

  void chatTabFollowsAStreamingReplyWithoutSharingIt() {
    QFETCH(QString, piece);
    test::TempHome home;
    auto vm = makeViewModel();
    ManualClock clock;
    const ChatMessage reply = message(MessageRole::assistant, QStringLiteral("Начало\n"));
    vm->chat().setMessages({message(MessageRole::user, QStringLiteral("review")), reply});
    vm->setIsSending(true);
    QVERIFY(!markdownParseAheadWanted());
    ChatTabView tab(*vm, false, {}, clock);
    // The tab takes long finished replies parsed ahead while it exists.
    QVERIFY(markdownParseAheadWanted());
    tab.resize(900, 700);
    tab.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tab));
    for (int n = 0; n < 30; ++n) {
      vm->chat().appendToMessageText(reply.id, piece.arg(n));
      clock.advance(kFrameMs);
      QApplication::processEvents();
      const QString& text = vm->chat().messages().last().text;
      QCOMPARE(tab.visibleBubbles().last()->text(), text);
      QVERIFY2(text.isDetached(), qPrintable(QStringLiteral("shared after piece %1").arg(n)));
    }
    // Once it stands still, the bubble holds the chat's own text again: a
    // finished reply is not compared character by character each time the
    // list follows the chat (here as the next request comes).
    vm->setIsSending(false);
    vm->chat().appendMessage(message(MessageRole::user, QStringLiteral("next")));
    clock.advance(kFrameMs);
    QApplication::processEvents();
    QCOMPARE(tab.visibleMessageCount(), 3);
    MessageBubble* shown = nullptr;
    for (MessageBubble* bubble : tab.visibleBubbles())
      if (bubble->message().id == reply.id) shown = bubble;
    QVERIFY(shown);
    QCOMPARE(shown->text().constData(), vm->chat().messages()[1].text.constData());
  }

  // A patch's highlight comes after the message's new version is shown,
  // and goes again after its time.
  void chatTabPatchHighlight() {
    test::TempHome home;
    auto vm = makeViewModel();
    const ChatMessage reply = message(MessageRole::assistant, QStringLiteral("```css\n.a {}\n```"));
    vm->chat().setMessages({reply});
    ChatTabView tab(*vm, false, {});
    QCOMPARE(tab.visibleBubbles().size(), 1);
    QCOMPARE(tab.visibleBubbles().first()->patchHighlight(), std::nullopt);
    PatchHighlight highlight;
    highlight.diffLines = {{PatchHighlight::DiffLine::Kind::added, QStringLiteral(".a {}")}};
    highlight.appliedAt = QDateTime(QDate(2025, 3, 1), QTime(9, 30), Qt::UTC);
    vm->chat().setPatchHighlights({{reply.id, highlight}});
    QCOMPARE(tab.visibleBubbles().first()->patchHighlight(), std::optional(highlight));
    vm->chat().setPatchHighlights({});
    QCOMPARE(tab.visibleBubbles().first()->patchHighlight(), std::nullopt);
  }

  // A restored queue shows its newest cards at the bottom at once; older
  // cards come as the view is scrolled up to them, the view kept in place.
  // A tab made over a queue that has them shows them all.
  void outputTabRestoredCardsComeAsScrolled() {
    ShownOutputTab shown;
    auto& vm = shown.vm;
    OutputTabView& tab = *shown.tab;
    QVERIFY(QTest::qWaitForWindowExposed(&tab));
    QList<TaskItem> queue;  // newest first
    for (int i = 0; i < 60; ++i)
      queue.prepend(task(TaskState::done, QStringLiteral("out %1\nline two\nline three").arg(i), agent(QStringLiteral("a"))));
    vm->isApplyingSnapshot = true;
    vm->setTaskQueue(queue);
    vm->isApplyingSnapshot = false;
    // Nothing left for a later turn moves the view away from the bottom.
    QCoreApplication::processEvents();
    QScrollBar* bar = tab.verticalScrollBar();
    QList<QUuid> ids = tab.cardTaskIDs();
    QVERIFY2(ids.size() >= OutputTabView::kCardPage && ids.size() < 60, qPrintable(QString::number(ids.size())));
    QCOMPARE(ids.last(), queue.first().id);
    QCOMPARE(bar->value(), bar->maximum());
    // Twice the view's height of cards, and not a page more (the cards are
    // all as tall).
    const double cardHeight = double(bar->maximum() + bar->pageStep()) / ids.size();
    QVERIFY2(ids.size() == OutputTabView::kCardPage ||
                 (ids.size() - OutputTabView::kCardPage) * cardHeight < 2 * bar->pageStep(),
             qPrintable(QStringLiteral("%1 cards of %2 px for a view of %3 px")
                            .arg(ids.size())
                            .arg(cardHeight)
                            .arg(bar->pageStep())));
    while (ids.size() < 60) {
      const int fromBottom = bar->maximum();
      bar->setValue(0);
      const QList<QUuid> more = tab.cardTaskIDs();
      QVERIFY(more.size() > ids.size());
      QCOMPARE(more.mid(more.size() - ids.size()), ids);
      QCOMPARE(bar->maximum() - bar->value(), fromBottom);  // what was at the top stays there
      ids = more;
    }
    QCOMPARE(ids.first(), queue.last().id);

    // A task that ends adds its card to those shown.
    OutputTabView restored(*vm, false, shown.search, shown.clock);
    QCOMPARE(restored.cardTaskIDs().size(), 60);
    queue.prepend(task(TaskState::done, QStringLiteral("late"), agent(QStringLiteral("a"))));
    vm->setTaskQueue(queue);
    QCOMPARE(tab.cardTaskIDs().size(), 61);
    QCOMPARE(restored.cardTaskIDs().size(), 61);
  }

  // The tab made while the launch restores the session: no welcome until the
  // restore ends empty; the restored cards at the bottom with the scroll bar
  // they need, and none when they fit.
  void outputTabDuringTheLaunchRestore_data() {
    QTest::addColumn<int>("tasks");
    QTest::newRow("empty session") << 0;
    QTest::newRow("a few cards") << 1;
    QTest::newRow("more than the view holds") << 30;
  }
  void outputTabDuringTheLaunchRestore() {
    QFETCH(int, tasks);
    ShownOutputTab shown(true);
    auto& vm = shown.vm;
    OutputTabView& tab = *shown.tab;
    QVERIFY(QTest::qWaitForWindowExposed(&tab));
    QVERIFY(!tab.welcomeView());
    QList<TaskItem> queue;  // newest first
    for (int i = 0; i < tasks; ++i)
      queue.prepend(task(TaskState::done, QStringLiteral("out %1\nline two\nline three").arg(i), agent(QStringLiteral("a"))));
    vm->isApplyingSnapshot = true;
    vm->setTaskQueue(queue);
    vm->isApplyingSnapshot = false;
    QVERIFY(!tab.welcomeView());
    vm->isRestoringSession = false;
    Q_EMIT vm->launchRestoreFinished();
    QCoreApplication::processEvents();
    QScrollBar* bar = tab.verticalScrollBar();
    if (tasks == 0) {
      QVERIFY(tab.welcomeView());
      QVERIFY(tab.welcomeView()->isVisibleTo(&tab));
      QCOMPARE(tab.content(), OutputTabView::Content::welcome);
      return;
    }
    QVERIFY(!tab.welcomeView());
    QCOMPARE(tab.content(), OutputTabView::Content::tasks);
    QCOMPARE(tab.cardTaskIDs().last(), queue.first().id);
    QCOMPARE(bar->isVisible(), bar->maximum() > 0);
    QCOMPARE(bar->isVisible(), tasks > 1);
    QCOMPARE(bar->value(), bar->maximum());
    // A later change shows the bar as it comes and goes again.
    vm->setTaskQueue(queue.mid(0, 1));
    QCoreApplication::processEvents();
    QVERIFY(!bar->isVisible());
  }

  // The welcome screen scrolls in its own view, which fills the tab's view
  // beside the bottom anchor: the tab itself has nothing to scroll, whether
  // the welcome fits (a window's tab) or not (the sidebar's small pane), and
  // it follows the tab's height.
  void outputWelcomeFillsTheTabWithoutScrollingIt_data() {
    QTest::addColumn<int>("height");
    QTest::newRow("taller than the welcome") << 760;
    QTest::newRow("the default window's tab") << 531;
    QTest::newRow("the sidebar's pane") << 180;
  }
  void outputWelcomeFillsTheTabWithoutScrollingIt() {
    QFETCH(int, height);
    ShownOutputTab shown;
    OutputTabView& tab = *shown.tab;
    QVERIFY(QTest::qWaitForWindowExposed(&tab));
    QVERIFY(tab.welcomeView());
    for (const int h : {height, 600, height}) {
      tab.resize(900, h);
      QCoreApplication::processEvents();
      QCOMPARE(tab.verticalScrollBar()->maximum(), 0);
      auto* own = qobject_cast<QScrollArea*>(tab.welcomeView()->parentWidget()->parentWidget());
      QVERIFY(own);
      QCOMPARE(own->height(), h - 20);
    }
  }

  // A run followed at its bottom stays followed there when it ends and its
  // card, longer than the live output, takes the place of that output.
  void outputTabFollowsAnEndedRunAtTheBottom_data() {
    QTest::addColumn<bool>("grewAfterScroll");
    QTest::newRow("at its bottom") << false;
    // The display copy grew after the last scroll to the bottom, and the run
    // ended before the next: the view was still following it.
    QTest::newRow("output grew since the last scroll") << true;
  }

  void outputTabFollowsAnEndedRunAtTheBottom() {
    QFETCH(bool, grewAfterScroll);
    LiveTab f;
    auto& [home, vm, clock, search, tab, live] = f;
    QVERIFY(QTest::qWaitForWindowExposed(&tab));
    const QString output = partsOfOutput(6, 30);
    const QString tail = output.right(2000);
    vm->streaming().setLiveOutput(tail);
    vm->streaming().setCachedLiveOutputForDisplay(tail);
    clock.advance(100);
    QScrollBar* bar = tab.verticalScrollBar();
    QTRY_VERIFY(bar->maximum() > 0);
    bar->setValue(bar->maximum());
    if (grewAfterScroll) {
      QApplication::processEvents();
      const QString longer = output.right(3000);
      vm->streaming().setCachedLiveOutputForDisplay(longer);
      for (int turn = 0; turn < 5; ++turn) {
        clock.advance(kFrameMs);
        QApplication::processEvents();
      }
    }
    const int liveBottom = bar->maximum();
    TaskItem done = live;
    done.state = TaskState::done;
    done.outputPreview = output;
    vm->setTaskQueue({done});
    vm->setIsSending(false);
    vm->setLiveTaskID(std::nullopt);
    for (int turn = 0; turn < 10; ++turn) {
      QApplication::processEvents();
      clock.advance(kFrameMs);
    }
    QVERIFY2(bar->maximum() > liveBottom, qPrintable(QString::number(bar->maximum())));
    QCOMPARE(bar->value(), bar->maximum());
  }

  // Output that streams in fast replaces most of what the feed shows at
  // every frame. The feed is put at its bottom before it is painted, so that
  // the paint lays out the texts in sight only, not every new one where it
  // was first put, on top of the others.
  void outputTabLaysOutTheLiveTextsInSight() {
    LiveTab f;
    auto& [home, vm, clock, search, tab, live] = f;
    QVERIFY(QTest::qWaitForWindowExposed(&tab));
    // Lines that stay lines (and so are as tall as estimated until laid out).
    QString output;
    for (int part = 0; part < 40; ++part) {
      for (int line = 0; line < 20; ++line)
        output += QStringLiteral("Часть %1, строка %2: работаю над задачей 🚀.\n\n").arg(part).arg(line);
      output += QStringLiteral("```cpp\nint v%1 = %1;\n```\n").arg(part);
    }
    QScrollBar* bar = tab.verticalScrollBar();
    // The window moves on by many parts at each step, as the output of a
    // fast agent does.
    for (int first = 0; first + 10 <= 40; first += 10) {
      const qsizetype from = output.indexOf(QStringLiteral("Часть %1,").arg(first));
      const qsizetype to = output.indexOf(QStringLiteral("Часть %1,").arg(first + 10));
      const QString shown = output.mid(from, to < 0 ? -1 : to - from);
      vm->streaming().setLiveOutput(shown);
      vm->streaming().setCachedLiveOutputForDisplay(shown);
      clock.advance(kFrameMs);
      QApplication::processEvents();
      QCOMPARE(bar->value(), bar->maximum());
      const QList<MarkdownTextView*> texts = tab.findChildren<MarkdownTextView*>();
      // (The feed holds the texts of the output's tail only.)
      QVERIFY(!texts.isEmpty() && texts.size() <= 10);
      int written = 0;
      for (MarkdownTextView* text : texts)
        if (text->parkedSections() == 0) ++written;
      QVERIFY2(written <= 2, qPrintable(QStringLiteral("%1 of %2").arg(written).arg(texts.size())));
      // What is in sight is the end of the output.
      MarkdownTextView* last = nullptr;
      for (MarkdownTextView* text : texts)
        if (text->text().contains(QStringLiteral("Часть %1, строка 19").arg(first + 9))) last = text;
      QVERIFY(last);
      QCOMPARE(last->parkedSections(), 0);
    }
  }

  // A run's copy button stands clear of the cards above it, never over a
  // finished task's time: it keeps to the run's own section while that
  // begins further down, and to the top of the list once the run fills it.
  void outputTabCopyButtonKeepsClearOfTheCards() {
    LiveTab f;
    auto& [home, vm, clock, search, tab, live] = f;
    QVERIFY(QTest::qWaitForWindowExposed(&tab));
    TaskItem done = task(TaskState::done, QStringLiteral("Line of the answer."), live.agent);
    done.createdAt = live.createdAt.addSecs(-10);
    done.finishedAt = done.createdAt.addSecs(2);
    vm->setTaskQueue({live, done});
    append(*vm, message(MessageRole::user, QStringLiteral("the ask")));
    vm->streaming().setLiveOutput(QStringLiteral("Step one"));
    vm->streaming().setCachedLiveOutputForDisplay(QStringLiteral("Step one"));
    clock.advance(kFrameMs);
    QApplication::processEvents();
    QVERIFY(tab.showsCopyButton());
    QCOMPARE(tab.cardElapsedText(0), QStringLiteral("2s"));
    QVERIFY2(!tab.copyButtonGeometry().intersects(tab.cardElapsedGeometry(0)),
             qPrintable(QStringLiteral("button %1,%2 %3×%4, time %5,%6 %7×%8")
                            .arg(tab.copyButtonGeometry().x()).arg(tab.copyButtonGeometry().y())
                            .arg(tab.copyButtonGeometry().width()).arg(tab.copyButtonGeometry().height())
                            .arg(tab.cardElapsedGeometry(0).x()).arg(tab.cardElapsedGeometry(0).y())
                            .arg(tab.cardElapsedGeometry(0).width()).arg(tab.cardElapsedGeometry(0).height())));

    QString long_;
    for (int line = 0; line < 200; ++line) long_ += QStringLiteral("Step %1 of the run\n\n").arg(line);
    vm->streaming().setLiveOutput(long_);
    vm->streaming().setCachedLiveOutputForDisplay(long_);
    clock.advance(kFrameMs);
    QApplication::processEvents();
    QCOMPARE(tab.copyButtonGeometry().top(), 10);
  }

  // A run streaming on past the live output's cap: the feed lays out the
  // tail that the view shows at its bottom, never the whole live output.
  void outputTabFollowsAStreamByItsTail() {
    LiveTab f;
    auto& [home, vm, clock, search, tab, live] = f;
    QVERIFY(QTest::qWaitForWindowExposed(&tab));
    QString all;
    for (int piece = 0; piece < 120; ++piece) {
      for (int line = 0; line < 5; ++line)
        all += QStringLiteral("Шаг %1.%2: работаю над задачей 🚀 progress\n").arg(piece).arg(line);
      if (piece % 10 == 9) all += QStringLiteral("```cpp\nint v%1 = 1;\n```\n").arg(piece);
      const QString shown = lastGraphemes(all, StreamingManager::kLiveOutputCharacterLimit);
      vm->streaming().setLiveOutput(shown);
      vm->streaming().setCachedLiveOutputForDisplay(shown);
      clock.advance(kFrameMs);
      QApplication::processEvents();
      qsizetype laidOut = 0;
      bool endShown = false;
      for (MarkdownTextView* text : tab.findChildren<MarkdownTextView*>()) {
        laidOut += text->text().size();
        endShown = endShown || text->text().contains(QStringLiteral("Шаг %1.4:").arg(piece));
      }
      QVERIFY2(laidOut <= 2 * OutputTabView::kLiveTailCharacters,
               qPrintable(QStringLiteral("%1 characters at piece %2").arg(laidOut).arg(piece)));
      QVERIFY(endShown);
      QCOMPARE(tab.verticalScrollBar()->value(), tab.verticalScrollBar()->maximum());
    }
  }

  // A run streams a code block longer than the live output keeps: cut at
  // its front, the live output begins inside the block (or in its opening
  // or closing line), and the feed still reads it as the whole output reads:
  // the block's lines in its card, the heading after it as prose, and the
  // next block's code in a card of its own.
  void outputTabFeedReadsALiveOutputCutInsideCode_data() {
    QTest::addColumn<QString>("opening");  // the long block's fence line
    QTest::addColumn<int>("bodyLines");    // of 32 characters each
    QTest::addColumn<QString>("cutIn");    // "body", "opening" or "closing"
    QTest::addColumn<int>("offset");       // of the cut from its start
    QTest::newRow("in a line of code") << QStringLiteral("```diff") << 1000 << QStringLiteral("body") << 32 * 500 + 5;
    QTest::newRow("at a line of code") << QStringLiteral("```diff") << 1000 << QStringLiteral("body") << 32 * 500;
    QTest::newRow("in the opening fence") << QStringLiteral("```diff") << 400 << QStringLiteral("opening") << 1;
    QTest::newRow("in the blanks before the opening fence")
        << QStringLiteral("  ```diff") << 400 << QStringLiteral("opening") << 1;
    QTest::newRow("in the closing fence") << QStringLiteral("```diff") << 400 << QStringLiteral("closing") << 1;
  }
  void outputTabFeedReadsALiveOutputCutInsideCode() {
    QFETCH(QString, opening);
    QFETCH(int, bodyLines);
    QFETCH(QString, cutIn);
    QFETCH(int, offset);
    test::TempHome home;
    ManualClock clock;
    test::TestCleaningWorker cleaning;
    AppViewModelEnvironment environment;
    environment.restoreSession = false;
    environment.clock = &clock;
    environment.isApplicationActive = [] { return true; };
    AppViewModel vm(ServiceProvider::live(), environment);
    vm.streaming().setCleaningWorker(cleaning);
    OutputSearchState search;
    OutputTabView tab{vm, false, search, clock};
    tab.resize(900, 500);
    tab.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tab));
    const LocalAgent by = agent(QStringLiteral("a"));
    vm.agentVM().setLocalAgents({by});
    vm.setIsSending(true);
    const TaskItem live = task(TaskState::running, QString(), by);
    vm.setTaskQueue({live});
    const ChatMessage reply = message(MessageRole::assistant, QString());
    vm.chat().appendMessage(reply);
    vm.streaming().beginLiveOutput(live.id, reply.id);

    // The reply, of characters that are one each, long enough after the
    // cut that the live output keeps it from there (the python block's
    // comment lines fill it up).
    const QString intro = QStringLiteral("Вступление к ответу.\n");
    QString body;
    for (int i = 0; i < bodyLines; ++i) body += QStringLiteral("-old line %1\n+new line %1\n").arg(i, 5, 10, QLatin1Char('0'));
    const QString after = QStringLiteral("## Раздел 202\nТекст раздела.\n```python\nprint(202)\n");
    const QString end = QStringLiteral("```\nИтог.\n");
    const qsizetype fenceAt = intro.size();
    const qsizetype closeAt = fenceAt + opening.size() + 1 + body.size();
    const qsizetype cut = (cutIn == QLatin1String("body")      ? fenceAt + opening.size() + 1
                           : cutIn == QLatin1String("opening") ? fenceAt
                                                               : closeAt) + offset;
    const QString before = intro + opening + QLatin1Char('\n') + body + QStringLiteral("```\n") + after;
    qsizetype fill = cut + StreamingManager::kLiveOutputCharacterLimit - before.size() - end.size();
    QVERIFY(fill >= 0);
    QString comments;
    for (int i = 0;; ++i) {
      const QString line = QStringLiteral("# строка %1 заполнения блока\n").arg(i, 10, 10, QLatin1Char('0'));
      if (line.size() > fill) break;
      comments += line;
      fill -= line.size();
    }
    if (fill > 0) comments += QStringLiteral("#").repeated(fill - 1) + QLatin1Char('\n');
    const QString output = before + comments + end;
    QCOMPARE(output.size() - cut, StreamingManager::kLiveOutputCharacterLimit);

    for (qsizetype at = 0; at < output.size(); at += 3000) vm.streaming().appendStreamChunk(reply.id, output.mid(at, 3000));
    while (vm.streaming().isDraining(reply.id)) clock.advance(kFrameMs);
    vm.streaming().finishStream(reply.id);
    QCOMPARE(vm.messageText(reply.id), std::optional<QString>(output));
    QCOMPARE(vm.streaming().liveOutput(), output.mid(cut));
    clock.advance(200);
    QApplication::processEvents();

    auto* feed = tab.findChild<LiveOutputFeedView*>();
    QVERIFY(feed && feed->isVisible());
    QStringList cards;
    for (SmartCodeBlock* card : feed->findChildren<SmartCodeBlock*>())
      cards << card->inputs().lang + QLatin1Char(':') + card->inputs().code;
    const auto cardWith = [&](const QString& lang, const QString& code) {
      return std::any_of(cards.cbegin(), cards.cend(), [&](const QString& c) {
        return c.startsWith(lang + QLatin1Char(':')) && c.contains(code);
      });
    };
    QVERIFY2(cardWith(QStringLiteral("python"), QStringLiteral("print(202)")), qPrintable(cards.join(QLatin1String("\n---\n")).left(2000)));
    QVERIFY(!cardWith(QString(), QStringLiteral("Раздел 202")));
    if (cutIn != QLatin1String("closing"))
      QVERIFY(cardWith(QStringLiteral("diff"), QStringLiteral("+new line %1").arg(bodyLines - 1, 5, 10, QLatin1Char('0'))));
    // (After a cut in the closing fence, the tail laid out starts at the
    // long python block.)
    bool headingAsProse = false;
    for (MarkdownTextView* text : feed->findChildren<MarkdownTextView*>())
      headingAsProse = headingAsProse || text->text().contains(QStringLiteral("## Раздел 202"));
    QCOMPARE(headingAsProse, feed->text().contains(QStringLiteral("## Раздел 202")));
    if (cutIn != QLatin1String("closing")) QVERIFY(headingAsProse);
  }

  // A fill that brings many more lines than the view shows lays out about
  // a view of them: the rest would scroll out of sight before any paint.
  // The feed still fills the view to its top, also where the lines join
  // into paragraphs or stand in code, and shows the output's end.
  void outputTabLaysOutAboutTheLinesItShows_data() {
    QTest::addColumn<QString>("line");  // repeated 400 times
    QTest::addColumn<bool>("fewLaidOut");
    QTest::newRow("lines") << QStringLiteral("Шаг: работаю над задачей 🚀 progress.\n") << true;
    QTest::newRow("lines that join") << QStringLiteral("working on the task and then\n") << false;
    QTest::newRow("code between lines")
        << QStringLiteral("Done.\n```cpp\nint a = 1;\nint b = 2;\nint c = 3;\n```\n") << false;
  }
  void outputTabLaysOutAboutTheLinesItShows() {
    QFETCH(QString, line);
    QFETCH(bool, fewLaidOut);
    LiveTab f;
    auto& [home, vm, clock, search, tab, live] = f;
    QVERIFY(QTest::qWaitForWindowExposed(&tab));
    const QString output = line.repeated(400) + QStringLiteral("The end.\n");
    vm->streaming().setLiveOutput(output);
    vm->streaming().setCachedLiveOutputForDisplay(output);
    clock.advance(kFrameMs);
    QApplication::processEvents();
    auto* feed = tab.findChild<LiveOutputFeedView*>();
    QVERIFY(feed && feed->isVisible());
    QWidget* viewport = tab.verticalScrollBar()->parentWidget()->parentWidget()->findChild<QWidget*>(
        QStringLiteral("qt_scrollarea_viewport"));
    QVERIFY(viewport);
    QVERIFY2(feed->height() >= viewport->height(), qPrintable(QStringLiteral("%1 against %2").arg(feed->height()).arg(viewport->height())));
    QVERIFY(feed->text().endsWith(QStringLiteral("The end.\n")));
    QCOMPARE(tab.verticalScrollBar()->value(), tab.verticalScrollBar()->maximum());
    if (fewLaidOut) {
      const int rows = viewport->height() / QFontMetrics(textStyleFont(TextStyle::subheadline)).lineSpacing();
      const qsizetype lines = feed->text().count(QLatin1Char('\n'));
      QVERIFY2(lines <= 2 * rows, qPrintable(QStringLiteral("%1 lines laid out, %2 rows shown").arg(lines).arg(rows)));
    }
  }

  // The live feed's fills take a bounded share of the main thread: after a
  // fill, the next waits kFeedFillShare times as long as it took (here every
  // look at the clock finds a fixed time gone, so that a fill costs about
  // 200 ms of waiting), however often the output changes; once the run is
  // over, the feed shows the whole output at once.
  void outputTabPacesTheLiveFeedByItsCost() {
    struct CostlyClock : ManualClock {
      qint64 costMs = std::max(1, 200 / OutputTabView::kFeedFillShare);
      mutable qint64 spent = 0;
      qint64 monotonicMs() const override { return ManualClock::monotonicMs() + (spent += costMs); }
    };
    test::TempHome home;
    std::unique_ptr<AppViewModel> vm = makeViewModel();
    CostlyClock clock;
    OutputSearchState search;
    OutputTabView tab{*vm, false, search, clock};
    tab.resize(900, 500);
    tab.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tab));
    const LocalAgent by = agent(QStringLiteral("a"));
    vm->agentVM().setLocalAgents({by});
    vm->setIsSending(true);
    const TaskItem live = task(TaskState::running, QString(), by);
    vm->setTaskQueue({live});
    vm->setLiveTaskID(live.id);
    auto* feed = tab.findChild<LiveOutputFeedView*>();
    QVERIFY(feed);
    QString all;
    int fills = 0;
    QString shown;
    for (int piece = 0; piece < 50; ++piece) {
      all += QStringLiteral("Шаг %1: работаю над задачей\n").arg(piece);
      vm->streaming().setLiveOutput(all);
      vm->streaming().setCachedLiveOutputForDisplay(all);
      clock.advance(kFrameMs);
      QApplication::processEvents();
      if (feed->text() != shown) {
        shown = feed->text();
        ++fills;
      }
    }
    // (Without the pacing, every one of the 50 changes would be a fill.)
    QVERIFY2(fills > 5 && fills <= 25, qPrintable(QString::number(fills)));
    vm->setIsSending(false);
    clock.advance(kFrameMs);
    QApplication::processEvents();
    QCOMPARE(feed->text(), summarizeAgentOutput(all));
  }

  // A run about to end has its card made ahead, out of sight, with the texts
  // that the view kept at its bottom will show of it laid out and the rest
  // left to their paint; its end puts that card in its place. One made for
  // a run that ends without a card is dropped.
  void outputTabMakesTheCardOfARunAboutToEndAhead_data() {
    QTest::addColumn<bool>("withCard");
    QTest::newRow("ends with its card") << true;
    QTest::newRow("ends without one") << false;
  }

  void outputTabMakesTheCardOfARunAboutToEndAhead() {
    QFETCH(bool, withCard);
    LiveTab f;
    auto& [home, vm, clock, search, tab, live] = f;
    QVERIFY(QTest::qWaitForWindowExposed(&tab));
    const QString output = partsOfOutput(6, 30);
    vm->streaming().setLiveOutput(output);
    vm->streaming().setCachedLiveOutputForDisplay(output.right(2000));
    clock.advance(100);
    QCOMPARE(tab.findChildren<LiveOutputFeedView*>().size(), 1);
    const LiveOutputFeedView* liveFeed = tab.findChildren<LiveOutputFeedView*>().first();

    Q_EMIT vm->taskEnding(live.id, output, {});
    const auto madeAhead = [&]() -> LiveOutputFeedView* {
      for (LiveOutputFeedView* feed : tab.findChildren<LiveOutputFeedView*>())
        if (feed != liveFeed) return feed;
      return nullptr;
    };
    LiveOutputFeedView* feed = madeAhead();
    QVERIFY(feed);
    QCOMPARE(tab.cardTaskIDs(), QList<QUuid>());
    const auto texts = [&] { return feed->findChildren<MarkdownTextView*>(); };
    QTRY_COMPARE(texts().last()->parkedSections(), 0);
    QVERIFY(texts().first()->parkedSections() > 0);  // far above what the view shows
    QVERIFY(feed->mapTo(&tab, QPoint(0, 0)).x() < 0);
    const int made = feed->widgetsCreated();

    TaskItem done = live;
    done.state = withCard ? TaskState::done : TaskState::failed;
    done.outputPreview = withCard ? output : QString();
    vm->setTaskQueue({done});
    vm->setIsSending(false);
    vm->setLiveTaskID(std::nullopt);
    if (withCard) {
      QCOMPARE(tab.cardTaskIDs(), QList<QUuid>{done.id});
      QCOMPARE(madeAhead(), feed);
      QCOMPARE(feed->widgetsCreated(), made);
      QVERIFY(feed->mapTo(&tab, QPoint(0, 0)).x() >= 0);
      QScrollBar* bar = tab.verticalScrollBar();
      QCOMPARE(bar->value(), bar->maximum());
    } else {
      QCOMPARE(tab.cardTaskIDs(), QList<QUuid>());
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      QCOMPARE(madeAhead(), nullptr);
    }
  }

  // While a run streams, nothing of the output tab takes its reply (what a
  // card shows comes from the cleaned reply as the run winds up): the reply
  // stays the message's own, so that each piece is appended to it in place
  // rather than the whole reply copied for it.
  void outputTabLeavesAStreamingReplyAlone() {
    LiveTab f;
    auto& [home, vm, clock, search, tab, live] = f;
    const ChatMessage reply = message(MessageRole::assistant, QString());
    vm->chat().appendMessage(reply);
    vm->streaming().beginLiveOutput(live.id, reply.id);
    for (int n = 0; n < 20; ++n) {
      vm->chat().appendToMessageText(reply.id, QStringLiteral("Шаг %1: работаю над задачей 🚀\n").arg(n));
      clock.advance(kFrameMs);
      QApplication::processEvents();
      QVERIFY(!vm->streaming().isDraining(reply.id));
      QVERIFY2(vm->chat().message(reply.id)->text.isDetached(), qPrintable(QStringLiteral("shared after piece %1").arg(n)));
    }
    vm->streaming().finishStream(reply.id);
    QApplication::processEvents();
    QVERIFY(vm->chat().message(reply.id)->text.isDetached());
  }

  // The card of a long reply is worked out ahead, on a worker, as its run
  // winds up: the card made as the task ends takes the feed made for that
  // output (its segments, and their prose parsed) as it is. A long output
  // that nothing worked out ahead (another task's) is worked out on a
  // worker once its card is filled, and shown when that is done.
  void outputTabCardTakesTheFeedMadeAhead() {
    LiveTab f;
    auto& [home, vm, clock, search, tab, live] = f;
    QVERIFY(QTest::qWaitForWindowExposed(&tab));
    QVERIFY(cardFeedAheadWanted());
    const QString output = partsOfOutput(100, 40);
    QVERIFY(output.size() > 64 * 1024);
    PreparedCardFeed ahead = prepareCardFeed(output);
    // A feed that can only have come from the one kept: its first prose marked.
    ahead.prose.first().blocks.first().segments = {{InlineSegment::Kind::plain, QStringLiteral("сделано заранее")}};
    keepPreparedCardFeed(ahead);

    Q_EMIT vm->taskEnding(live.id, output, {});
    TaskItem done = live;
    done.state = TaskState::done;
    done.outputPreview = output;
    vm->setTaskQueue({done});
    vm->setIsSending(false);
    vm->setLiveTaskID(std::nullopt);
    QCOMPARE(tab.cardTaskIDs(), QList<QUuid>{done.id});
    const auto cardTexts = [&] {
      QList<MarkdownTextView*> texts;
      for (LiveOutputFeedView* feed : tab.findChildren<LiveOutputFeedView*>())
        if (feed->isVisibleTo(&tab)) texts += feed->findChildren<MarkdownTextView*>();
      return texts;
    };
    QVERIFY(!cardTexts().isEmpty());
    QCOMPARE(cardTexts().first()->blocks().first().segments.first().text, QStringLiteral("сделано заранее"));
    QCOMPARE(cardTexts().first()->blocks().mid(1), ahead.prose.first().blocks.mid(1));

    // Another task's long output, not worked out ahead.
    const QString other = partsOfOutput(110, 40);
    TaskItem second = task(TaskState::done, QString(), live.agent);
    second.outputPreview = other;
    vm->setTaskQueue({second, done});
    const PreparedCardFeed expected = prepareCardFeed(other);
    const auto otherShown = [&] {
      const QList<MarkdownTextView*> texts = cardTexts();
      return std::any_of(texts.cbegin(), texts.cend(),
                         [&](MarkdownTextView* text) { return text->blocks() == expected.prose.last().blocks; });
    };
    QTRY_VERIFY(otherShown());
  }

  // A send shows its live section before its run has begun: the output of
  // the run before is not laid out again for it. The run clears it first;
  // a send without a run of its own shows it on the next turn, as before.
  void outputTabSendLeavesTheRunBeforeAlone() {
    test::TempHome home;
    auto vm = makeViewModel();
    ManualClock clock;
    OutputSearchState search;
    OutputTabView tab(*vm, false, search, clock);
    const LocalAgent by = agent(QStringLiteral("a"));
    vm->agentVM().setLocalAgents({by});
    const QString before = QStringLiteral("Строка прошлого запуска 🚀\n").repeated(40);
    vm->setIsSending(true);
    TaskItem first = task(TaskState::running, QString(), by);
    vm->setTaskQueue({first});
    vm->setLiveTaskID(first.id);
    vm->streaming().setLiveOutput(before);
    vm->streaming().setCachedLiveOutputForDisplay(before);
    clock.advance(100);
    QVERIFY(tab.showsLiveFeed());
    QCOMPARE(tab.findChildren<LiveOutputFeedView*>().size(), 1);
    const LiveOutputFeedView* feed = tab.findChildren<LiveOutputFeedView*>().first();
    first.state = TaskState::done;  // no output of its own: no card
    vm->setTaskQueue({first});
    vm->setIsSending(false);
    vm->setLiveTaskID(std::nullopt);
    const int made = feed->widgetsCreated();

    // The next send and its run, in one step.
    vm->setIsSending(true);
    QVERIFY(tab.isLive());
    QVERIFY(!tab.showsLiveFeed());
    TaskItem second = task(TaskState::running, QString(), by);
    vm->setTaskQueue({second, first});
    vm->streaming().beginLiveOutput(second.id, QUuid::createUuid());
    vm->streaming().setCachedLiveOutputForDisplay(QString());
    clock.advance(100);
    QVERIFY(tab.showsThinking());
    QVERIFY(!tab.showsLiveFeed());
    QCOMPARE(feed->widgetsCreated(), made);

    // A send that begins no run (API agents only) shows the output as it is.
    vm->setIsSending(false);
    vm->setLiveTaskID(std::nullopt);
    vm->streaming().setLiveOutput(before);
    vm->streaming().setCachedLiveOutputForDisplay(before);
    vm->setIsSending(true);
    QVERIFY(!tab.showsLiveFeed());
    clock.advance(0);
    QVERIFY(tab.showsLiveFeed());
  }

  void outputTab() {
    test::TempHome home;
    auto vm = makeViewModel();
    ManualClock clock;
    OutputSearchState search;
    OutputTabView tab(*vm, false, search, clock);
    QCOMPARE(tab.content(), OutputTabView::Content::welcome);
    vm->agentVM().setLocalAgents({agent(QStringLiteral("a"))});
    QCOMPARE(tab.content(), OutputTabView::Content::start);
    vm->chat().setDraftTask(QStringLiteral("mine"));
    tab.startView()->pressSample(1);
    QCOMPARE(vm->chat().draftTask(), QStringLiteral("Проанализируй код"));

    // Queued or running tasks alone keep the start screen.
    const LocalAgent by = agent(QStringLiteral("a"));
    TaskItem running = task(TaskState::running, QStringLiteral("r"), by);
    vm->setTaskQueue({running});
    QCOMPARE(tab.content(), OutputTabView::Content::start);

    // Finished tasks with output get cards, oldest first; the queue change
    // scrolls after 0.1 s.
    TaskItem older = task(TaskState::done, QStringLiteral("A out"), by);
    TaskItem newer = task(TaskState::failed, QStringLiteral("B out"), by);
    TaskItem silent = task(TaskState::done, QString(), by);
    const int scrolls = tab.scrollCount();
    vm->setTaskQueue({newer, silent, older});
    QCOMPARE(tab.content(), OutputTabView::Content::tasks);
    QCOMPARE(tab.cardTaskIDs(), (QList<QUuid>{older.id, newer.id}));
    QCOMPARE(tab.scrollCount(), scrolls);
    clock.advance(100);
    QCOMPARE(tab.scrollCount(), scrolls + 1);
    QVERIFY(!tab.showsCopyButton());

    // A run: the banner shows the newest user message, thinking until
    // output arrives, then the feed and the copy button.
    vm->chat().setMessages({message(MessageRole::user, QStringLiteral("older ask")),
                            message(MessageRole::user, QStringLiteral("the ask"))});
    vm->setIsSending(true);
    TaskItem live = task(TaskState::running, QString(), by);
    vm->setTaskQueue({live, newer, silent, older});
    vm->setLiveTaskID(live.id);
    QVERIFY(tab.isLive());
    QVERIFY(tab.showsBanner());
    QCOMPARE(tab.bannerText(), QStringLiteral("the ask"));
    QVERIFY(tab.showsThinking());
    vm->streaming().setLiveOutput(QStringLiteral("Step one\nDONE"));
    vm->streaming().setCachedLiveOutputForDisplay(QStringLiteral("Step one\nDONE"));
    QVERIFY(!tab.showsThinking());
    QVERIFY(tab.showsLiveFeed());
    QVERIFY(tab.showsCopyButton());
    tab.copyOutput();
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("Step one\nDONE"));
    // Code in the stream is shown as a code card, not as fenced text.
    const QString withCode = QStringLiteral("Step one\nDONE\n```python\nprint(1)\n```\n");
    vm->streaming().setLiveOutput(withCode);
    vm->streaming().setCachedLiveOutputForDisplay(withCode);
    clock.advance(100);
    const QList<SmartCodeBlock*> cards = tab.findChildren<SmartCodeBlock*>();
    QCOMPARE(cards.size(), 1);
    QCOMPARE(cards.first()->inputs().code, QStringLiteral("print(1)"));
    QVERIFY2(cards.first()->headerText().contains(QStringLiteral("1 строк")), qPrintable(cards.first()->headerText()));
    // A card made before a change of language speaks the new one.
    vm->setAppLanguage(AppLanguage::en);
    QVERIFY2(cards.first()->headerText().contains(QStringLiteral("1 lines")), qPrintable(cards.first()->headerText()));
    QCOMPARE(cards.first()->copyButton()->accessibleName(), QStringLiteral("Copy code"));
    vm->setAppLanguage(AppLanguage::ru);

    // Search counts in the live text while the live task is the selected one…
    search.setOpen(true);
    search.setText(QStringLiteral("done"));
    QCOMPARE(tab.searchBar()->countText(), QStringLiteral("1 совп."));
    // …and in the selected task's output once it is chosen.
    vm->setSelectedTaskID(older.id);
    QCOMPARE(tab.searchBar()->countText(), QStringLiteral("0 совп."));
    tab.searchBar()->clear();
    QVERIFY(search.isOpen());
    QVERIFY(!tab.searchBar()->showsClearButton());
    search.setText(QStringLiteral("out"));
    tab.searchBar()->close();
    QVERIFY(!search.isOpen());
    QCOMPARE(search.text(), QString());

    // A newest user message of blanks shows no banner.
    append(*vm, message(MessageRole::user, QStringLiteral("   ")));
    QVERIFY(!tab.showsBanner());
  }
};

QTEST_MAIN(ComposerAndTabsTest)
#include "tst_composer_and_tabs.moc"
