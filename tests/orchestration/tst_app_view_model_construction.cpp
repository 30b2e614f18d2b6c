// The view model's construction: initial state, start-up tasks, restoring
// state, flags read from the settings and the environment, teardown.
#include "view_model_fixture.h"
#include "support/fake_voice.h"

#include "model/app_support.h"
#include "process/project_detection.h"

#include <QFile>
#include <QSignalSpy>

using namespace korvantis;
using namespace korvantis::test;

class AppViewModelConstructionTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void freshViewModelHasTheInitialValues() {
    ViewModelFixture f;
    AppViewModel& vm = f.make();
    QVERIFY(vm.taskQueue().isEmpty());
    QVERIFY(!vm.useTestChat());
    QCOMPARE(vm.appLanguage(), AppLanguage::ru);
    QVERIFY(!vm.isSending());
    QCOMPARE(vm.selectedTaskID(), std::nullopt);
    QCOMPARE(vm.executionProfile(), ExecutionProfile::development);
    QVERIFY(vm.autoQALoopEnabled());
    QVERIFY(!vm.autoQAIsRunning());
    QVERIFY(vm.pinnedArtifactKeys().isEmpty());
    QVERIFY(!vm.hasCompletedOnboarding());
    QVERIFY(!vm.telegramBridgeActive());
    QCOMPARE(vm.standaloneDurationAverage, 75.0);
    QCOMPARE(vm.autoQASuppressionDepth, 0);
    QVERIFY(vm.lastAutoQADate < QDateTime(QDate(1900, 1, 1), QTime(0, 0), Qt::UTC));
    QCOMPARE(&vm.streaming().viewModel->agentVM(), &vm.agentVM());
    QCOMPARE(vm.messageBus().subscriptionCount(), 0);
    QCOMPARE(&vm.triggerEngine().messageBus(), &vm.messageBus());
    // Asked once for notification permission; the badge starts cleared.
    QCOMPARE(f.notifier->authorizationRequests, 1);
    QCOMPARE(f.badge->labels, QList<std::optional<QString>>{std::nullopt});
    // Without restoring, a save is requested at once.
    QVERIFY(!vm.isRestoringSession);
    QVERIFY(vm.persistWorkItem);
  }

  void onboardingFlagIsReadFromTheSettings_data() {
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<bool>("completed");
    QTest::newRow("missing") << QVariant() << false;
    QTest::newRow("false") << QVariant(false) << false;
    QTest::newRow("true") << QVariant(true) << true;
  }
  void onboardingFlagIsReadFromTheSettings() {
    QFETCH(QVariant, stored);
    QFETCH(bool, completed);
    ViewModelFixture f;
    if (stored.isValid())
      openSettings()->setValue(QStringLiteral("korvantis.onboarding_completed"), stored);
    AppViewModel& vm = f.make();
    QCOMPARE(vm.hasCompletedOnboarding(), completed);
    vm.completeOnboarding();
    QVERIFY(vm.hasCompletedOnboarding());
    QVERIFY(openSettings()->value(QStringLiteral("korvantis.onboarding_completed")).toBool());
  }

  void voiceStartsOnlyForTheValueOne_data() {
    QTest::addColumn<std::optional<QByteArray>>("value");
    QTest::addColumn<bool>("started");
    QTest::newRow("1") << std::optional<QByteArray>("1") << true;
    QTest::newRow("true") << std::optional<QByteArray>("true") << false;
    QTest::newRow("yes") << std::optional<QByteArray>("yes") << false;
    QTest::newRow("empty") << std::optional<QByteArray>("") << false;
    QTest::newRow("absent") << std::optional<QByteArray>() << false;
  }
  void voiceStartsOnlyForTheValueOne() {
    QFETCH(std::optional<QByteArray>, value);
    QFETCH(bool, started);
    ViewModelFixture f;
    if (value) f.environment.insert("DRELVANTO_AUTO_START_VOICE", *value);
    FakeVoice voice;
    voice.backend->locales.clear();
    AppViewModel& vm = f.make(false, [&](ServiceProvider& services) { services.voiceService = voice.makeService(); });
    f.settle();
    // A voice service without a recognizer reports itself unavailable when
    // asked to start; nothing asks it otherwise.
    QCOMPARE(vm.voiceService().lastError().has_value(), started);
    QVERIFY(!vm.voiceService().isListening());
  }

  void startupTasksLoadTheStoredState() {
    ViewModelFixture f;
    f.home.writeFile(QStringLiteral(".local/share/Korvantis/agent_prompts.json"),
                     R"({"local:builtin-claude": "Be brief."})");
    DetectedProject project;
    project.id = QUuid::createUuid();
    project.name = QStringLiteral("site");
    project.path = f.home.path() + QStringLiteral("/Projects/site");
    project.kind = QStringLiteral("Git");
    saveDetectedProjects({project});
    AppViewModel& vm = f.make();
    QVERIFY(vm.detectedProjects().isEmpty());  // nothing before the tasks run
    QVERIFY(spinUntil([&] { return !vm.detectedProjects().isEmpty() && !vm.agentVM().agentPrompts().isEmpty(); }));
    QCOMPARE(vm.agentVM().agentPrompts().value(QStringLiteral("local:builtin-claude")), QStringLiteral("Be brief."));
    QCOMPARE(vm.detectedProjects().first().name, QStringLiteral("site"));
    // The built-in tool servers are registered.
    QVERIFY(spinUntil([&] { return !vm.toolRouter().allTools().isEmpty(); }));
  }

  void unreadableInstructionsAreNotWrittenBackEmpty() {
    ViewModelFixture f;
    const QString path =
        f.home.writeFile(QStringLiteral(".local/share/Korvantis/agent_prompts.json"), "[not json");
    AppViewModel& vm = f.make();
    f.settle();
    vm.promptStore().waitForIdle();
    f.settle();
    vm.promptStore().waitForIdle();
    QVERIFY(vm.agentVM().agentPrompts().isEmpty());
    // Kept aside by the store; no "{}" was written in its place.
    QVERIFY(!QFile::exists(path));
    QDir folder(f.home.dataFolder());
    QCOMPARE(folder.entryList({QStringLiteral("agent_prompts.json.unreadable-*")}).size(), 1);
  }

  void restoringStateBlocksAutosaveUntilTheRestoreEnds() {
    ViewModelFixture f;
    AppViewModel& vm = f.make(/*restoreSession=*/true);
    QVERIFY(vm.isRestoringSession);
    vm.setUseTestChat(true);
    vm.agentVM().setAutoRoute(true);
    QVERIFY(!vm.persistWorkItem);
    QVERIFY(spinUntil([&] { return !vm.isRestoringSession; }));
    QVERIFY(vm.persistWorkItem);
    f.clock.advance(350);
    f.flushSession();
    QVERIFY(QFile::exists(vm.sessionStore().fileURL()));
  }

  void teardownCancelsThePollingAndThePendingSave() {
    ViewModelFixture f;
    f.make();
    QVERIFY(f.clock.pendingCount() > 0);
    const QString file = f.vm->sessionStore().fileURL();
    f.vm.reset();
    f.clock.advance(60000);
    QCOMPARE(f.clock.pendingCount(), 0);
    QVERIFY(!QFile::exists(file));
  }
};

QTEST_GUILESS_MAIN(AppViewModelConstructionTest)
#include "tst_app_view_model_construction.moc"
