// The update download: 200 MB from a loopback HTTPS server (in a thread of
// its own, sending a generated body, so it holds none of it) through the
// update's own pinned client with hashing and progress, against a plain
// QNetworkReply read into a file (no bound on what waits in the reply, as a
// plain reader does it). For information only, also against the same read
// with the update's bound on the reply. Also the memory it grows by and its
// longest main-thread step.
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
#include <malloc.h>
#include <sys/resource.h>

using namespace korvantis;

namespace {

constexpr qint64 kBodyBytes = 200LL * 1024 * 1024;
constexpr qint64 kChunk = 256 * 1024;
// What the server keeps queued ahead of the connection. It lives in this
// process, so its buffers count in the memory figure of both sides: kept
// small, so that the figure is mostly the download's own.
constexpr qint64 kSendAhead = 512 * 1024;
// The bound of the information-only bounded plain read: the update's.
constexpr qint64 kBoundedReadBytes = UpdateManager::kDownloadReadBufferBytes;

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

// CPU time of the whole process (every thread, the server's too), in ms.
double processCpuMs() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

// Gives what earlier rounds freed back to the system first, so that a round
// does not reuse pages another one made resident (and seem to grow less).
void resetPeak() {
  malloc_trim(0);
  QFile refs(QStringLiteral("/proc/self/clear_refs"));
  if (refs.open(QIODevice::WriteOnly)) refs.write("5");
}

// A plain read to a file; `readBufferBytes` above zero bounds what may wait
// in the reply.
QCoro::Task<double> plainDownload(QUrl url, QList<QSslCertificate> authority, QString target,
                                  qint64 readBufferBytes) {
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
  if (readBufferBytes > 0) reply->setReadBufferSize(readBufferBytes);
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

  double growthMb = 0, baselineGrowthMb = 0, boundedGrowthMb = 0;
  std::vector<double> longestSteps, longestStepsCpu, subjectCpu, baselineCpu, subjectMs, boundedMs;
  const bench::Pair pair = bench::measurePairTimed(
      5,
      [&] {
        resetPeak();
        const qint64 before = bench::statusKb("VmRSS:");
        bench::MainThreadSteps steps;
        const double cpuBefore = processCpuMs();
        QElapsedTimer timer;
        timer.start();
        test::await(manager.downloadAndInstall());
        const double ms = timer.nsecsElapsed() / 1e6;
        subjectCpu.push_back(processCpuMs() - cpuBefore);
        subjectMs.push_back(ms);
        growthMb = std::max(growthMb, double(bench::statusKb("VmHWM:") - before) / 1024.0);
        longestSteps.push_back(steps.longestMs());
        longestStepsCpu.push_back(steps.longestCpuMs());
        if (manager.updateError() != QStringLiteral("Update verification failed"))
          std::printf("  unexpected outcome: %s\n", qPrintable(manager.updateError().value_or(QStringLiteral("none"))));
        return ms;
      },
      [&] {
        // The same probe runs on the main thread as for the subject, so that
        // its wake-ups weigh on both sides alike.
        resetPeak();
        const qint64 rssBefore = bench::statusKb("VmRSS:");
        bench::MainThreadSteps steps;
        const double cpuBefore = processCpuMs();
        const QUrl big = base.resolved(QUrl(QStringLiteral("/big")));
        const QString target = scratch.filePath(QStringLiteral("plain.bin"));
        const double ms = test::await(plainDownload(big, {pki.authority()}, target, 0));
        baselineCpu.push_back(processCpuMs() - cpuBefore);
        baselineGrowthMb = std::max(baselineGrowthMb, double(bench::statusKb("VmHWM:") - rssBefore) / 1024.0);
        // For information: the same read with the update's bound on the reply.
        resetPeak();
        const qint64 boundedBefore = bench::statusKb("VmRSS:");
        boundedMs.push_back(
            test::await(plainDownload(big, {pki.authority()}, target, kBoundedReadBytes)));
        boundedGrowthMb = std::max(boundedGrowthMb, double(bench::statusKb("VmHWM:") - boundedBefore) / 1024.0);
        return ms;
      });
  bench::report(QStringLiteral("update_download time (200 MB)"), pair, QStringLiteral("ms"), 1.25,
                QStringLiteral("a plain QNetworkReply read to a file, no read-buffer bound; goal: at least 0.8x its "
                               "speed"));
  {
    std::vector<double> ratios;
    for (size_t i = 0; i < subjectMs.size() && i < boundedMs.size(); ++i)
      if (boundedMs[i] > 0) ratios.push_back(subjectMs[i] / boundedMs[i]);
    const bench::Figures bounded = bench::figuresOf(boundedMs);
    const bench::Figures ratio = bench::figuresOf(ratios);
    std::printf("  for information only (not the goal's baseline): the plain read with a %lld KB read-buffer bound, "
                "median %.0f ms (%.0f-%.0f), memory growth %.1f MB; subject/bounded time ratio median %.2f "
                "(%.2f-%.2f)\n",
                kBoundedReadBytes / 1024, bounded.median, bounded.min, bounded.max,
                boundedGrowthMb, ratio.median, ratio.min, ratio.max);
  }
  // On a shared machine the time holds waits for a core; the CPU time the
  // process spent (server included, the same on both sides) does not.
  const bench::Figures cpuSubject = bench::figuresOf(subjectCpu);
  const bench::Figures cpuBaseline = bench::figuresOf(baselineCpu);
  std::printf("  process CPU time per download: subject median %.0f ms (%.0f-%.0f), baseline median %.0f ms "
              "(%.0f-%.0f), ratio of medians %.2f\n",
              cpuSubject.median, cpuSubject.min, cpuSubject.max, cpuBaseline.median, cpuBaseline.min,
              cpuBaseline.max, cpuBaseline.median > 0 ? cpuSubject.median / cpuBaseline.median : 0.0);
  std::printf("  memory growth of the plain read (no bound): %.1f MB\n", baselineGrowthMb);
  bench::report(QStringLiteral("update_download memory growth"), growthMb, 16.0, QStringLiteral("MB"), 1.0);
  const bench::Figures step = bench::figuresOf(longestSteps);
  const bench::Figures stepCpu = bench::figuresOf(longestStepsCpu);
  std::printf("  longest main-thread step per download: median %.2f ms (min %.2f, max %.2f); the main thread's own CPU "
              "time in its longest step: median %.2f ms (min %.2f, max %.2f)\n",
              step.median, step.min, step.max, stepCpu.median, stepCpu.min, stepCpu.max);
  bench::report(QStringLiteral("update_download longest main-thread step"), step.median, 16.0, QStringLiteral("ms"),
                1.0);
  QMetaObject::invokeMethod(server, [server] { delete server; }, Qt::BlockingQueuedConnection);
  serverThread.quit();
  serverThread.wait();
}
