// Installing an update served by a loopback HTTPS update host into a
// temporary install folder: progress with and without a length, every
// failure text, the old install kept on every failure (a failed swap puts
// it back), nothing left behind, an install folder that holds anything but
// an earlier install never replaced, and the relaunch that always quits.
#include "housekeeping/update_package.h"
#include "model/app_support.h"
#include "update_fixture.h"

#include <QDirIterator>
#include <QMutex>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <atomic>
#include <memory>

using namespace korvantis;
using namespace korvantis::test;

namespace {

const QByteArray kOldProgram = "#!/bin/sh\necho old\n";
const QByteArray kNewProgram = "#!/bin/sh\necho new\n";

QByteArray goodPackage() {
  return makePackage({{QStringLiteral("Korvantis-2.0/bin/korvantis"), kNewProgram},
                      {QStringLiteral("Korvantis-2.0/share/notes.txt"), "Новая версия\n"}});
}

// The body in pieces of `piece` bytes, sent with or without a length.
ScriptedResponse package(const QByteArray& body, bool withLength, int piece = 16384) {
  ScriptedResponse r;
  r.headers = {{"Content-Type", "application/gzip"}};
  for (qsizetype at = 0; at < body.size(); at += piece) r.chunks.append({body.mid(at, piece), 0});
  if (body.isEmpty()) r.chunks.append({QByteArray(), 0});
  r.contentLength = withLength;
  return r;
}

// Every file, folder and link below `path` (or `path` itself when it is a
// file) with its contents or target.
QMap<QString, QByteArray> snapshot(const QString& path) {
  QMap<QString, QByteArray> seen;
  const QFileInfo top(path);
  if (!top.isDir()) {
    if (top.exists()) seen.insert(QString(), readText(path));
    return seen;
  }
  QDirIterator it(path, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QFileInfo entry(it.next());
    const QString name = QDir(path).relativeFilePath(entry.filePath());
    if (entry.isSymLink()) seen.insert(name, "-> " + entry.symLinkTarget().toUtf8());
    else if (entry.isDir()) seen.insert(name + QLatin1Char('/'), QByteArray());
    else seen.insert(name, readText(entry.filePath()));
  }
  return seen;
}

struct InstallFixture : UpdateFixture {
  QList<double> progress;
  bool oldInstall = true;

  // An old install in place, and a record offering 2.0 with the package's digest.
  void offer(const QByteArray& body, const std::optional<QString>& digest, UpdateManager::Setup s) {
    if (oldInstall) writeText(installFolder() + QStringLiteral("/bin/korvantis"), kOldProgram, true);
    QByteArray record = "{\"version\":\"2.0\",\"download_url\":\"" +
                        host.url(QStringLiteral("/assets/p.tar.gz")).toEncoded() + "\"";
    if (digest) record += ",\"sha256\":\"" + digest->toLatin1() + "\"";
    record += "}";
    host.serveRecord(record);
    make(std::move(s));
    check();
    QObject::connect(manager.get(), &UpdateManager::downloadProgressChanged, manager.get(),
                     [this] { progress << manager->downloadProgress(); });
    Q_UNUSED(body);
  }
  void offer(const QByteArray& body) { offer(body, sha256Hex(body), setup()); }
  void install() { await(manager->downloadAndInstall()); }

