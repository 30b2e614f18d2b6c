// One copy of the program per data folder, with the real program: a later
// start with the same data folder (also reached through a link) brings the
// running window to the front and ends; one with a data folder of its own
// runs beside it; a copy that crashed does not stand in the way.
// test-labels: slow
#include "support/temp_home.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using namespace korvantis;

namespace {

const QByteArray kHandedOver = "[App] Korvantis already runs with this data folder: its window was brought to the front";
const QByteArray kBroughtToFront = "[App] Another start of the program brought this window to the front";
constexpr int kStartLimitMs = 60000;

// The program, started with the environment given, its standard error kept.
class Copy {
 public:
  Copy(const QProcessEnvironment& environment, const QString& dataFolder) : dataFolder_(dataFolder) {
    process_.setProcessEnvironment(environment);
    process_.setStandardInputFile(QProcess::nullDevice());
    process_.setStandardOutputFile(QProcess::nullDevice());
    process_.start(QStringLiteral(KORVANTIS_PROGRAM), {});
  }
  ~Copy() {
    if (process_.state() == QProcess::NotRunning) return;
    process_.terminate();
    if (!process_.waitForFinished(30000)) {
      process_.kill();
      process_.waitForFinished(5000);
    }
  }
  Copy(const Copy&) = delete;
  Copy& operator=(const Copy&) = delete;

  bool running() { return process_.state() == QProcess::Running; }
  // Up: the launch's first save of the session is on the disk (the check
  // for another copy comes before everything else).
  bool up() { return running() && QFileInfo::exists(dataFolder_ + QStringLiteral("/session.json")); }
  bool ended(int limitMs = kStartLimitMs) {
    return process_.state() == QProcess::NotRunning || process_.waitForFinished(limitMs);
  }
  int exitCode() const { return process_.exitCode(); }
  QByteArray errors() {
    errors_ += process_.readAllStandardError();
    return errors_;
  }
  void crash() {
    process_.kill();
    process_.waitForFinished(10000);
  }

 private:
  QProcess process_;
  QString dataFolder_;
  QByteArray errors_;
};

QProcessEnvironment programEnvironment() {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  return environment;
}

// The same environment with a home of its own (the runtime folder stays
// the same).
QProcessEnvironment withHome(QProcessEnvironment environment, const QString& home, const QString& dataHome) {
  environment.insert(QStringLiteral("HOME"), home);
  environment.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
  environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
  environment.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
  return environment;
}

}  // namespace

class SingleInstanceTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void aLaterStartHandsOverToTheRunningCopy_data() {
    QTest::addColumn<QString>("second");  // "same", "linked" or "own"
    QTest::newRow("the same home") << "same";
    QTest::newRow("the same data folder through a link") << "linked";
    QTest::newRow("a home of its own") << "own";
  }
  void aLaterStartHandsOverToTheRunningCopy() {
    QFETCH(QString, second);
    test::TempHome home;
    QTemporaryDir other;
    QVERIFY(other.isValid());
    const QProcessEnvironment environment = programEnvironment();
    Copy first(environment, home.dataFolder());
    QTRY_VERIFY_WITH_TIMEOUT(first.up(), kStartLimitMs);

    QProcessEnvironment laterEnvironment = environment;
    QString laterData = home.dataFolder();
    if (second == QLatin1String("linked")) {
      // Another home whose data folder is a link to the first one's.
      QVERIFY(QFile::link(home.path() + QStringLiteral("/.local/share"), other.path() + QStringLiteral("/share")));
      laterEnvironment = withHome(environment, other.path(), other.path() + QStringLiteral("/share"));
    } else if (second == QLatin1String("own")) {
      QVERIFY(QDir().mkpath(other.path() + QStringLiteral("/.local/share")));
      laterEnvironment = withHome(environment, other.path(), other.path() + QStringLiteral("/.local/share"));
      laterData = other.path() + QStringLiteral("/.local/share/Korvantis");
    }
    Copy later(laterEnvironment, laterData);
    if (second != QLatin1String("own")) {
      QVERIFY(later.ended());
      QCOMPARE(later.exitCode(), 0);
      QVERIFY2(later.errors().contains(kHandedOver), later.errors().constData());
      QTRY_VERIFY_WITH_TIMEOUT(first.errors().contains(kBroughtToFront), kStartLimitMs);
      QVERIFY(first.running());
      return;
    }
    // Its own data folder: it runs, and takes later starts of that folder.
    QTRY_VERIFY_WITH_TIMEOUT(later.up(), kStartLimitMs);
    Copy third(laterEnvironment, laterData);
    QVERIFY(third.ended());
    QCOMPARE(third.exitCode(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(later.errors().contains(kBroughtToFront), kStartLimitMs);
    QVERIFY(first.running());
    QVERIFY(!first.errors().contains(kBroughtToFront));
  }

  // A copy that was killed holds nothing: the next start runs, and the one
  // after it hands over to that one.
  void aCrashedCopyDoesNotStandInTheWay() {
    test::TempHome home;
    const QProcessEnvironment environment = programEnvironment();
    auto crashed = std::make_unique<Copy>(environment, home.dataFolder());
    QTRY_VERIFY_WITH_TIMEOUT(crashed->up(), kStartLimitMs);
    crashed->crash();
    crashed.reset();
    // Its session file goes too, so that the next copy's own first save tells when it is up.
    QVERIFY(QFile::remove(home.dataFolder() + QStringLiteral("/session.json")));

    Copy next(environment, home.dataFolder());
    QTRY_VERIFY_WITH_TIMEOUT(next.up(), kStartLimitMs);
    Copy third(environment, home.dataFolder());
    QVERIFY(third.ended());
    QCOMPARE(third.exitCode(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(next.errors().contains(kBroughtToFront), kStartLimitMs);
    QVERIFY(next.running());
  }
};

QTEST_GUILESS_MAIN(SingleInstanceTest)
#include "tst_single_instance.moc"
