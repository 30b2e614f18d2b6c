// The install half of the update manager: download, verification, unpack,
// swap, and the clean-up after every failure.
#include "base/paths.h"
#include "housekeeping/update_manager.h"
#include "housekeeping/update_package.h"
#include "housekeeping/version_response.h"
#include "model/app_support.h"

#include "model/serial_worker.h"

#include <QCoroFuture>
#include <QCoroNetworkReply>
#include <QFile>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

#include <openssl/evp.h>
#include <atomic>
#include <memory>
#include <mutex>

namespace korvantis {

namespace {

// The body goes to the worker in pieces of this size, in buffers that are
// handed back and forth rather than made anew for every piece (fresh large
// blocks cost a page fault per page, which weighs more than the copy). A
// piece goes once it is full (or the body has ended), so that the worker
// wakes once per piece, not once per network read.
constexpr qint64 kPieceBytes = 256 * 1024;
// How many of them there are: what may wait for the disk at most; with all
// of them out, the main thread reads no more.
constexpr int kPieceCount = 4;
constexpr const char* kVerificationFailedText = "Update verification failed";

// SHA-256 of a stream, through libcrypto (which uses the processor's own
// instructions where there are some).
class StreamDigest {
 public:
  StreamDigest() : context_(EVP_MD_CTX_new(), &EVP_MD_CTX_free) {
    ok_ = context_ && EVP_DigestInit_ex(context_.get(), EVP_sha256(), nullptr) == 1;
  }
  void add(const char* bytes, qint64 size) {
    ok_ = ok_ && EVP_DigestUpdate(context_.get(), bytes, size_t(size)) == 1;
  }
  // Lower-case hexadecimal; empty when hashing failed.
  QByteArray hex() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!ok_ || EVP_DigestFinal_ex(context_.get(), digest, &length) != 1) return QByteArray();
    return QByteArray(reinterpret_cast<const char*>(digest), int(length)).toHex();
  }

 private:
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context_;
  bool ok_ = false;
};

// Removes files and folders on a worker thread: a large download takes a
// while to give back to the file system.
QCoro::Task<> removePathsAside(QStringList paths) {
  paths.removeAll(QString());
  if (paths.isEmpty()) co_return;
  QFuture<void> removed = QtConcurrent::run([paths] {
    for (const QString& path : paths) removePath(path);
  });
  co_await removed;
}

// The package file as the download fills it: writes and hashing happen on a
// worker thread, in order, so that neither a slow disk nor the digest holds
// up the main thread. The pieces travel in a few buffers made once: the main
// thread fills a free one, the worker writes and hashes it and gives it back.
struct PackageSink {
  QFile file;
  StreamDigest hash;
  std::optional<QString> error;  // the first write failure (worker only)
  std::atomic<bool> failed = false;
  std::mutex mutex;
  QList<QByteArray> free;  // buffers of kPieceBytes, under mutex

  PackageSink() {
    for (int i = 0; i < kPieceCount; ++i) free.append(QByteArray(kPieceBytes, Qt::Uninitialized));
  }
  // A free buffer, or a null one when all are out.
  QByteArray take() {
    const std::lock_guard lock(mutex);
    return free.isEmpty() ? QByteArray() : free.takeLast();
  }
  // True when the main thread had found none left (and waits for this one).
  bool giveBack(QByteArray buffer) {
    const std::lock_guard lock(mutex);
    free.append(std::move(buffer));
    return free.size() == 1;
  }
};

}  // namespace

QCoro::Task<> UpdateManager::downloadAndInstall() {
  const QString text = downloadURL_.value_or(fallbackDownloadURL().toString());
  const QUrl url(text, QUrl::StrictMode);
  if (text.isEmpty() || !url.isValid() || url.isRelative()) {
    setUpdateError(bilingual(appLanguageCurrent(), QStringLiteral("No download URL available"),
                             QStringLiteral("Нет URL для скачивания")));
    co_return;
  }
  setUpdateError(std::nullopt);
  setIsDownloading(true);
  setDownloadProgress(0);
  setUpdateReady(false);
  const std::optional<QByteArray> digest = expectedDigest_ ? sha256HexDigest(*expectedDigest_) : std::nullopt;
  if (!digest) {
    // Nothing is fetched or installed without the record's digest.
    setIsDownloading(false);
    setUpdateError(QString::fromLatin1(kVerificationFailedText));
    co_return;
  }
  co_await install(url, *digest);
}

QCoro::Task<> UpdateManager::install(QUrl url, QByteArray expectedDigest) {
  QPointer<UpdateManager> self(this);
  const QString temp = setup_.tempFolder.isEmpty() ? privateTempFolder() : setup_.tempFolder;
  const QString package = temp + QLatin1Char('/') + QLatin1String(kPackageFileName);
  QString staging;
  std::optional<QString> failure;

  const std::optional<QString> downloadError = co_await downloadPackage(url, package, expectedDigest);
  if (!self) co_return;
  failure = downloadError;
  if (!failure) {
    setDownloadProgress(0.7);
    QString error;
    staging = makeStagingFolder(setup_.installFolder, &error);
    if (staging.isEmpty()) failure = error;
  }
  if (!failure) {
    const std::optional<QString> unpackError = co_await unpackPackage(package, staging);
    if (!self) co_return;
    failure = unpackError;
  }
  std::optional<QString> folder;
  if (!failure) {
    setDownloadProgress(0.8);
    folder = findProgramFolder(staging);
    if (!folder) failure = QString::fromLatin1(kProgramNotFoundText);
  }
  if (!failure) {
    setDownloadProgress(0.9);
    failure = swapInstallFolder(*folder, setup_.installFolder, setup_.rename);
  }
  // The download and the staging folder go on every path.
  const QStringList leftOver{package, staging};
  co_await removePathsAside(leftOver);
  if (!self) co_return;
  if (failure) {
    setIsDownloading(false);
    setUpdateError(*failure);
    co_return;
  }

  setDownloadProgress(1.0);
  setIsDownloading(false);
  setUpdateReady(true);
  setIsUpdateAvailable(false);
  auto settings = openSettings();
  settings->remove(QString::fromLatin1(kSkippedVersionKey));
  settings->sync();
}

