// The view model's simulator road end to end on fake tools: availability,
// boot, build, install, launch and screenshots; compiler errors repaired by
// a fake agent twice, then the build message; boot and build failures; one
// build at a time; the build's time-out.
#include "fake_simulator_tools.h"
#include "orchestration/view_model_fixture.h"
#include "process/fake_agent.h"
#include "process/process_runner.h"
#include "process/xcode_build_service.h"
#include "preview/swift_project_builder.h"

#include <QSignalSpy>
#include <QtTest>

using namespace korvantis;

namespace {

// Stands in for the opener of the Simulator app: it starts nothing and keeps each path it is
// given, so a test can check both whether the app was opened and from where.
struct RecordingOpener : SimulatorAppOpener {
  QStringList opened;
  void open(const QString& path) override { opened << path; }
};

const QString kDevice = QStringLiteral("U1");

// A view model on the fake tools, its start-up check done and the one
// device selected.
struct Pipeline {
  // Members are destroyed in reverse order, so the fixture with its view model goes before the
  // fake tools it runs.
  test::FakeSimulatorTools fakes;
  test::ViewModelFixture fixture;
  std::shared_ptr<RecordingOpener> opener = std::make_shared<RecordingOpener>();
  QStringList logs;

  // The fake tools' files are written before the view model is made, because the start-up check
  // begins with it and reads the device list. A state of "Booted" lets a test skip the boot step.
  explicit Pipeline(const QString& state = QStringLiteral("Shutdown")) {
    fakes.write(QStringLiteral("devices.json"),
                test::FakeSimulatorTools::devicesJson({{kDevice, QStringLiteral("iPhone 15"), state}}));
    // The listing the fake gives once a boot was asked for. The failures test removes it to act
    // out a device that never comes up.
    fakes.write(QStringLiteral("after-boot.json"),
                test::FakeSimulatorTools::devicesJson({{kDevice, QStringLiteral("iPhone 15"), "Booted"}}));
    // The size of 20 by 40 marks this picture: endToEnd compares it to know that the screenshot it
    // received came from this file.
    QImage screen(20, 40, QImage::Format_RGB32);
    screen.fill(Qt::blue);
    screen.save(fakes.dir + QStringLiteral("/screen.png"));
    fakes.write(QStringLiteral("Info.plist"),
                "<plist><dict><key>CFBundleIdentifier</key><string>com.korvantis.preview</string></dict></plist>");
    fixture.simulatorAppOpener = opener;
    // The callback swaps in a runner on the fixture's clock before the view model is used, so the
    // simulator tools' time-outs follow that clock.
    fixture.make(false, [this](ServiceProvider& services) {
      services.simulatorRunner = std::make_shared<ProcessRunner>(fixture.clock);
    });
    // The tests compare messages word for word, so the language is fixed.
    vm().setAppLanguage(AppLanguage::en);
    // Keeps every state the log passes through. The final text alone could not show that the error
    // summary came before the repair progress.
    QObject::connect(&preview(), &PreviewManager::simulatorBuildLogChanged, &preview(),
                     [this] { logs << preview().simulatorBuildLog(); });
  }
  // Availability and the selected device arrive asynchronously, so both are awaited. A build
  // requested earlier could find no device to run on.
  bool ready() {
    return test::spinUntil([this] {
      return preview().isXcodeAvailable() && preview().selectedSimulatorID() == kDevice;
    });
  }
  AppViewModel& vm() { return *fixture.vm; }
  PreviewManager& preview() { return vm().previewManager(); }
  // Returns the recorded tool calls that begin with the prefix, in the order they were made.
  // Counting the ones for "xcodebuild" gives the number of builds.
  QStringList calls(const QString& prefix) const {
    QStringList found;
    for (const QString& call : fakes.calls())
      if (call.startsWith(prefix)) found << call;
    return found;
  }
  // Joins author and text into one string per message, so a whole conversation can be checked in a
  // single comparison.
  QStringList chat() const {
    QStringList lines;
    for (const ChatMessage& m : fixture.vm->chat().messages()) lines << m.author + QStringLiteral(": ") + m.text;
    return lines;
  }
  // Waits up to five seconds and returns false if the pipeline still runs then, so callers must
  // check the result.
  bool idle() {
    return test::spinUntil([this] { return !vm().isSimulatorPipelineRunning(); }, 5000);
  }
};

}  // namespace