  bool oldInstallIntact() const { return readText(installFolder() + QStringLiteral("/bin/korvantis")) == kOldProgram; }
  // Nothing but the install folder itself beside it, and no package left.
  bool nothingLeftBehind() const {
    const QStringList beside =
        QDir(QFileInfo(installFolder()).absolutePath()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    return beside == QStringList{QStringLiteral("Korvantis")} &&
           !QFileInfo::exists(tempFolder() + QStringLiteral("/Korvantis_update.tar.gz"));
  }
};

}  // namespace

class UpdateInstallTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void installsAndCleansUp() {
    InstallFixture f;
    QVERIFY(f.host.isValid());
    openSettings()->setValue(QStringLiteral("UpdateManager.skippedVersion"), QStringLiteral("1.9"));
    const QByteArray body = goodPackage();
    QVERIFY(!body.isEmpty());
    f.host.server->route(QStringLiteral("/assets/p.tar.gz"), package(body, true));
    f.offer(body);
    QVERIFY(f.manager->isUpdateAvailable());
    f.install();
    QCOMPARE(f.manager->updateError(), std::nullopt);
    QVERIFY(f.manager->updateReady());
    QVERIFY(!f.manager->isDownloading());
    QVERIFY(!f.manager->isUpdateAvailable());
    QCOMPARE(f.manager->downloadProgress(), 1.0);
    QCOMPARE(f.progress.mid(f.progress.size() - 4), (QList<double>{0.7, 0.8, 0.9, 1.0}));
    QCOMPARE(readText(f.installFolder() + QStringLiteral("/bin/korvantis")), kNewProgram);
    QCOMPARE(readText(f.installFolder() + QStringLiteral("/share/notes.txt")), QByteArray("Новая версия\n"));
    QVERIFY(QFileInfo(f.installFolder() + QStringLiteral("/bin/korvantis")).isExecutable());
    QVERIFY(f.nothingLeftBehind());
    QVERIFY(!openSettings()->contains(QStringLiteral("UpdateManager.skippedVersion")));
  }

  // A package many times larger than what may wait for the disk, served in
  // pieces that fit none of the buffers evenly: every byte reaches the file
  // once and in order (the digest matches and the files unpack whole).
  void aLargePackageArrivesWhole() {
    InstallFixture f;
    QVERIFY(f.host.isValid());
    QByteArray noise(6 * 1024 * 1024 + 12345, Qt::Uninitialized);
    QRandomGenerator random(33);
    for (char& byte : noise) byte = char(random.bounded(256));
    const QByteArray body = makePackage({{QStringLiteral("Korvantis-2.0/bin/korvantis"), kNewProgram},
                                         {QStringLiteral("Korvantis-2.0/share/noise.bin"), noise}});
    QVERIFY(body.size() > noise.size());
    f.host.server->route(QStringLiteral("/assets/p.tar.gz"), package(body, true, 10000));
    f.offer(body);
    f.install();
    QCOMPARE(f.manager->updateError(), std::nullopt);
    QVERIFY(f.manager->updateReady());
    QVERIFY(readText(f.installFolder() + QStringLiteral("/share/noise.bin")) == noise);
    QVERIFY(f.nothingLeftBehind());
  }

  // Progress during the transfer: once per 65,536 bytes crossed when the
  // length is known, nothing without it; 0.7 when the file is written.
  void progressDuringTheTransfer_data() {
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("withLength");
    QTest::addColumn<QList<double>>("expected");
    const double n = 3 * 65536 + 100;
    QTest::newRow("with length") << 3 * 65536 + 100 << true
                                 << QList<double>{65536 / n * 0.7, 131072 / n * 0.7, 196608 / n * 0.7, 0.7};
    QTest::newRow("without length") << 3 * 65536 + 100 << false << QList<double>{0.7};
    QTest::newRow("exactly 65,536 bytes") << 65536 << true << QList<double>{0.7};
  }
  void progressDuringTheTransfer() {
    QFETCH(int, size);
    QFETCH(bool, withLength);
    QFETCH(QList<double>, expected);
    InstallFixture f;
    QVERIFY(f.host.isValid());
    // Not a package at all: the install stops at unpacking.
    QByteArray body(size, 'x');
    for (int i = 0; i < size; ++i) body[i] = char('a' + i % 23);
    f.host.server->route(QStringLiteral("/assets/p.tar.gz"), package(body, withLength, 10000));
    f.offer(body);
    f.install();
    QCOMPARE(f.progress, expected);
    QCOMPARE(f.manager->updateError(), std::optional<QString>(QStringLiteral("Package unpack failed")));
    QVERIFY(f.oldInstallIntact());
    QVERIFY(f.nothingLeftBehind());
  }

