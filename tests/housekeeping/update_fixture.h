/*
 * Lets a test run an update manager against a local server and look at the results. UpdateFixture
 * owns the folders, the host, the notifier and the manager. A test first confirms host.isValid(),
 * then puts routes on the server, calls make() and then check(), and reads what was posted from
 * the notifier. The certificates are shared by every host in the process, while each host has a
 * server of its own. The free functions write and read files, hash bytes and build packages to
 * serve.
 */
#pragma once
// An update host on loopback HTTPS with certificates made at test time, and
// an update manager pointed at it with its own authority, key digest,
// install folder, temporary folder and notifier.
#include "housekeeping/update_manager.h"
#include "support/scripted_http_server.h"
#include "support/temp_home.h"
#include "support/test_certificates.h"
#include "support/test_main.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <memory>

namespace korvantis::test {

class RecordingNotifier final : public SystemNotifier {
 public:
  struct Notice {
    QString identifier, title, body;
  };
  QList<Notice> posted;
  void requestAuthorization() override {}
  void post(const QString& identifier, const QString& title, const QString& body) override {
    posted.append({identifier, title, body});
  }
};

// One authority and host certificate per test program (made once).
struct UpdatePki {
  TestCertificates pki;
  TestCertificates::Leaf leaf;
  QString digest;
  // The first call makes the certificates and later calls return the same object. It is never
  // deleted, so references held by hosts stay valid until the process ends.
  static UpdatePki& shared() {
    static UpdatePki* made = [] {
      auto* p = new UpdatePki;
      p->leaf = p->pki.makeLeaf(QStringLiteral("host"), TestCertificates::ecKey(QStringLiteral("P-256")));
      if (p->leaf.isValid()) p->digest = p->pki.opensslKeyDigest(p->leaf);
      return p;
    }();
    return *made;
  }
};

struct UpdateHost {
  UpdatePki& pki = UpdatePki::shared();
  std::unique_ptr<ScriptedHttpServer> server;

  // Without a valid leaf the server stays null. url(), serveRecord() and UpdateFixture::setup()
  // dereference it unchecked, so test isValid() before them.
  UpdateHost() {
    if (pki.leaf.isValid()) server = std::make_unique<ScriptedHttpServer>(pki.pki.serverConfiguration(pki.leaf));
  }
  bool isValid() const { return server != nullptr; }
  QUrl url(const QString& path) const { return server->baseUrl().resolved(QUrl(path)); }
  void serveRecord(const QByteArray& json) {
    server->route(QStringLiteral("/api/version"), ScriptedResponse::json(200, json));
  }
};

struct UpdateFixture {
  TempHome home;
  QTemporaryDir scratch;
  UpdateHost host;
  std::shared_ptr<RecordingNotifier> notifier = std::make_shared<RecordingNotifier>();
  // Declared last so that it is destroyed first, while the server and the scratch folder still
  // exist.
  std::unique_ptr<UpdateManager> manager;

  // Only a path: make() creates the temporary folder but not this one.
  QString installFolder() const { return scratch.filePath(QStringLiteral("opt/Korvantis")); }
  QString tempFolder() const { return scratch.filePath(QStringLiteral("tmp")); }

  // A test can change fields of the returned value and pass it to make(s); make() without
  // arguments uses it as it is.
  UpdateManager::Setup setup() {
    UpdateManager::Setup s;
    s.baseUrl = host.server->baseUrl();
    s.keyDigests = {host.pki.digest};
    s.extraCaCertificates = {host.pki.pki.authority()};
    s.installFolder = installFolder();
    s.tempFolder = tempFolder();
    s.notifier = notifier;
    s.currentVersion = QStringLiteral("1.5.0");
    return s;
  }
  void make(UpdateManager::Setup s) {
    QDir().mkpath(tempFolder());
    // On a repeated call the new manager is constructed before the old one is destroyed.
    manager = std::make_unique<UpdateManager>(std::move(s));
  }
  void make() { make(setup()); }
  void check() { await(manager->checkForUpdates()); }
};

inline QString sha256Hex(const QByteArray& bytes) {
  return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

inline bool writeText(const QString& path, const QByteArray& bytes, bool executable = false) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  file.write(bytes);
  file.close();
  if (executable) file.setPermissions(file.permissions() | QFile::ExeOwner);
  return true;
}

// A file that cannot be opened and an empty file both give an empty array.
inline QByteArray readText(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A gzip tar package made by the tar program from `files` (relative path →
// contents; names under bin/ are made executable).
inline QByteArray makePackage(const QMap<QString, QByteArray>& files) {
  QTemporaryDir dir;
  // The match is anywhere in the path, so "sbin/x" becomes executable too.
  for (auto it = files.begin(); it != files.end(); ++it)
    writeText(dir.filePath(QStringLiteral("tree/") + it.key()), it.value(), it.key().contains(QLatin1String("bin/")));
  // Needed when `files` is empty, since tar's working directory must exist.
  QDir().mkpath(dir.filePath(QStringLiteral("tree")));
  QProcess tar;
  tar.setWorkingDirectory(dir.filePath(QStringLiteral("tree")));
  // Naming the top entries keeps "./" out of the archive paths: "bin/app" is stored under "bin".
  // The archive itself is written beside the tree, so it is not packed into itself.
  const QStringList top = QDir(dir.filePath(QStringLiteral("tree"))).entryList(QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot);
  tar.start(QStringLiteral("tar"), QStringList{QStringLiteral("-czf"), dir.filePath(QStringLiteral("p.tar.gz"))} + top);
  tar.waitForFinished(30000);
  return readText(dir.filePath(QStringLiteral("p.tar.gz")));
}

}  // namespace korvantis::test