// Each test builds its own fakes and view model or service, so the tests share no state apart from
// the process environment, which twoRepairsThenTheBuildMessage sets and clears again.
class SimulatorPipelineTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void endToEnd() {
    Pipeline p;
    QVERIFY(p.ready());
    p.preview().setLastDetectedSwiftCode(QStringLiteral("struct ContentView: View { var body: some View { Text(\"Hi\") } }"));
    QSignalSpy building(&p.preview(), &PreviewManager::isBuildingForSimulatorChanged);
    // Drops the calls of the start-up check, so that index 0 below is the first call of this run.
    p.fakes.clearCalls();
    p.vm().buildAndRunOnSimulator(false);
    QVERIFY(test::spinUntil([&] { return p.preview().simulatorScreenshot().has_value(); }));
    QCOMPARE(p.preview().simulatorScreenshot()->size(), QSize(20, 40));
    // One change to building and one back. A higher count would mean that a second build had
    // started.
    QCOMPARE(building.count(), 2);
    QVERIFY(!p.preview().isBuildingForSimulator());
    QVERIFY(!p.preview().simulatorBuildFailed());
    QVERIFY(!p.preview().simulatorBootError());
    QVERIFY(p.idle());

    const QString derived = AppViewModel::simulatorDerivedDataFolder();
    const QString app = derived + QStringLiteral("/Build/Products/Debug-iphonesimulator/PreviewApp.app");
    const QStringList calls = p.fakes.calls();
    const QStringList expected{
        QStringLiteral("simctl list devices --json"),
        QStringLiteral("simctl boot U1"),
        QStringLiteral("xcodebuild -project ") + SwiftProjectBuilder::projectDirectory() +
            QStringLiteral("/PreviewApp.xcodeproj -scheme PreviewApp -configuration Debug -destination "
                           "platform=iOS Simulator,id=U1 -derivedDataPath ") +
            derived + QStringLiteral(" build"),
        QStringLiteral("simctl install U1 ") + app,
        QStringLiteral("simctl launch U1 com.korvantis.preview"),
    };
    // Only the first five calls have a fixed place and text. Screenshots repeat for as long as
    // polling goes on, so the total is left open and the sixth call is checked by its beginning.
    QCOMPARE(calls.mid(0, 5), expected);
    QVERIFY(calls.at(5).startsWith(QStringLiteral("simctl io U1 screenshot ")));
    QCOMPARE(p.opener->opened,
             QStringList{"/Applications/Xcode.app/Contents/Developer/Applications/Simulator.app"});
    QVERIFY(p.preview().simulatorBuildLog().contains(QStringLiteral("** BUILD SUCCEEDED **")));
    // A successful run posts nothing to the chat; only repairs and failures do.
    QVERIFY(p.chat().isEmpty());
  }

  // Errors → summary → repair 1/2 → rebuild → repair 2/2 → rebuild → the
  // build message; the build output always after the summary or progress.
  void twoRepairsThenTheBuildMessage() {
    Pipeline p(QStringLiteral("Booted"));
    QVERIFY(p.ready());
    const QString agentPath = test::installFakeAgent(p.fakes.tools);
    LocalAgent agent = test::makeAgent(QStringLiteral("fixer"));
    agent.name = QStringLiteral("Fixer");
    agent.binary = agentPath;
    p.vm().agentVM().setSelectedAgent(agent);
    // The fake agent runs as a child process and takes its behaviour from the environment. Both
    // variables are cleared once the pipeline is idle, so later tests in this process do not
    // inherit them.
    qputenv("FAKE_AGENT_MODE", "reply");
    qputenv("FAKE_AGENT_REPLY", "Fixed:\n```Swift\nstruct ContentView {}\n```\n");
    // Every build reports the same errors, so no repair can succeed and the pipeline has to use up
    // its attempts.
    p.fakes.write(QStringLiteral("build-mode"), "errors");
    p.preview().setLastDetectedSwiftCode(QStringLiteral("struct ContentView {"));
    // A leftover count from an earlier run. It ends at 2 below, which shows that a new build
    // request starts counting from zero again.
    p.vm().autoFixAttempts = 5;
    p.vm().buildAndRunOnSimulator(false);
    // Two repairs give a progress line and a reply each, and the final build message makes five.
    QVERIFY(test::spinUntil([&] { return p.chat().size() == 5; }, 5000));
    QVERIFY(p.idle());
    qunsetenv("FAKE_AGENT_MODE");
    qunsetenv("FAKE_AGENT_REPLY");

    const QString reply = QStringLiteral("Fixer: Fixed:\n```Swift\nstruct ContentView {}\n```");
    QCOMPARE(p.chat(), (QStringList{"Validator: Auto-fix 1/2 via Fixer...", reply, "Validator: Auto-fix 2/2 via Fixer...",
                                    reply, "Build: Build failed. Check the log in the preview panel."}));
    QCOMPARE(p.vm().chat().messages().at(1).role, MessageRole::assistant);
    QCOMPARE(p.vm().chat().messages().at(4).role, MessageRole::system);
    // The first build and one more after each of the two repairs.
    QCOMPARE(p.calls(QStringLiteral("xcodebuild")).size(), 3);
    QCOMPARE(p.vm().autoFixAttempts, 2);
    // The code was taken out of the reply's fence, whose language tag is written "Swift" with a
    // capital, and the text around it was left behind.
    QCOMPARE(*p.preview().lastDetectedSwiftCode(), QStringLiteral("struct ContentView {}"));
    QVERIFY(p.preview().simulatorBuildFailed());

    const QString errors = QStringLiteral("Sources/ContentView.swift:3:5: error: cannot find 'Foo' in scope\n"
                                          "Sources/ContentView.swift:7:1: error: expected '}'");
    const QString progress = QStringLiteral("Auto-fix 1/2 via Fixer...\n\n") + errors;
    // Looks for an entry equal to the whole summary, not one that contains it. The next two
    // entries must then be the progress line with the errors, and that same text with the
    // rebuild's output added to it.
    const qsizetype summary = p.logs.indexOf(QStringLiteral("Build errors:\n") + errors);
    QVERIFY(summary >= 0);
    QCOMPARE(p.logs.at(summary + 1), progress);
    QVERIFY(p.logs.at(summary + 2).startsWith(progress + QStringLiteral("CompileSwift normal arm64")));
    QVERIFY(p.logs.last().startsWith(QStringLiteral("CompileSwift normal arm64")));
  }

  void failures_data() {
    QTest::addColumn<QString>("bootExit");
    QTest::addColumn<bool>("comesUp");
    QTest::addColumn<QString>("buildMode");
    QTest::addColumn<bool>("buildFailed");
    QTest::addColumn<QString>("bootError");
    QTest::addColumn<int>("builds");
    // Exit status 1 and no device coming up ends the run before any build, hence 0 builds. In the
    // next row the status is also 1, but the device is listed as booted, and that listing decides.
    QTest::newRow("boot fails") << "1" << false << "ok" << true << "Failed to boot simulator: iPhone 15" << 0;
    QTest::newRow("boot fails, device comes up") << "1" << true << "ok" << false << "" << 1;
    // The build tool's exit status is not enough: without an app at the expected place the build
    // counts as failed.
    QTest::newRow("exit 0 without an app") << "0" << true << "noapp" << true << "" << 1;
  }
  void failures() {
    QFETCH(QString, bootExit);
    QFETCH(bool, comesUp);
    QFETCH(QString, buildMode);
    QFETCH(bool, buildFailed);
    QFETCH(QString, bootError);
    QFETCH(int, builds);
    Pipeline p;
    QVERIFY(p.ready());
    // Written after ready(), as the fakes read these files when they are called, so the start-up
    // check is not affected.
    p.fakes.write(QStringLiteral("boot-exit"), bootExit.toUtf8());
    if (!comesUp) p.fakes.remove(QStringLiteral("after-boot.json"));
    p.fakes.write(QStringLiteral("build-mode"), buildMode.toUtf8());
    p.preview().setLastDetectedSwiftCode(QStringLiteral("struct ContentView {}"));
    p.vm().buildAndRunOnSimulator(false);
    QVERIFY(p.idle());
    QCOMPARE(p.preview().simulatorBuildFailed(), buildFailed);
    // A missing boot error is turned into an empty text, which is how the data rows write "no
    // error".
    QCOMPARE(p.preview().simulatorBootError().value_or(QString()), bootError);
    QCOMPARE(p.calls(QStringLiteral("xcodebuild")).size(), builds);
    QVERIFY(!p.preview().isBuildingForSimulator());
    if (buildMode == QLatin1String("noapp")) {
      QCOMPARE(p.chat(), QStringList{"Build: Build failed. Check the log in the preview panel."});
      QVERIFY(p.calls(QStringLiteral("simctl install")).isEmpty());
    }
    // No build tool ran, so there is no output to show.
    if (!comesUp) QCOMPARE(p.preview().simulatorBuildLog(), QString());
  }

  // Without the bundle identifier the app is installed, not launched, and
  // the screenshots still come.
  void infoPlistWithoutTheKey() {
    Pipeline p(QStringLiteral("Booted"));
    QVERIFY(p.ready());
    p.fakes.write(QStringLiteral("Info.plist"), "<plist><dict><key>CFBundleName</key><string>A</string></dict></plist>");
    p.preview().setLastDetectedSwiftCode(QStringLiteral("struct ContentView {}"));
    p.vm().buildAndRunOnSimulator(false);
    QVERIFY(test::spinUntil([&] { return p.preview().simulatorScreenshot().has_value(); }));
    QCOMPARE(p.calls(QStringLiteral("simctl install")).size(), 1);
    // In the full run the launch comes before the first screenshot, so once a screenshot is here,
    // a missing launch call means the step was skipped and not merely late.
    QVERIFY(p.calls(QStringLiteral("simctl launch")).isEmpty());
    QVERIFY(p.calls(QStringLiteral("simctl boot")).isEmpty());
    QVERIFY(p.opener->opened.isEmpty());
  }

  // Requests made while a build runs wait for it and collapse into one,
  // which builds the newest source.
  void requestsDuringABuildWait() {
    Pipeline p(QStringLiteral("Booted"));
    QVERIFY(p.ready());
    // Holds the fake build tool until the file "go" appears, which keeps the first build open
    // while the other requests arrive.
    p.fakes.write(QStringLiteral("build-wait"), "");
    p.preview().setLastDetectedSwiftCode(QStringLiteral("struct ContentView {} // first"));
    p.vm().buildAndRunOnSimulator(false);
    QVERIFY(test::spinUntil([&] { return p.calls(QStringLiteral("xcodebuild")).size() == 1; }));
    p.preview().setLastDetectedSwiftCode(QStringLiteral("struct ContentView {} // second"));
    p.vm().buildAndRunOnSimulator(false);
    p.preview().setLastDetectedSwiftCode(QStringLiteral("struct ContentView {} // third"));
    p.vm().autoBuildSimulatorPreview();
    // Gives a wrongly started parallel build time to show up before the count is checked.
    QTest::qWait(100);
    QCOMPARE(p.calls(QStringLiteral("xcodebuild")).size(), 1);
    p.fakes.write(QStringLiteral("go"), "");
    QVERIFY(test::spinUntil([&] { return p.calls(QStringLiteral("xcodebuild")).size() == 2; }));
    QVERIFY(p.idle());
    QTest::qWait(50);
    QCOMPARE(p.calls(QStringLiteral("xcodebuild")).size(), 2);
    // The fake collects the source of each build in this one file, so it shows the first and third
    // versions, while the second was replaced before any build read it.
    QFile sources(p.fakes.dir + QStringLiteral("/sources"));
    QVERIFY(sources.open(QIODevice::ReadOnly));
    const QString built = QString::fromUtf8(sources.readAll());
    QVERIFY(built.contains(QStringLiteral("// first")));
    QVERIFY(!built.contains(QStringLiteral("// second")));
    QVERIFY(built.contains(QStringLiteral("// third")));
  }

  // No tool chain: the probe fails and nothing else runs.
  void noToolChain() {
    // Does without Pipeline, whose constructor prepares a device and an app that this case never
    // reaches.
    test::FakeSimulatorTools fakes;
    fakes.write(QStringLiteral("no-simctl"), "");
    test::ViewModelFixture fixture;
    fixture.make(false, [&](ServiceProvider& services) {
      services.simulatorRunner = std::make_shared<ProcessRunner>(fixture.clock);
    });
    QVERIFY(test::spinUntil([&] { return fakes.calls().size() == 1; }));
    fixture.settle();
    QVERIFY(!fixture.vm->previewManager().isXcodeAvailable());
    QCOMPARE(fakes.calls(), QStringList{"--find simctl"});
  }

  // The build's time-out stops a hung build tool on the clock.
  void buildTimesOut() {
    test::FakeSimulatorTools fakes;
    fakes.write(QStringLiteral("build-mode"), "hang");
    QTemporaryDir derived;
    // Time moves only through advance(), so a limit of 20 minutes passes in an instant.
    ManualClock clock;
    XcodeBuildService service(clock);
    bool done = false;
    XcodeBuildService::BuildResult result;
    // The coroutine reads its captures from the lambda object, so the lambda needs a name and must
    // live until the build ends. The task starts at once when called, so run() needs no await.
    auto run = [&]() -> QCoro::Task<> {
      const QStringList arguments{QStringLiteral("xcodebuild"), QStringLiteral("-derivedDataPath"), derived.path()};
      result = co_await service.build(arguments, derived.path());
      done = true;
    };
    run();
    QVERIFY(test::spinUntil([&] { return fakes.calls().size() == 1; }));
    // One millisecond short of the limit. The short real wait afterwards lets pending events run,
    // so a time-out that came too early would be seen.
    clock.advance(XcodeBuildService::kTimeoutMs - 1);
    QTest::qWait(20);
    QVERIFY(!done);
    clock.advance(1);
    // The runner's grace period is measured on the same clock, so it needs its own step after the
    // limit is reached.
    clock.advance(ProcessRunner::kTimeoutGraceMs);
    QVERIFY(test::spinUntil([&] { return done; }));
    QVERIFY(!result.success);
    QVERIFY(result.log.contains(QStringLiteral("did not finish within 1200 seconds")));
  }
};

// Runs without a GUI application, so no display is needed; QImage works without one.
QTEST_GUILESS_MAIN(SimulatorPipelineTest)
#include "tst_simulator_pipeline.moc"
