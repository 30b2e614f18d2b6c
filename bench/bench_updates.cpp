// The update download: 200 MB from a loopback HTTPS server (in a thread of
// its own, sending a generated body, so it holds none of it) through the
// pinned session with hashing and progress, against a plain QNetworkReply
// read into a file. Also the memory it grows by and its longest main-thread
// step.
#include "bench.h"
#include "housekeeping/update_manager.h"
#include "main_thread_steps.h"
#include "support/temp_home.h"
#include "support/test_certificates.h"
#include "support/test_main.h"

#include <QCoroNetworkReply>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslServer>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>
#include <future>

using namespace korvantis;

namespace {

constexpr qint64 kBodyBytes = 200LL * 1024 * 1024;
constexpr qint64 kChunk = 256 * 1024;
constexpr qint64 kSendAhead = 2 * 1024 * 1024;

// Answers "/api/version" with a record and every other path with the
// generated body, written as the connection takes it.
class StreamingServer : public QObject {
 public:
  StreamingServer(QSslConfiguration tls, QByteArray record) : tls_(std::move(tls)), record_(std::move(record)) {
    pattern_.resize(kChunk);
    for (qint64 i = 0; i < kChunk; ++i) pattern_[i] = char((i * 7919) % 251);
  }
  quint16 listen() {
    server_ = new QSslServer(this);
    server_->setSslConfiguration(tls_);
    connect(server_, &QTcpServer::pendingConnectionAvailable, this, [this] {
      while (QTcpSocket* socket = server_->nextPendingConnection()) accept(socket);
    });
    server_->listen(QHostAddress::LocalHost, 0);
    return server_->serverPort();
  }

 private:
  void accept(QTcpSocket* socket) {
    auto* request = new QByteArray;
    connect(socket, &QTcpSocket::disconnected, socket, [socket, request] {
      delete request;
      socket->deleteLater();
    });
    connect(socket, &QTcpSocket::readyRead, socket, [this, socket, request] {
      request->append(socket->readAll());
      if (!request->contains("\r\n\r\n")) return;
      const bool version = request->startsWith("GET /api/version");
      request->clear();
      if (version) {
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                      QByteArray::number(record_.size()) + "\r\n\r\n" + record_);
        return;
      }
      socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/gzip\r\nConnection: close\r\nContent-Length: " +
                    QByteArray::number(kBodyBytes) + "\r\n\r\n");
      auto* sent = new qint64(0);
      auto* tls = qobject_cast<QSslSocket*>(socket);
      // What waits to go out, plain and encrypted: the server holds at most
      // a few megabytes of the body at a time.
      const auto waiting = [socket, tls] { return socket->bytesToWrite() + (tls ? tls->encryptedBytesToWrite() : 0); };
      const auto pump = [this, socket, sent, waiting] {
        while (*sent < kBodyBytes && waiting() < kSendAhead) {
          const qint64 n = std::min(kChunk, kBodyBytes - *sent);
          socket->write(pattern_.constData(), n);
          *sent += n;
        }
        if (*sent >= kBodyBytes && waiting() == 0) socket->disconnectFromHost();
      };
      connect(socket, &QTcpSocket::bytesWritten, socket, pump);
      if (tls) connect(tls, &QSslSocket::encryptedBytesWritten, socket, pump);
      connect(socket, &QObject::destroyed, [sent] { delete sent; });
      pump();
    });
  }

  QSslConfiguration tls_;
  QByteArray record_;
  QByteArray pattern_;
  QSslServer* server_ = nullptr;
};

qint64 statusKb(const char* field) {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith(field)) return line.mid(qstrlen(field)).trimmed().split(' ').first().toLongLong();
  return 0;
}

void resetPeak() {
  QFile refs(QStringLiteral("/proc/self/clear_refs"));
  if (refs.open(QIODevice::WriteOnly)) refs.write("5");
}

