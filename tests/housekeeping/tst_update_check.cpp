// The update check against a loopback HTTPS update host: the version
// comparison, the strict record, what is published, skipping, the notice in
// each language, and every way the check ends silently.
#include "housekeeping/version_response.h"
#include "model/app_support.h"
#include "update_fixture.h"

#include <QSignalSpy>
#include <QTest>

using namespace korvantis;
using namespace korvantis::test;

namespace {

// JSON written with single quotes, which become double ones.
QByteArray jq(const char* text) { return QByteArray(text).replace('\'', '"'); }

}  // namespace

// Slots that need a manager build their own UpdateFixture and keep one order: make sure the host
// is up, script its answer, make the manager, then check. A slot with a _data partner runs once
// per row, so nothing carries over through the fixture from row to row.
class UpdateCheckTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void versionComparison_data() {
    QTest::addColumn<QString>("candidate");
    QTest::addColumn<QString>("current");
    QTest::addColumn<bool>("newer");
    QTest::newRow("1.10 > 1.9") << "1.10" << "1.9" << true;
    // Missing trailing pieces count as zero, so 2.0 and 2 are equal, and equal is not newer.
    QTest::newRow("2.0 = 2") << "2.0" << "2" << false;
    QTest::newRow("2.0.1 > 2.0") << "2.0.1" << "2.0" << true;
    // A piece that is not wholly a number is dropped, not cut down to its digits: 1.2.3-beta
    // compares as 1.2, which is below 1.2.2. Reading the 3 would make this row true.
    QTest::newRow("3-beta dropped") << "1.2.3-beta" << "1.2.2" << false;
    QTest::newRow("letter piece dropped") << "v2" << "1" << false;
    // A dropped piece leaves no gap: 1.x.5 compares as 1.5 and beats 1.4. Were the x counted as
    // zero, 1.0.5 would lose.
    QTest::newRow("later pieces move up") << "1.x.5" << "1.4" << true;
    QTest::newRow("empty pieces dropped") << "1..2" << "1.1" << true;
    QTest::newRow("plus sign") << "+2" << "1" << true;
    QTest::newRow("minus sign") << "-1" << "0" << false;
    // A number too large for the integer type is dropped like text, which leaves nothing to
    // compare against 1.
    QTest::newRow("overflow dropped") << "99999999999999999999" << "1" << false;
    // The piece with the leading blank is dropped, not trimmed, leaving 1 against 1.1. Trimming
    // would give 1.2 and turn the result to true.
    QTest::newRow("blank inside dropped") << "1. 2" << "1.1" << false;
    QTest::newRow("equal") << "1.5.0" << "1.5" << false;
    QTest::newRow("older") << "1.4.9" << "1.5" << false;
  }
  void versionComparison() {
    QFETCH(QString, candidate);
    QFETCH(QString, current);
    QFETCH(bool, newer);
    QCOMPARE(UpdateManager::isNewer(candidate, current), newer);
  }

  void strictRecord_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("decodes");
    // Unknown keys such as extra are ignored, so the host can add fields without breaking the
    // decoding.
    QTest::newRow("all keys") << jq("{'version':'2','download_url':'https://x/p','release_notes':'n','whats_new':'w','sha256':'ab','extra':[1]}") << true;
    // For the optional fields null is as good as absent; the version alone must be there, and as a
    // string.
    QTest::newRow("nulls") << jq("{'version':'2','download_url':null,'sha256':null}") << true;
    QTest::newRow("no version") << jq("{'download_url':'https://x/p'}") << false;
    QTest::newRow("number version") << jq("{'version':2}") << false;
    // One optional field of the wrong type rejects the whole record, even though the version
    // itself is usable.
    QTest::newRow("number notes") << jq("{'version':'2','release_notes':5}") << false;
    QTest::newRow("bool digest") << jq("{'version':'2','sha256':true}") << false;
    QTest::newRow("array") << jq("['2']") << false;
    QTest::newRow("invalid") << jq("{'version':'2'") << false;
  }
  void strictRecord() {
    QFETCH(QByteArray, json);
    QFETCH(bool, decodes);
    QCOMPARE(VersionResponse::fromJson(json).has_value(), decodes);
  }

  // A newer version: the record is published, the banner flag set and one
  // notice posted, in the interface language.
  void newerVersionIsOfferedWithANotice_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("body");
    QTest::newRow("ru") << "ru" << QStringLiteral("Доступна новая версия 2.1");
    QTest::newRow("en") << "en" << QStringLiteral("New version 2.1 available");
  }
  void newerVersionIsOfferedWithANotice() {
    QFETCH(QString, language);
    QFETCH(QString, body);
    UpdateFixture f;
    QVERIFY(f.host.isValid());
    openSettings()->setValue(QStringLiteral("appLanguage"), language);
    // Nothing is downloaded here, so the package address only has to be https and come back
    // unchanged; no server needs to listen on it.
    f.host.serveRecord(jq("{'version':'2.1','download_url':'https://127.0.0.1:1/p.tar.gz','release_notes':'Notes','whats_new':'New','sha256':null}"));
    f.make();
    // The spy needs the manager that make() creates, and must be in place before the check to see
    // the flag go on and off again, two signals in all.
    QSignalSpy checking(f.manager.get(), &UpdateManager::isCheckingChanged);
    f.check();
    QCOMPARE(checking.size(), 2);
    QVERIFY(!f.manager->isChecking());
    QCOMPARE(f.manager->latestVersion(), std::optional<QString>(QStringLiteral("2.1")));
    QCOMPARE(f.manager->downloadURL(), std::optional<QString>(QStringLiteral("https://127.0.0.1:1/p.tar.gz")));
    QCOMPARE(f.manager->releaseNotes(), std::optional<QString>(QStringLiteral("Notes")));
    QCOMPARE(f.manager->whatsNew(), std::optional<QString>(QStringLiteral("New")));
    QVERIFY(f.manager->isUpdateAvailable());
    QCOMPARE(f.notifier->posted.size(), 1);
    QCOMPARE(f.notifier->posted.first().identifier, QStringLiteral("update-2.1"));
    QCOMPARE(f.notifier->posted.first().title, QStringLiteral("Korvantis"));
    QCOMPARE(f.notifier->posted.first().body, body);
    QCOMPARE(f.host.server->requests().first().method, QByteArray("GET"));
  }

  // The download address: the record's when it is https, else the host's own.
  void downloadAddress_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("fallback");
    QTest::newRow("absent") << jq("{'version':'1.5'}") << true;
    QTest::newRow("null") << jq("{'version':'1.5','download_url':null}") << true;
    // A plain http address does not reject the record: the version is still published, and only
    // the address gives way to the host's own.
    QTest::newRow("http") << jq("{'version':'1.5','download_url':'http://example.org/p.tar.gz'}") << true;
    QTest::newRow("https") << jq("{'version':'1.5','download_url':'https://example.org/p.tar.gz'}") << false;
  }
  void downloadAddress() {
    QFETCH(QByteArray, json);
    QFETCH(bool, fallback);
    UpdateFixture f;
    QVERIFY(f.host.isValid());
    f.host.serveRecord(json);
    f.make();
    f.check();
    // The fallback is built from the loopback host's base address, so the expected value follows
    // whatever address the fixture's server has.
    const QString expected = fallback ? f.host.url(QStringLiteral("/assets/Korvantis.tar.gz")).toString()
                                      : QStringLiteral("https://example.org/p.tar.gz");
    QCOMPARE(f.manager->downloadURL(), std::optional<QString>(expected));
    // The same version as the running one: published, but nothing offered.
    QCOMPARE(f.manager->latestVersion(), std::optional<QString>(QStringLiteral("1.5")));
    QVERIFY(!f.manager->isUpdateAvailable());
    QVERIFY(f.notifier->posted.isEmpty());
  }

  // A skipped version brings neither banner nor notice; a later one does.
  void skippedVersions() {
    UpdateFixture f;
    QVERIFY(f.host.isValid());
    f.host.serveRecord(jq("{'version':'2.0'}"));
    f.make();
    f.check();
    QVERIFY(f.manager->isUpdateAvailable());
    // Skipping clears the flag at once and stores the version, which is what keeps the next check
    // of the same record quiet.
    f.manager->skipVersion();
    QVERIFY(!f.manager->isUpdateAvailable());
    QCOMPARE(openSettings()->value(QStringLiteral("UpdateManager.skippedVersion")).toString(), QStringLiteral("2.0"));
    f.check();
    QVERIFY(!f.manager->isUpdateAvailable());
    // The one notice is from the first check; the second check added none.
    QCOMPARE(f.notifier->posted.size(), 1);
    // Only 2.0 was skipped, so 2.0.1 is offered again, with a notice identifier of its own.
    f.host.serveRecord(jq("{'version':'2.0.1'}"));
    f.check();
    QVERIFY(f.manager->isUpdateAvailable());
    QCOMPARE(f.notifier->posted.size(), 2);
    QCOMPARE(f.notifier->posted.last().identifier, QStringLiteral("update-2.0.1"));
  }

  void skipBeforeAnyRecordStoresNothing() {
    UpdateFixture f;
    QVERIFY(f.host.isValid());
    f.make();
    // The flag is raised by hand because no check has run: there is no latest version to store,
    // yet skipping must still lower the flag.
    f.manager->setIsUpdateAvailable(true);
    f.manager->skipVersion();
    QVERIFY(!f.manager->isUpdateAvailable());
    QVERIFY(!openSettings()->contains(QStringLiteral("UpdateManager.skippedVersion")));
  }

  // Whatever goes wrong, the earlier values stay and only the checking flag moves.
  void silentEnds_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    // The 304 and 500 rows carry a well-formed record for 9.0, so a check that ignored the status
    // would show up as a changed version.
    QTest::newRow("304") << 304 << jq("{'version':'9.0'}");
    QTest::newRow("500") << 500 << jq("{'version':'9.0'}");
    QTest::newRow("invalid JSON") << 200 << QByteArray("{version: 9}");
    QTest::newRow("wrong type") << 200 << jq("{'version':'9.0','whats_new':1}");
  }
  void silentEnds() {
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    UpdateFixture f;
    QVERIFY(f.host.isValid());
    // A first, successful check sets the values that the failing one must leave alone; the route
    // is replaced only after it.
    f.host.serveRecord(jq("{'version':'2.0','release_notes':'kept'}"));
    f.make();
    f.check();
    f.host.server->route(QStringLiteral("/api/version"), ScriptedResponse::json(status, body));
    // Connected after the first check, so that only the signals of the failing one are counted.
    QSignalSpy changes(f.manager.get(), &UpdateManager::stateChanged);
    f.check();
    QCOMPARE(changes.size(), 2);  // checking on, checking off
    QCOMPARE(f.manager->latestVersion(), std::optional<QString>(QStringLiteral("2.0")));
    QCOMPARE(f.manager->releaseNotes(), std::optional<QString>(QStringLiteral("kept")));
    QVERIFY(f.manager->isUpdateAvailable());
  }

  // The record comes from the pinned host itself: a redirect is not followed.
  void redirectIsNotFollowed() {
    UpdateFixture f;
    QVERIFY(f.host.isValid());
    ScriptedResponse redirect = ScriptedResponse::text(302, QByteArray());
    redirect.headers.append({"Location", f.host.url(QStringLiteral("/elsewhere")).toEncoded()});
    f.host.server->route(QStringLiteral("/api/version"), redirect);
    // The target would serve a valid newer record, so following the redirect would show both as a
    // request there and as a published version.
    f.host.server->route(QStringLiteral("/elsewhere"), ScriptedResponse::json(200, jq("{'version':'9.0'}")));
    f.make();
    f.check();
    QCOMPARE(f.host.server->requestCount(QStringLiteral("/elsewhere")), 0);
    QVERIFY(!f.manager->latestVersion());
    QVERIFY(!f.manager->isChecking());
  }

  // Without an https base URL the check asks nobody.
  void withoutAnUpdateHostTheCheckEnds_data() {
    QTest::addColumn<QString>("base");
    QTest::newRow("empty") << QString();
    QTest::newRow("http") << QStringLiteral("http://127.0.0.1:1");
  }
  void withoutAnUpdateHostTheCheckEnds() {
    QFETCH(QString, base);
    UpdateFixture f;
    QVERIFY(f.host.isValid());
    // The host is ready to offer 9.0, so the absence of requests comes from the base URL given
    // below and not from a host that could not answer.
    f.host.serveRecord(jq("{'version':'9.0'}"));
    UpdateManager::Setup s = f.setup();
    s.baseUrl = QUrl(base);
    f.make(s);
    f.check();
    QVERIFY(!f.manager->isChecking());
    QVERIFY(!f.manager->latestVersion());
    QCOMPARE(f.host.server->requests().size(), 0);
  }

  // A check never runs beside another.
  void oneCheckAtATime() {
    UpdateFixture f;
    QVERIFY(f.host.isValid());
    ScriptedResponse slow = ScriptedResponse::json(200, jq("{'version':'2.0'}"));
    // The delay keeps the first check waiting for its answer while the second is called.
    slow.chunks.first().delayMs = 300;
    f.host.server->route(QStringLiteral("/api/version"), slow);
    f.make();
    // A QCoro task starts running when it is called, so the checking flag is already on before
    // anything is awaited. The task is kept in order to await its end below.
    QCoro::Task<> first = f.manager->checkForUpdates();
    QVERIFY(f.manager->isChecking());
    await(f.manager->checkForUpdates());  // returns at once
    // The refused call must not lower the flag, which still belongs to the first check.
    QVERIFY(f.manager->isChecking());
    await(std::move(first));
    QVERIFY(!f.manager->isChecking());
    QCOMPARE(f.host.server->requests().size(), 1);
    QVERIFY(f.manager->isUpdateAvailable());
  }

  void runningVersionDefaultsToOneZeroZero() {
    UpdateFixture f;
    QVERIFY(f.host.isValid());
    UpdateManager::Setup s = f.setup();
    // With no version given, the manager falls back to the application's version, and to 1.0.0 if
    // that is empty too. The expected value allows for both, as the test does not set an
    // application version.
    s.currentVersion.reset();
    f.make(s);
    QCOMPARE(f.manager->currentVersion(), QCoreApplication::applicationVersion().isEmpty()
                                              ? QStringLiteral("1.0.0")
                                              : QCoreApplication::applicationVersion());
  }
};

// The checks need an event loop for network and timers but no display, so a core application is
// enough. The moc include below is needed because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(UpdateCheckTest)
#include "tst_update_check.moc"
