// The simulator build wrapper against a fake build tool on PATH.
#include "process/process_runner.h"
#include "process/xcode_build_service.h"
#include "support/fake_tools.h"
#include "support/test_main.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <memory>

using namespace korvantis;
using korvantis::test::processHasEnded;

namespace {

// Writes about 6 MB of log (with Cyrillic text), makes the products folder
// unless told not to, and exits with the status it is given.
const QByteArray kFakeXcodebuild = R"(
while [ $# -gt 0 ]; do
  case "$1" in -derivedDataPath) dd="$2"; shift;; esac
  shift
done
yes 'CompileSwift normal arm64 /Sources/App/ContentView.swift (сборка)' | head -n 100000
if [ "$FAKE_PRODUCTS" = "yes" ]; then
  p="$dd/Build/Products/Debug-iphonesimulator"
  mkdir -p "$p/App.swiftmodule" "$p/App.app"
  touch "$p/App.app/App"
fi
if [ "$FAKE_STATUS" = "0" ]; then echo '** BUILD SUCCEEDED **' >&2; else echo '** BUILD FAILED **' >&2; fi
exit "$FAKE_STATUS"
)";

// A build tool that starts a "compiler" and waits for it, after writing
// both pids into $FAKE_PIDS. FAKE_STUBBORN says who ignores the interrupt
// and terminate signals: "none" (the compiler, run in the background,
// still ignores the interrupt as such jobs do), "compiler", or "both".
const QByteArray kCompilingXcodebuild = R"(
case "$FAKE_STUBBORN" in both) trap '' INT TERM;; esac
case "$FAKE_STUBBORN" in
compiler|both) sh -c "trap '' INT TERM; exec sleep 300" & ;;
*) sleep 300 & ;;
esac
echo "$$ $!" >"$FAKE_PIDS.tmp" && mv "$FAKE_PIDS.tmp" "$FAKE_PIDS"
echo compiling
wait
)";

// The fake tool's pids (tool, compiler), once written; kills them when
// dropped, so a failing check leaves nothing running.
struct BuildPids {
  QString file;
  qint64 tool = 0;
  qint64 compiler = 0;
  bool read() {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) return false;
    const QList<QByteArray> parts = f.readAll().trimmed().split(' ');
    if (parts.size() != 2) return false;
    tool = parts.at(0).toLongLong();
    compiler = parts.at(1).toLongLong();
    return tool > 0 && compiler > 0;
  }
  ~BuildPids() {
    for (qint64 pid : {tool, compiler})
      if (pid > 0 && !processHasEnded(pid)) ::kill(pid_t(pid), SIGKILL);
  }
};

// Starts a build of the compiling tool on `service` and waits until both
// of its processes run.
struct CompilingBuild {
  test::FakeTools tools;
  BuildPids pids;
  bool done = false;
  XcodeBuildService::BuildResult result;

  CompilingBuild(XcodeBuildService& service, const QByteArray& stubborn) {
    tools.add(QStringLiteral("xcodebuild"), kCompilingXcodebuild);
    pids.file = tools.folder() + QStringLiteral("/pids");
    qputenv("FAKE_PIDS", pids.file.toUtf8());
    qputenv("FAKE_STUBBORN", stubborn);
    run(service);
  }
  QCoro::Task<> run(XcodeBuildService& service) {
    const QStringList command{QStringLiteral("xcodebuild"), QStringLiteral("build")};
    result = co_await service.build(command, QStringLiteral("/nonexistent"));
    done = true;
  }
  bool started() {
    QDeadlineTimer deadline(30000);
    while (!pids.read() && !deadline.hasExpired()) QTest::qWait(10);
    return pids.tool > 0;
  }
};

}  // namespace

