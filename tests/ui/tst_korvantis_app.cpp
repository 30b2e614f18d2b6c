// The application's window: the onboarding gate, the window's size,
// leaving by closing the window or by SIGTERM through the quit handling, and
// Qt's own dialogs in the interface language.
#include "base/text.h"
#include "model/app_support.h"
#include "model/session_encryption.h"
#include "orchestration/run_end_fixture.h"
#include "onboarding/onboarding_view.h"
#include "orchestration/app_view_model.h"
#include "orchestration/reply_worker.h"
#include "process/fake_agent.h"
#include "process/process_runner.h"
#include "support/fake_tools.h"
#include "support/temp_home.h"
#include "support/test_cleaning_worker.h"
#include "ui/window/caret_rest.h"
#include "ui/window/content_view.h"
#include "ui/window/korvantis_app.h"
#include "ui/window/quit_coordinator.h"
#include "ui/window/skeleton_window.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyleHints>
#include <QSignalSpy>
#include <QDeadlineTimer>
#include <QScopeGuard>
#include <QTest>
#include <QThread>
#include <csignal>

using namespace korvantis;

class KorvantisAppTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void onboardingGateThenMainWindow() {
    test::TempHome home;
    ManualClock clock;
    AppViewModel vm(std::make_unique<AgentStore>());
    vm.setHasCompletedOnboarding(false);
    KorvantisApp app(&vm, &clock);
    QVERIFY(app.showsOnboarding());
    app.show();
    // Walked through to its end, the onboarding gives way to the main window.
    auto* onboarding = app.window()->findChild<OnboardingView*>();
    QVERIFY(onboarding);
    for (int i = 0; i < 3; ++i) onboarding->goNext();
    onboarding->finish();
    QTRY_VERIFY(app.contentView());
    QVERIFY(vm.hasCompletedOnboarding());
    QCOMPARE(app.window()->size(), QSize(1280, 820));
    QCOMPARE(app.window()->minimumSize(), QSize(1080, 720));
    QVERIFY(app.hotkeyService());
    app.setupGlobalHotkey();  // registers once only
  }

  // The caret rests 10 s after the last key or click, and blinks again at
  // the next one; the blink comes back when the rest ends.
  void caretRestsWhenIdle() {
    ManualClock clock;
    QStyleHints* hints = QGuiApplication::styleHints();
    const int flash = hints->cursorFlashTime();
    QVERIFY(flash > 0);
    QPlainTextEdit field;
    field.show();
    QVERIFY(QTest::qWaitForWindowExposed(&field));
    field.setFocus();
    {
      CaretRest rest(&clock);
      clock.advance(CaretRest::kRestAfterMs - 1);
      QVERIFY(!rest.isResting());
      QTest::keyClick(&field, Qt::Key_A);
      clock.advance(CaretRest::kRestAfterMs - 1);
      QVERIFY(!rest.isResting());
      clock.advance(1);
      QVERIFY(rest.isResting());
      QCOMPARE(hints->cursorFlashTime(), 0);
      QCOMPARE(field.toPlainText(), QStringLiteral("a"));
      QTest::mouseClick(field.viewport(), Qt::LeftButton);
      QVERIFY(!rest.isResting());
      QCOMPARE(hints->cursorFlashTime(), flash);
      clock.advance(CaretRest::kRestAfterMs);
      QVERIFY(rest.isResting());
    }
    QCOMPARE(hints->cursorFlashTime(), flash);
  }

  void completedOnboardingShowsTheMainWindowAtOnce() {
    test::TempHome home;
    AppViewModel vm(std::make_unique<AgentStore>());
    vm.setHasCompletedOnboarding(true);
    KorvantisApp app(&vm);
    QVERIFY(app.contentView());
    QVERIFY(!app.showsOnboarding());
  }

  // Qt's own texts (a dialog's standard buttons, the file dialog used to
  // save an export) speak the interface language from the start, and follow
  // it when it changes, in a dialog already open too.
  void standardDialogsSpeakTheInterfaceLanguage_data() {
    QTest::addColumn<AppLanguage>("first");
    QTest::addColumn<AppLanguage>("then");
    QTest::newRow("Russian, then English") << AppLanguage::ru << AppLanguage::en;
    QTest::newRow("English, then Russian") << AppLanguage::en << AppLanguage::ru;
  }
  void standardDialogsSpeakTheInterfaceLanguage() {
    QFETCH(AppLanguage, first);
    QFETCH(AppLanguage, then);
    const auto cancel = [](AppLanguage lang) { return bilingual(lang, QStringLiteral("Cancel"), QStringLiteral("Отмена")); };
    const auto save = [](AppLanguage lang) { return bilingual(lang, QStringLiteral("Save"), QStringLiteral("Сохранить")); };
    // The file dialog's own retranslation drops the shortcut mark.
    const auto plain = [](QString text) { return text.remove(QLatin1Char('&')); };
    test::TempHome home;
    AppViewModel vm(std::make_unique<AgentStore>());
    vm.setHasCompletedOnboarding(true);
    vm.setAppLanguage(first);
    {
      KorvantisApp app(&vm);
      QDialogButtonBox buttons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
      QFileDialog files;
      files.setOption(QFileDialog::DontUseNativeDialog);
      files.setAcceptMode(QFileDialog::AcceptSave);
      QCOMPARE(buttons.button(QDialogButtonBox::Cancel)->text(), cancel(first));
      QCOMPARE(plain(files.labelText(QFileDialog::Accept)), save(first));
      QCOMPARE(files.labelText(QFileDialog::Reject), cancel(first));

      vm.setAppLanguage(then);
      QTRY_COMPARE(buttons.button(QDialogButtonBox::Cancel)->text(), cancel(then));
      QTRY_COMPARE(plain(files.labelText(QFileDialog::Accept)), save(then));
      QCOMPARE(QDialogButtonBox(QDialogButtonBox::Cancel).button(QDialogButtonBox::Cancel)->text(), cancel(then));
    }
    // The application's end takes Qt's translations with it.
    QCOMPARE(QDialogButtonBox(QDialogButtonBox::Cancel).button(QDialogButtonBox::Cancel)->text(),
             QStringLiteral("Cancel"));
  }

  void closingOrTerminatingQuitsOnce() {
    test::TempHome home;
    ManualClock clock;
    AppViewModel vm(std::make_unique<AgentStore>());
    vm.setHasCompletedOnboarding(true);
    KorvantisApp app(&vm, &clock);
    app.show();
    QSignalSpy ready(&app, &KorvantisApp::readyToQuit);
    app.window()->close();
    QVERIFY(app.quitCoordinator()->isQuitting());
    QVERIFY(!app.window()->isVisible());  // gone at once; the save goes on
    ::raise(SIGTERM);                    // a second request changes nothing
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    clock.advance(QuitCoordinator::kDeadlineMs);  // done by now, or ended by the limit
    QTRY_COMPARE(ready.size(), 1);
    clock.advance(QuitCoordinator::kDeadlineMs);
    QCOMPARE(ready.size(), 1);
  }

  // The application asked to quit (its window closed, or SIGTERM) while a
  // finished run winds up: the agent has ended, its output is not yet all in
  // the chat. The window goes at once; the session saved before the process
  // may leave holds the reply its end gives, cleaned and joined as that end
  // leaves it (not the stream's lines), the task with its outcome, its own
  // time and its artifacts. After a restart all of it comes back.
  void quittingInTheWrapUpKeepsTheReplyItsEndGives_data() {
    QTest::addColumn<bool>("bySignal");
    QTest::addColumn<AppLanguage>("language");
    QTest::newRow("window closed, English") << false << AppLanguage::en;
    QTest::newRow("SIGTERM, Russian") << true << AppLanguage::ru;
  }
  void quittingInTheWrapUpKeepsTheReplyItsEndGives() {
    QFETCH(bool, bySignal);
    QFETCH(AppLanguage, language);
    const QString reply = test::terminalReply(1500);
    const QString taskText = QStringLiteral("Write it all out");
    const test::EndedRun normal = test::runToItsEnd(reply, language, taskText);
    QVERIFY(!normal.text.isEmpty());
    QVERIFY(normal.text != trimmedWhitespace(reply));  // its end cleans and joins
    QVERIFY(!normal.artifacts.isEmpty());

    test::RoadFixture f;
    AppViewModel& vm = *f.vm;
    vm.setHasCompletedOnboarding(true);
    vm.setAppLanguage(language);
    test::useCoder(vm);
    test::TestCleaningWorker cleaning;
    cleaning.holding = true;  // the stream stays with its cleaning for now
    vm.streaming().setCleaningWorker(cleaning);
    auto gate = std::make_shared<test::Gate>();
    f.runner->scripts["coder"] = {{reply}, test::ScriptedRunner::output(reply), gate};
    auto app = std::make_unique<KorvantisApp>(&vm, &f.clock);
    app->show();
    // The start has registered the built-in tools that the prompt lists.
    QVERIFY(test::spinUntil([&] { return !vm.toolRouter().allTools().isEmpty(); }));
    vm.chat().setDraftTask(taskText);
    vm.sendTask();
    QVERIFY(test::spinUntil([&] { return f.runner->calls.size() == 1; }));
    f.clock.advance(2000);  // whole seconds, as dates are stored
    const QDateTime endedAt = f.clock.now();
    gate->cancel();
    QVERIFY(test::spinUntil([&] { return f.runner->finished.size() == 1; }));
    f.clock.advance(300);
    QVERIFY(vm.isSending());
    QCOMPARE(vm.taskQueue().first().state, TaskState::running);

    // What is on disk when the application may leave.
    QSignalSpy ready(app.get(), &KorvantisApp::readyToQuit);
    std::optional<SessionSnapshot> onDisk;
    connect(app.get(), &KorvantisApp::readyToQuit, this,
            [&] { onDisk = SessionStore::readFile(vm.sessionStore().fileURL(), SessionEncryption::key()); });
    if (bySignal) ::raise(SIGTERM);
    else app->window()->close();
    QTRY_VERIFY(!app->window()->isVisible());
    QTRY_COMPARE(ready.size(), 1);
    QVERIFY(!app->quitCoordinator()->endedByDeadline());
    const auto checkSaved = [&](const SessionSnapshot& saved) {
      const ChatMessage* kept = nullptr;
      for (const ChatMessage& m : saved.messages)
        if (m.author == QLatin1String("coder")) kept = &m;
      QVERIFY(kept);
      QCOMPARE(kept->text, normal.text);
      QCOMPARE(saved.taskQueue.size(), 1);
      const TaskItem& task = saved.taskQueue.first();
      QCOMPARE(task.state, TaskState::done);
      QCOMPARE(task.finishedAt, endedAt);
      QCOMPARE(task.outputPreview, normal.preview);
      QCOMPARE(test::artifactKeys(task.artifacts), normal.artifacts);
    };
    QVERIFY(onDisk);
    checkSaved(*onDisk);
    if (QTest::currentTestFailed()) return;
    app.reset();

    AppViewModel& restarted = f.make(true);
    QVERIFY(test::spinUntil([&] { return !restarted.isRestoringSession; }));
    checkSaved(restarted.makeSessionSnapshot());
  }

  // The window closed the moment a real agent process has ended, before the
  // program has taken its exit in (the child not yet reaped, the rest of
  // its output still in the pipe): the run is not cut short, and the saved
  // session holds the reply the run's end gives.
  void quittingAsTheAgentEndsKeepsTheReplyItsEndGives_data() {
    QTest::addColumn<AppLanguage>("language");
    QTest::newRow("English") << AppLanguage::en;
    QTest::newRow("Russian") << AppLanguage::ru;
  }
  void quittingAsTheAgentEndsKeepsTheReplyItsEndGives() {
    QFETCH(AppLanguage, language);
    test::FakeTools tools;
    test::installFakeAgent(tools);
    qputenv("FAKE_AGENT_MODE", "reply");
    qputenv("FAKE_AGENT_REPLY", test::terminalReply(40).toUtf8());
    const auto cleanup = qScopeGuard([] {
      for (const char* name : {"FAKE_AGENT_MODE", "FAKE_AGENT_REPLY", "FAKE_AGENT_PIDS"}) qunsetenv(name);
    });
    const LocalAgent agent = test::RoadFixture::agent(QStringLiteral("fake-agent"));
    const auto start = [&](test::ViewModelFixture& f) -> AppViewModel& {
      AppViewModel& vm = f.make(false, [&f](ServiceProvider& services) {
        services.commandService = std::make_unique<AgentCommandService>(std::make_shared<ProcessRunner>(f.clock));
      });
      vm.setHasCompletedOnboarding(true);
      vm.setAppLanguage(language);
      vm.agentVM().setLocalAgents({agent});
      vm.agentVM().setSelectedAgent(agent);
      return vm;
    };
    const auto replyIn = [](const QList<ChatMessage>& messages) {
      for (const ChatMessage& m : messages)
        if (m.author == QLatin1String("fake-agent")) return m.text;
      return QString();
    };

    // The same run left to its end.
    QString normal;
    {
      test::ViewModelFixture f;
      AppViewModel& vm = start(f);
      QVERIFY(test::spinUntil([&] { return !vm.toolRouter().allTools().isEmpty(); }));
      vm.chat().setDraftTask(QStringLiteral("Write it all out"));
      vm.sendTask();
      QVERIFY(test::runUntil(f.clock, [&] {
        replyWorker().waitForIdle();
        return !vm.taskQueue().isEmpty() && vm.taskQueue().first().state == TaskState::done && !vm.isSending();
      }));
      normal = replyIn(vm.chat().messages());
      QVERIFY(normal.contains(QStringLiteral("The last line of the reply.")));
    }

    test::ViewModelFixture f;
    const QString pids = f.home.path() + QStringLiteral("/pids");
    qputenv("FAKE_AGENT_PIDS", pids.toUtf8());
    AppViewModel& vm = start(f);
    auto app = std::make_unique<KorvantisApp>(&vm, &f.clock);
    app->show();
    QVERIFY(test::spinUntil([&] { return !vm.toolRouter().allTools().isEmpty(); }));
    vm.chat().setDraftTask(QStringLiteral("Write it all out"));
    vm.sendTask();
    qint64 pid = 0;
    QVERIFY(test::spinUntil([&] {
      QFile file(pids);
      pid = file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toLongLong() : 0;
      return pid > 0;
    }));
    // No event is taken in from here until the window closes.
    QDeadlineTimer limit(30000);
    while (!test::processHasEnded(pid) && !limit.hasExpired()) QThread::usleep(200);
    QVERIFY(test::processHasEnded(pid));
    QSignalSpy ready(app.get(), &KorvantisApp::readyToQuit);
    std::optional<SessionSnapshot> onDisk;
    connect(app.get(), &KorvantisApp::readyToQuit, this,
            [&] { onDisk = SessionStore::readFile(vm.sessionStore().fileURL(), SessionEncryption::key()); });
    app->window()->close();
    QVERIFY(!app->window()->isVisible());
    QTRY_COMPARE_WITH_TIMEOUT(ready.size(), 1, 30000);
    QVERIFY(onDisk);
    QCOMPARE(replyIn(onDisk->messages), normal);
    QCOMPARE(onDisk->taskQueue.size(), 1);
    QCOMPARE(onDisk->taskQueue.first().state, TaskState::done);
  }
};

QTEST_MAIN(KorvantisAppTest)
#include "tst_korvantis_app.moc"
