#include "orchestration/auto_qa.h"
#include "support/fake_tools.h"
#include "support/temp_home.h"
#include "support/test_main.h"

#include <QDir>
#include <QFile>
#include <QTest>

using namespace korvantis;
using korvantis::test::FakeTools;
using korvantis::test::TempHome;

namespace {

AutoQAStepResult result(const QString& title, qint32 code, double seconds) {
  AutoQAStepResult r;
  r.step.title = title;
  r.exitCode = code;
  r.duration = seconds;
  return r;
}

struct Run {
  QStringList posts;
  QList<AutoQAStepResult> results;
};

Run runSteps(const QList<AutoQAStep>& steps, ProcessRunning& runner, Clock& clock) {
  Run run;
  run.results = korvantis::test::await(runAutoQASteps(
      steps, runner, clock, [] { return AppLanguage::en; },
      [&run](const QString& line) { run.posts << line; }));
  return run;
}

}  // namespace

class AutoQATest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void stepsOfAFolder() {
    TempHome home;
    const QString both = home.path() + "/both";
    home.writeFile("both/Package.swift", "");
    QDir().mkpath(both + "/App.xcodeproj");
    const QList<AutoQAStep> swift = makeAutoQASteps(both);
    QCOMPARE(swift.size(), 1);
    QCOMPARE(swift.first().title, QStringLiteral("swift test"));
    QCOMPARE(swift.first().command, QStringLiteral("swift"));
    QCOMPARE(swift.first().arguments, QStringList({"test", "--package-path", both}));
    QCOMPARE(swift.first().timeout, 600.0);

    const QString xcode = home.path() + "/xcode";
    for (const char* name : {"B.xcodeproj", "A.xcodeproj", ".0.xcodeproj"}) QDir().mkpath(xcode + "/" + name);
    const QList<AutoQAStep> steps = makeAutoQASteps(xcode);
    QCOMPARE(steps.size(), 1);
    QCOMPARE(steps.first().title, QStringLiteral("xcodebuild test (A)"));
    QCOMPARE(steps.first().arguments,
             QStringList({"-project", xcode + "/A.xcodeproj", "-scheme", "A", "-destination",
                          "platform=macOS", "test"}));
    QCOMPARE(steps.first().timeout, 900.0);