class TestXcodeBuildService : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void build_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("products");
    QTest::addColumn<QString>("suffix");  // appended to the derived-data folder
    QTest::addColumn<bool>("success");
    QTest::addColumn<bool>("hasApp");
    QTest::newRow("success with bundle") << 0 << true << "" << true << true;
    QTest::newRow("trailing slash") << 0 << true << "/" << true << true;
    QTest::newRow("success without products") << 0 << false << "" << true << false;
    QTest::newRow("failure") << 65 << true << "" << false << false;
  }

  void build() {
    QFETCH(int, status);
    QFETCH(bool, products);
    QFETCH(QString, suffix);
    QFETCH(bool, success);
    QFETCH(bool, hasApp);
    test::FakeTools tools;
    tools.add(QStringLiteral("xcodebuild"), kFakeXcodebuild);
    qputenv("FAKE_STATUS", QByteArray::number(status));
    qputenv("FAKE_PRODUCTS", products ? "yes" : "no");
    QTemporaryDir derived;
    const QString dd = derived.path() + suffix;

    XcodeBuildService service;
    const XcodeBuildService::BuildResult r =
        test::await(service.build({QStringLiteral("xcodebuild"), QStringLiteral("-scheme"),
                                   QStringLiteral("App"), QStringLiteral("-derivedDataPath"), dd},
                                  dd));
    QCOMPARE(r.success, success);
    QCOMPARE(r.appPath.has_value(), hasApp);
    if (hasApp) {
      QCOMPARE(*r.appPath, dd + QStringLiteral("/Build/Products/Debug-iphonesimulator/App.app"));
      QVERIFY(QFileInfo(*r.appPath).isDir());
    }
    // The whole log, both streams, decoded.
    QCOMPARE(r.log.count(QStringLiteral("ContentView.swift (сборка)\n")), 100000);
    QVERIFY(r.log.contains(success ? QStringLiteral("** BUILD SUCCEEDED **")
                                   : QStringLiteral("** BUILD FAILED **")));
  }

  // Bytes that are not UTF-8, and a character cut off at the end, are kept
  // as replacement characters rather than emptying the log.
  void invalidBytesAreReplaced() {
    test::FakeTools tools;
    tools.add(QStringLiteral("xcodebuild"), "printf 'ok \\377 done \\320'\n");
    XcodeBuildService service;
    const XcodeBuildService::BuildResult r =
        test::await(service.build({QStringLiteral("xcodebuild")}, QStringLiteral("/nonexistent")));
    QVERIFY(r.success);
    QCOMPARE(r.log, QStringLiteral("ok \uFFFD done \uFFFD"));
  }

  void toolNotInstalled() {
    XcodeBuildService service;
    const XcodeBuildService::BuildResult r = test::await(
        service.build({QStringLiteral("korvantis-no-such-tool"), QStringLiteral("-version")},
                      QStringLiteral("/nonexistent")));
    QVERIFY(!r.success);
    QVERIFY(!r.appPath);
    QVERIFY2(r.log.contains(QStringLiteral("korvantis-no-such-tool")), qPrintable(r.log));
  }

  // The time-out stops the tool and every compiler it started, also those
  // that ignore the gentler signals.
  void timeOutStopsTheWholeBuild_data() {
    QTest::addColumn<QByteArray>("stubborn");
    QTest::newRow("compiler ignores the interrupt") << QByteArray("none");
    QTest::newRow("compiler ignores interrupt and terminate") << QByteArray("compiler");
    QTest::newRow("tool and compiler ignore both") << QByteArray("both");
  }
  void timeOutStopsTheWholeBuild() {
    QFETCH(QByteArray, stubborn);
    ManualClock clock;
    XcodeBuildService service(clock);
    CompilingBuild build(service, stubborn);
    QVERIFY(build.started());
    clock.advance(XcodeBuildService::kTimeoutMs);
    clock.advance(ProcessRunner::kTimeoutGraceMs);
    QTRY_VERIFY_WITH_TIMEOUT(build.done, 30000);
    QVERIFY(!build.result.success);
    QVERIFY(build.result.log.contains(QStringLiteral("did not finish within 1200 seconds")));
    // Only a tool that outlives the terminate signal waits for the kill.
    if (stubborn == "both") {
      QVERIFY(!processHasEnded(build.pids.tool));
      clock.advance(ProcessRunner::kKillAfterTerminateMs);
    }
    QTRY_VERIFY_WITH_TIMEOUT(processHasEnded(build.pids.tool), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(processHasEnded(build.pids.compiler), 30000);
  }

  // The service going away (the program quits) stops its builds without
  // waiting for them: the caller gets a failed result, and the tool, which
  // holds out until the kill, is reaped later off the caller's way.
  void endOfTheServiceStopsItsBuilds() {
    ManualClock clock;
    auto service = std::make_unique<XcodeBuildService>(clock);
    CompilingBuild build(*service, "both");
    QVERIFY(build.started());
    const int before = ProcessRunner::runningChildCount();
    service.reset();
    QVERIFY(!processHasEnded(build.pids.tool));
    clock.advance(ProcessRunner::kCancelGraceMs);
    QTRY_VERIFY_WITH_TIMEOUT(build.done, 30000);
    QVERIFY(!build.result.success);
    QVERIFY2(build.result.log.endsWith(QStringLiteral("\nThe build was stopped.")), qPrintable(build.result.log));
    QVERIFY(!processHasEnded(build.pids.tool));
    QCOMPARE(ProcessRunner::runningChildCount(), before);
    clock.advance(ProcessRunner::kKillAfterTerminateMs);
    QTRY_VERIFY_WITH_TIMEOUT(processHasEnded(build.pids.tool), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(processHasEnded(build.pids.compiler), 30000);
    QTRY_COMPARE_WITH_TIMEOUT(ProcessRunner::runningChildCount(), before - 1, 30000);
  }
};

QTEST_GUILESS_MAIN(TestXcodeBuildService)
#include "tst_xcode_build_service.moc"
