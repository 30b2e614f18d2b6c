// The simulator build wrapper against a fake build tool on PATH.
#include "process/xcode_build_service.h"
#include "support/fake_tools.h"
#include "support/test_main.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

using namespace korvantis;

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
    const XcodeBuildService::BuildResult r = test::await(service.build(
        {QStringLiteral("xcodebuild"), QStringLiteral("-scheme"), QStringLiteral("App"),
         QStringLiteral("-derivedDataPath"), dd},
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

  void toolNotInstalled() {
    XcodeBuildService service;
    const XcodeBuildService::BuildResult r = test::await(
        service.build({QStringLiteral("korvantis-no-such-tool"), QStringLiteral("-version")},
                      QStringLiteral("/nonexistent")));
    QVERIFY(!r.success);
    QVERIFY(!r.appPath);
    QVERIFY2(r.log.contains(QStringLiteral("korvantis-no-such-tool")), qPrintable(r.log));
  }
};

QTEST_GUILESS_MAIN(TestXcodeBuildService)
#include "tst_xcode_build_service.moc"