  // Every failure: its text, no install running or finished, the old install
  // untouched, nothing left behind.
  void failures_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("text");
    QTest::newRow("404") << "404" << "Download failed";
    QTest::newRow("wrong digest") << "wrong digest" << "Update verification failed";
    QTest::newRow("no digest") << "no digest" << "Update verification failed";
    QTest::newRow("malformed digest") << "malformed digest" << "Update verification failed";
    QTest::newRow("not a package") << "garbage" << "Package unpack failed";
    QTest::newRow("no program") << "no program" << "Program not found in package";
    QTest::newRow("failed swap") << "swap" << "";
    QTest::newRow("connection lost") << "reset" << "";
    QTest::newRow("unwritable temporary folder") << "unwritable" << "";
    // The download has a connection of its own, checked like the record's:
    // a host whose key changed after the check, or whose key cannot be
    // read, gets no request.
    QTest::newRow("key changed after the check") << "other key" << "";
    QTest::newRow("key unreadable after the check") << "unreadable key" << "";
  }
  void failures() {
    QFETCH(QString, kind);
    QFETCH(QString, text);
    InstallFixture f;
    QVERIFY(f.host.isValid());
    QByteArray body = goodPackage();
    if (kind == QLatin1String("garbage")) body = QByteArray(5000, 'g');
    if (kind == QLatin1String("no program"))
      body = makePackage({{QStringLiteral("Korvantis-2.0/lib/korvantis"), kNewProgram}});
    ScriptedResponse served = package(body, true);
    if (kind == QLatin1String("404")) served = ScriptedResponse::text(404, "not here");
    if (kind == QLatin1String("reset")) served = ScriptedResponse::reset();
    f.host.server->route(QStringLiteral("/assets/p.tar.gz"), served);
    std::optional<QString> digest = sha256Hex(body);
    if (kind == QLatin1String("wrong digest")) digest = sha256Hex(body + "x");
    if (kind == QLatin1String("no digest")) digest.reset();
    if (kind == QLatin1String("malformed digest")) digest = QStringLiteral("abc123");
    UpdateManager::Setup s = f.setup();
    QStringList renames;
    if (kind == QLatin1String("swap"))
      s.rename = [&renames, &f](const QString& from, const QString& to) {
        renames << QFileInfo(from).fileName() + QStringLiteral(" → ") + QFileInfo(to).fileName();
        // The new folder cannot be put in place; everything else moves.
        if (to == f.installFolder() && !from.contains(QLatin1String(".old-"))) return false;
        return QDir().rename(from, to);
      };
    if (kind == QLatin1String("unwritable")) s.tempFolder = f.scratch.filePath(QStringLiteral("missing/folder"));
    if (kind.endsWith(QLatin1String("key"))) {
      // The real key for the check's connection, then another one or none.
      auto connections = std::make_shared<std::atomic<int>>(0);
      const bool readable = kind == QLatin1String("other key");
      s.readKey = [connections, readable](const QSslCertificate& leaf) -> std::optional<ExportedPublicKey> {
        if ((*connections)++ == 0) return PinnedURLSession::exportLeafKey(leaf);
        if (!readable) return std::nullopt;
        return ExportedPublicKey{true, QByteArray(65, '\x04')};
      };
    }
    f.offer(body, digest, s);
    QSignalSpy downloading(f.manager.get(), &UpdateManager::isDownloadingChanged);
    f.install();
    QCOMPARE(downloading.size(), 2);
    QVERIFY(!f.manager->isDownloading());
    QVERIFY(!f.manager->updateReady());
    QVERIFY(f.manager->updateError());
    if (!text.isEmpty()) QCOMPARE(*f.manager->updateError(), text);
    else QVERIFY(!f.manager->updateError()->isEmpty());
    QVERIFY(f.oldInstallIntact());
    QVERIFY(f.nothingLeftBehind());
    if (kind == QLatin1String("no digest") || kind == QLatin1String("malformed digest") ||
        kind.endsWith(QLatin1String("key")))
      QCOMPARE(f.host.server->requestCount(QStringLiteral("/assets/p.tar.gz")), 0);
    if (kind == QLatin1String("swap")) {
      QCOMPARE(renames.size(), 3);  // away, (refused), back
      QVERIFY(renames.last().endsWith(QStringLiteral(" → Korvantis")));
    }
    if (kind == QLatin1String("reset")) QVERIFY(*f.manager->updateError() != QLatin1String("Download failed"));
  }

  // The install folder is a setting and may name any folder: the update
  // takes the place only of nothing, an empty folder or an earlier install,
  // and removes the one it replaced off the main thread. Any other folder
  // is left as it was, with nothing downloaded, and the refusal says why in
  // the interface language.
  void replacesOnlyAnEarlierInstall_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("language");
    QTest::addColumn<bool>("installs");
    QTest::newRow("missing") << "missing" << "ru" << true;
    QTest::newRow("empty") << "empty" << "ru" << true;
    QTest::newRow("earlier install") << "earlier" << "ru" << true;
    QTest::newRow("a home's .local") << "local" << "ru" << false;
    QTest::newRow("a project, in English") << "project" << "en" << false;
    QTest::newRow("only a hidden file") << "hidden" << "ru" << false;
    QTest::newRow("a link to a program elsewhere") << "linked program" << "en" << false;
    QTest::newRow("a file") << "file" << "en" << false;
  }
  void replacesOnlyAnEarlierInstall() {
    QFETCH(QString, kind);
    QFETCH(QString, language);
    QFETCH(bool, installs);
    InstallFixture f;
    QVERIFY(f.host.isValid());
    if (language == QLatin1String("en")) openSettings()->setValue(QStringLiteral("appLanguage"), language);
    const QString folder = f.installFolder();
    f.oldInstall = kind == QLatin1String("earlier");
    if (kind == QLatin1String("empty")) QVERIFY(QDir().mkpath(folder));
    if (kind == QLatin1String("local")) {
      QVERIFY(writeText(folder + QStringLiteral("/bin/tool"), "#!/bin/sh\n", true));
      QVERIFY(writeText(folder + QStringLiteral("/share/notes.txt"), "keep me"));
    }
    if (kind == QLatin1String("project")) {
      QVERIFY(writeText(folder + QStringLiteral("/src/main.cpp"), "int main() {}\n"));
      QVERIFY(writeText(folder + QStringLiteral("/.git/HEAD"), "ref: refs/heads/main\n"));
    }
    if (kind == QLatin1String("hidden")) QVERIFY(writeText(folder + QStringLiteral("/.profile"), "umask 022\n"));
    if (kind == QLatin1String("linked program")) {
      QVERIFY(writeText(f.scratch.filePath(QStringLiteral("elsewhere/korvantis")), kOldProgram, true));
      QVERIFY(QDir().mkpath(folder + QStringLiteral("/bin")));
      QVERIFY(QFile::link(f.scratch.filePath(QStringLiteral("elsewhere/korvantis")),
                          folder + QStringLiteral("/bin/korvantis")));
    }
    if (kind == QLatin1String("file")) QVERIFY(writeText(folder, "not a folder"));
    const QMap<QString, QByteArray> before = snapshot(folder);

    const QByteArray body = goodPackage();
    f.host.server->route(QStringLiteral("/assets/p.tar.gz"), package(body, true));
    UpdateManager::Setup s = f.setup();
    struct Removal {
      QString path;
      bool onMainThread;
    };
    auto removals = std::make_shared<QList<Removal>>();
    auto guard = std::make_shared<QMutex>();
    QThread* const mainThread = QThread::currentThread();
    s.remove = [removals, guard, mainThread](const QString& path) {
      {
        QMutexLocker lock(guard.get());
        removals->append({path, QThread::currentThread() == mainThread});
      }
      removePath(path);
    };
    f.offer(body, sha256Hex(body), s);
    f.install();

    for (const Removal& removal : *removals) QVERIFY2(!removal.onMainThread, qPrintable(removal.path));
    QVERIFY(!f.manager->isDownloading());
    if (installs) {
      QCOMPARE(f.manager->updateError(), std::nullopt);
      QVERIFY(f.manager->updateReady());
      QCOMPARE(readText(folder + QStringLiteral("/bin/korvantis")), kNewProgram);
      // What stood there before went aside and was removed by the worker.
      QStringList replaced;
      for (const Removal& removal : *removals)
        if (removal.path.startsWith(folder + QStringLiteral(".old-"))) replaced << removal.path;
      QCOMPARE(replaced.size(), kind == QLatin1String("missing") ? 0 : 1);
      QVERIFY(f.nothingLeftBehind());
      return;
    }
    const QString text =
        language == QLatin1String("en")
            ? QStringLiteral("Update not installed: \"%1\" is neither empty nor an earlier Korvantis install").arg(folder)
            : QStringLiteral("Обновление не установлено: «%1» — не пустая папка и не прежняя установка Korvantis").arg(folder);
    QCOMPARE(f.manager->updateError(), std::optional<QString>(text));
    QVERIFY(!f.manager->updateReady());
    QCOMPARE(snapshot(folder), before);
    QCOMPARE(f.host.server->requestCount(QStringLiteral("/assets/p.tar.gz")), 0);
    QVERIFY(f.nothingLeftBehind());
  }

  // The swap looks at the install folder again: one that filled with other
  // files during the download is not replaced either.
  void refusesAFolderThatFilledMeanwhile() {
    InstallFixture f;
    QVERIFY(f.host.isValid());
    f.oldInstall = false;
    const QByteArray body = goodPackage();
    f.host.server->route(QStringLiteral("/assets/p.tar.gz"), package(body, true));
    f.offer(body);
    QObject::connect(f.manager.get(), &UpdateManager::downloadProgressChanged, f.manager.get(), [&f] {
      if (f.manager->downloadProgress() == 0.7) writeText(f.installFolder() + QStringLiteral("/notes.txt"), "mine");
    });
    f.install();
    QVERIFY(f.manager->updateError());
    QVERIFY(f.manager->updateError()->startsWith(QStringLiteral("Обновление не установлено")));
    QCOMPARE(snapshot(f.installFolder()), (QMap<QString, QByteArray>{{QStringLiteral("notes.txt"), "mine"}}));
    QVERIFY(f.nothingLeftBehind());
  }

  // How the host may send the package: in chunks, after a redirect, or
  // cut short. A whole package installs; one cut short fails in the
  // transport's words, a redirect to a plain http address is not followed;
  // neither installs anything.
  void transfers_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("text");  // empty: installs
    QTest::newRow("chunked") << "chunked" << "";
    QTest::newRow("chunked with extensions and trailer") << "chunked extras" << "";
    QTest::newRow("redirect on the host") << "redirect" << "";
    QTest::newRow("two redirects") << "two redirects" << "";
    QTest::newRow("length longer than the body") << "short" << "Connection closed";
    QTest::newRow("chunked, closed mid-chunk") << "chunked short" << "Connection closed";
    QTest::newRow("chunked, closed mid size line") << "chunked cut size" << "Connection closed";
    QTest::newRow("chunked, closed mid trailer") << "chunked extras cut trailer" << "Connection closed";
    QTest::newRow("redirect to http") << "insecure redirect" << "Download failed";
  }
  void transfers() {
    QFETCH(QString, kind);
    QFETCH(QString, text);
    const bool installs = text.isEmpty();
    InstallFixture f;
    QVERIFY(f.host.isValid());
    const QByteArray body = goodPackage();
    const QString path = QStringLiteral("/assets/p.tar.gz");
    ScriptedResponse served = package(body, true, 1000);
    if (kind.startsWith(QLatin1String("chunked"))) {
      // Chunks of varying sizes, in pieces that split the chunk lines.
      const bool extras = kind.contains(QLatin1String("extras"));
      QByteArray wire;
      for (qsizetype at = 0, size = 1; at < body.size(); at += size, size = size * 3 + 7) {
        const QByteArray part = body.mid(at, size);
        wire += QByteArray::number(part.size(), 16) + (extras ? ";x=1" : "") + "\r\n" + part + "\r\n";
      }
      wire += extras ? "0\r\nX-Trailer: 1\r\n\r\n" : "0\r\n\r\n";
      if (kind.endsWith(QLatin1String("short"))) wire.chop(body.size() / 3);
      // The host closes in the middle of the last size line, or of the
      // trailer: the download fails at once, not at the time-out.
      if (kind.endsWith(QLatin1String("cut size"))) wire.chop(4);
      if (kind.endsWith(QLatin1String("cut trailer"))) wire.chop(7);
      served = package(wire, false, 777);
      served.headers.append(qMakePair(QByteArray("Transfer-Encoding"), QByteArray("chunked")));
    }
    if (kind == QLatin1String("short")) {
      served = package(body.left(body.size() / 2), false, 1000);
      served.headers.append(qMakePair(QByteArray("Content-Length"), QByteArray::number(body.size())));
    }
    const auto redirectTo = [](const QByteArray& location) {
      ScriptedResponse r = ScriptedResponse::text(302, "moved");
      r.headers.append(qMakePair(QByteArray("Location"), location));
      return r;
    };
    if (kind == QLatin1String("redirect")) {
      f.host.server->route(path, redirectTo("/assets/real.tar.gz"));
      f.host.server->route(QStringLiteral("/assets/real.tar.gz"), served);
    } else if (kind == QLatin1String("two redirects")) {
      f.host.server->route(path, redirectTo(f.host.url(QStringLiteral("/assets/second")).toEncoded()));
      f.host.server->route(QStringLiteral("/assets/second"), redirectTo("real.tar.gz"));
      f.host.server->route(QStringLiteral("/assets/real.tar.gz"), served);
    } else if (kind == QLatin1String("insecure redirect")) {
      QUrl plain = f.host.url(QStringLiteral("/assets/real.tar.gz"));
      plain.setScheme(QStringLiteral("http"));
      f.host.server->route(path, redirectTo(plain.toEncoded()));
      f.host.server->route(QStringLiteral("/assets/real.tar.gz"), served);
    } else {
      f.host.server->route(path, served);
    }
    f.offer(body);
    f.install();
    if (installs) {
      QCOMPARE(f.manager->updateError(), std::nullopt);
      QVERIFY(f.manager->updateReady());
      QCOMPARE(readText(f.installFolder() + QStringLiteral("/bin/korvantis")), kNewProgram);
    } else {
      QCOMPARE(f.manager->updateError(), std::optional<QString>(text));
      QVERIFY(!f.manager->updateReady());
      QVERIFY(f.oldInstallIntact());
    }
    if (kind == QLatin1String("insecure redirect"))
      QCOMPARE(f.host.server->requestCount(QStringLiteral("/assets/real.tar.gz")), 0);
    QVERIFY(!f.manager->isDownloading());
    QVERIFY(f.nothingLeftBehind());
  }

  // Without any download address the install does not start.
  void noDownloadAddress_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("text");
    QTest::newRow("ru") << "ru" << QStringLiteral("Нет URL для скачивания");
    QTest::newRow("en") << "en" << QStringLiteral("No download URL available");
  }
  void noDownloadAddress() {
    QFETCH(QString, language);
    QFETCH(QString, text);
    UpdateFixture f;
    QVERIFY(f.host.isValid());
    openSettings()->setValue(QStringLiteral("appLanguage"), language);
    UpdateManager::Setup s = f.setup();
    s.baseUrl = QUrl();
    f.make(s);
    QSignalSpy downloading(f.manager.get(), &UpdateManager::isDownloadingChanged);
    await(f.manager->downloadAndInstall());
    QCOMPARE(f.manager->updateError(), std::optional<QString>(text));
    QCOMPARE(downloading.size(), 0);
  }

  // Restart starts the installed program and quits, whether it started or not.
  void relaunchAlwaysQuits_data() {
    QTest::addColumn<bool>("starts");
    QTest::newRow("started") << true;
    QTest::newRow("start failed") << false;
  }
  void relaunchAlwaysQuits() {
    QFETCH(bool, starts);
    UpdateFixture f;
    QVERIFY(f.host.isValid());
    UpdateManager::Setup s = f.setup();
    QStringList started;
    s.startDetached = [&started, starts](const QString& program) {
      started << program;
      return starts;
    };
    f.make(s);
    int quits = 0;
    f.manager->setQuitHandler([&quits] { ++quits; });
    f.manager->relaunch();
    QCOMPARE(started, QStringList{f.installFolder() + QStringLiteral("/bin/korvantis")});
    QTRY_COMPARE(quits, 1);
  }
};

QTEST_GUILESS_MAIN(UpdateInstallTest)
#include "tst_update_install.moc"