QCoro::Task<double> plainDownload(QUrl url, QList<QSslCertificate> authority, QString target) {
  QElapsedTimer timer;
  timer.start();
  QNetworkAccessManager network;
  QNetworkRequest request(url);
  QSslConfiguration tls = request.sslConfiguration();
  tls.addCaCertificates(authority);
  request.setSslConfiguration(tls);
  QFile file(target);
  file.open(QIODevice::WriteOnly | QIODevice::Truncate);
  std::unique_ptr<QNetworkReply> reply(network.get(request));
  QObject::connect(reply.get(), &QNetworkReply::readyRead, reply.get(), [&] { file.write(reply->readAll()); });
  co_await reply.get();
  file.write(reply->readAll());
  file.close();
  const double ms = timer.nsecsElapsed() / 1e6;
  if (reply->error() != QNetworkReply::NoError || file.size() != kBodyBytes)
    std::printf("  plain download failed: %s (%lld bytes)\n", qPrintable(reply->errorString()), file.size());
  QFile::remove(target);
  co_return ms;
}

}  // namespace

KORVANTIS_BENCH(update_download) {
  test::TempHome home;
  QTemporaryDir scratch;
  test::TestCertificates pki;
  const test::TestCertificates::Leaf leaf = pki.makeLeaf(QStringLiteral("host"), test::TestCertificates::ecKey(QStringLiteral("P-256")));
  if (!leaf.isValid()) {
    std::printf("update_download: no certificates (%s)\n", qPrintable(pki.error()));
    return;
  }
  QThread serverThread;
  serverThread.start();
  // A digest that the body does not have: the install stops after the download.
  const QByteArray record = "{\"version\":\"9.0\",\"sha256\":\"" + QByteArray(64, '0') + "\"}";
  auto* server = new StreamingServer(pki.serverConfiguration(leaf), record);
  server->moveToThread(&serverThread);
  quint16 port = 0;
  QMetaObject::invokeMethod(server, [&] { port = server->listen(); }, Qt::BlockingQueuedConnection);
  const QUrl base(QStringLiteral("https://127.0.0.1:%1").arg(port));

  UpdateManager::Setup setup;
  setup.baseUrl = base;
  setup.keyDigests = {pki.opensslKeyDigest(leaf)};
  setup.extraCaCertificates = {pki.authority()};
  setup.installFolder = scratch.filePath(QStringLiteral("opt/Korvantis"));
  setup.tempFolder = scratch.path();
  setup.currentVersion = QStringLiteral("1.0");
  UpdateManager manager(setup);
  test::await(manager.checkForUpdates());

  double growthMb = 0;
  double longestStep = 0;
  const bench::Pair pair = bench::measurePairTimed(
      5,
      [&] {
        resetPeak();
        const qint64 before = statusKb("VmRSS:");
        bench::MainThreadSteps steps;
        QElapsedTimer timer;
        timer.start();
        test::await(manager.downloadAndInstall());
        const double ms = timer.nsecsElapsed() / 1e6;
        growthMb = std::max(growthMb, double(statusKb("VmHWM:") - before) / 1024.0);
        longestStep = std::max(longestStep, steps.longestMs());
        if (manager.updateError() != QStringLiteral("Update verification failed"))
          std::printf("  unexpected outcome: %s\n", qPrintable(manager.updateError().value_or(QStringLiteral("none"))));
        return ms;
      },
      [&] { return test::await(plainDownload(base.resolved(QUrl(QStringLiteral("/big"))), {pki.authority()},
                                            scratch.filePath(QStringLiteral("plain.bin")))); });
  bench::report(QStringLiteral("update_download time (200 MB)"), pair, QStringLiteral("ms"), 1.25,
                QStringLiteral("a plain QNetworkReply read to a file; goal: at least 0.8x its speed"));
  bench::report(QStringLiteral("update_download memory growth"), growthMb, 16.0, QStringLiteral("MB"), 1.0);
  bench::report(QStringLiteral("update_download longest main-thread step"), longestStep, 16.0, QStringLiteral("ms"), 1.0);
  QMetaObject::invokeMethod(server, [server] { delete server; }, Qt::BlockingQueuedConnection);
  serverThread.quit();
  serverThread.wait();
}