    QVERIFY(makeAutoQASteps(home.path() + "/missing").isEmpty());
    QVERIFY(makeAutoQASteps(std::nullopt).isEmpty());
  }

  void summaries_data() {
    QTest::addColumn<QList<AutoQAStepResult>>("results");
    QTest::addColumn<int>("language");
    QTest::addColumn<QString>("expected");
    const QString task = QStringLiteral("Fix\nthe build ") + QString(80, 'x');
    QTest::newRow("none") << QList<AutoQAStepResult>() << int(AppLanguage::ru)
                          << QStringLiteral("Auto-QA: шаги не запускались.");
    QTest::newRow("passed") << QList<AutoQAStepResult>{result("swift test", 0, 1.26)} << int(AppLanguage::en)
                            << QStringLiteral("Auto-QA: 1/1 steps passed in 1.3s. Task: Fix the build ") +
                                   QString(58, 'x') + QStringLiteral("...");
    QTest::newRow("failed") << QList<AutoQAStepResult>{result("swift test", 1, 2)} << int(AppLanguage::en)
                            << QStringLiteral("Auto-QA: step 'swift test' failed (code 1). Passed: 0/1.");
    QTest::newRow("failed ru") << QList<AutoQAStepResult>{result("swift test", -1, 2)} << int(AppLanguage::ru)
                               << QStringLiteral("Auto-QA: провален шаг 'swift test' (code -1). Пройдено: 0/1.");
  }
  void summaries() {
    QFETCH(QList<AutoQAStepResult>, results);
    QFETCH(int, language);
    QFETCH(QString, expected);
    QCOMPARE(autoQASummary(results, AppLanguage(language),
                           QStringLiteral("Fix\nthe build ") + QString(80, 'x')),
             expected);
  }

  // "swift" does not exist here: a fake one stands first on the search path.
  void stepsRunAgainstAFakeTool_data() {
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<QStringList>("posts");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("passing") << QByteArray("echo \"$@\" > \"$SWIFT_LOG\"; echo ok") << QStringList{"[1/1] swift test…", "[OK] swift test • 0.0s"} << 0;
    QTest::newRow("failing, error output only")
        << QByteArray("printf 'error: one\\nerror: two\\n' >&2; exit 1")
        << QStringList{"[1/1] swift test…", "[FAIL] swift test (1)\nerror: one error: two"} << 1;
    QTest::newRow("failing silently") << QByteArray("exit 2") << QStringList{"[1/1] swift test…", "[FAIL] swift test (2)\n"} << 2;
    QTest::newRow("long output is cut")
        << QByteArray("head -c 500 /dev/zero | tr '\\0' o; exit 1")
        << QStringList{"[1/1] swift test…", "[FAIL] swift test (1)\n" + QString(360, 'o') + "..."} << 1;
  }
  void stepsRunAgainstAFakeTool() {
    QFETCH(QByteArray, script);
    QFETCH(QStringList, posts);
    QFETCH(int, exitCode);
    TempHome home;
    FakeTools tools;
    tools.add("swift", script);
    const QString log = home.path() + "/swift.log";
    qputenv("SWIFT_LOG", log.toUtf8());
    home.writeFile("pkg/Package.swift", "");
    ManualClock clock;
    ProcessRunner runner(clock);
    const Run run = runSteps(makeAutoQASteps(home.path() + "/pkg"), runner, clock);
    QCOMPARE(run.posts, posts);
    QCOMPARE(run.results.size(), 1);
    QCOMPARE(run.results.first().exitCode, exitCode);
    if (exitCode == 0) {
      QFile f(log);
      QVERIFY(f.open(QIODevice::ReadOnly));
      QCOMPARE(f.readAll().trimmed(), ("test --package-path " + home.path() + "/pkg").toUtf8());
    }
  }

  void stepTimesOut() {
    TempHome home;
    FakeTools tools;
    const QString started = home.path() + "/started";
    tools.add("swift", "touch \"$STARTED\"; exec sleep 30");
    qputenv("STARTED", started.toUtf8());
    home.writeFile("pkg/Package.swift", "");
    ManualClock clock;
    ProcessRunner runner(clock);
    Run run;
    bool finished = false;
    auto task = [&]() -> QCoro::Task<> {
      run.results = co_await runAutoQASteps(
          makeAutoQASteps(home.path() + "/pkg"), runner, clock, [] { return AppLanguage::en; },
          [&run](const QString& line) { run.posts << line; });
      finished = true;
    };
    auto running = task();
    QTRY_VERIFY(QFile::exists(started));
    QTRY_COMPARE(clock.pendingCount(), 1);  // the time-out, armed at the launch
    clock.advance(600'000);
    // The time-out is told at once; the command keeps its grace to end what it started.
    QTRY_VERIFY(finished);
    QCOMPARE(run.posts.last(), QStringLiteral("[FAIL] swift test: the command timed out"));
    QCOMPARE(run.results.first().exitCode, -1);
    QCOMPARE(run.results.first().duration, 600.0);
    clock.advance(ProcessRunner::kTimeoutGraceMs + ProcessRunner::kKillAfterTerminateMs);
    QTRY_COMPARE(ProcessRunner::runningChildCount(), 0);
    QCOMPARE(autoQASummary(run.results, AppLanguage::en, "t"),
             QStringLiteral("Auto-QA: step 'swift test' failed (code -1). Passed: 0/1."));
  }
};

QTEST_GUILESS_MAIN(AutoQATest)
#include "tst_auto_qa.moc"