QCoro::Task<std::optional<QString>> UpdateManager::downloadPackage(QUrl url, QString target,
                                                                  QByteArray expectedDigest) {
  QPointer<UpdateManager> self(this);
  const QStringList stale{target};
  co_await removePathsAside(stale);
  if (!self) co_return QStringLiteral("Download failed");
  auto sink = std::make_shared<PackageSink>();
  sink->file.setFileName(target);
  if (!sink->file.open(QIODevice::WriteOnly | QIODevice::Truncate)) co_return sink->file.errorString();
  sink->file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
  SerialWorker disk;
  // Brings queued calls from the worker back to this download (and drops
  // them once it is over).
  QObject here;

  QNetworkRequest request(url);
  QPointer<QNetworkReply> reply = session_->get(request);
  // The body goes to the file as it arrives; at most this much waits in the
  // reply when the main thread (or, through it, the disk) is behind.
  reply->setReadBufferSize(kDownloadReadBufferBytes);
  qint64 received = 0;
  qint64 expected = -1;
  bool statusChecked = false;
  bool finished = false;
  std::optional<QString> failure;
  // The piece being filled and how much of it is.
  QByteArray piece;
  qint64 filled = 0;

  const auto statusOk = [](int status) { return status >= 200 && status <= 299; };
  // Stopping happens after the handler has returned.
  const auto stop = [&reply] { QMetaObject::invokeMethod(reply.data(), &QNetworkReply::abort, Qt::QueuedConnection); };
  std::function<void()> drain;
  const auto handOff = [&] {
    if (filled == 0) return;
    disk.run([sink, buffer = std::move(piece), size = filled, context = &here, &drain]() mutable {
      if (!sink->error && sink->file.write(buffer.constData(), size) != size) {
        sink->error = sink->file.errorString();
        sink->failed = true;
      }
      if (!sink->error) sink->hash.add(buffer.constData(), size);
      if (sink->giveBack(std::move(buffer)))
        QMetaObject::invokeMethod(context, [&drain] { drain(); }, Qt::QueuedConnection);
    });
    piece = QByteArray();
    filled = 0;
  };
  drain = [&] {
    if (!reply || failure) return;
    if (sink->failed) {
      failure = QStringLiteral("Download failed");
      stop();
      return;
    }
    if (!statusChecked) {
      const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
      if (!status.isValid()) return;
      statusChecked = true;
      if (!statusOk(status.toInt())) {
        failure = QStringLiteral("Download failed");
        stop();
        return;
      }
      const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
      expected = length.isValid() ? length.toLongLong() : -1;
    }
    // Once the disk is behind, the rest waits in the reply (which then reads
    // no more from the network) until the worker gives a buffer back.
    while (reply->bytesAvailable() > 0) {
      if (piece.isNull()) {
        piece = sink->take();
        // At the end nothing more comes from the network: the rest is read at once.
        if (piece.isNull() && finished) piece = QByteArray(kPieceBytes, Qt::Uninitialized);
        if (piece.isNull()) break;
      }
      const qint64 size = reply->read(piece.data() + filled, piece.size() - filled);
      if (size <= 0) break;
      filled += size;
      if (filled == piece.size()) handOff();
      const qint64 stepBefore = received / kProgressStep;
      received += size;
      const qint64 stepAfter = received / kProgressStep;
      // One step for every multiple of 65,536 bytes crossed.
      for (qint64 step = stepBefore + 1; expected >= 1 && step <= stepAfter && self; ++step)
        setDownloadProgress(std::min(0.7, double(step * kProgressStep) / double(expected) * 0.7));
    }
    if (finished) handOff();
  };
  QObject::connect(reply, &QNetworkReply::readyRead, reply, drain);
  co_await reply.data();
  finished = true;
  if (self && reply) drain();
  // Everything given to the worker is written, then the file is closed.
  const auto closeFile = [sink]() -> std::optional<QString> {
    if (sink->error) return sink->error;
    if (!sink->file.flush()) return sink->file.errorString();
    sink->file.close();
    if (sink->file.error() != QFileDevice::NoError) return sink->file.errorString();
    return std::nullopt;
  };
  QFuture<std::optional<QString>> closed = disk.run(closeFile);
  const std::optional<QString> written = co_await closed;
  if (!self || !reply) co_return QStringLiteral("Download failed");
  const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  const QNetworkReply::NetworkError networkError = reply->error();
  const QString transportText = reply->errorString();
  reply->deleteLater();
  if (sink->error) co_return sink->error;
  if (failure) co_return failure;
  if (status.isValid() && !statusOk(status.toInt())) co_return QStringLiteral("Download failed");
  if (networkError != QNetworkReply::NoError) co_return transportText;
  if (!status.isValid()) co_return QStringLiteral("Download failed");
  if (written) co_return written;
  const QByteArray digest = sink->hash.hex();
  if (digest.isEmpty() || digest != expectedDigest) co_return QString::fromLatin1(kVerificationFailedText);
  co_return std::nullopt;
}

}  // namespace korvantis
