// The install half of the update manager: download, verification, unpack,
// swap, and the clean-up after every failure.
#include "base/paths.h"
#include "base/background_pool.h"
#include "housekeeping/pinned_http_get.h"
#include "housekeeping/update_manager.h"
#include "housekeeping/update_package.h"
#include "housekeeping/version_response.h"
#include "model/app_support.h"
#include "model/crypto_library.h"

#include <QCoroFuture>
#include <QFile>
#include <QPointer>
#include <QPromise>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>

#include <openssl/evp.h>
#include <atomic>
#include <memory>

namespace korvantis {

namespace {

// The body is written and hashed in pieces of this size, gathered in one
// buffer made once (so that the disk sees large writes, not one per network
// read).
constexpr qint64 kPieceBytes = 256 * 1024;
constexpr const char* kVerificationFailedText = "Update verification failed";
constexpr const char* kDownloadFailedText = "Download failed";

// SHA-256 of a stream, through libcrypto (which uses the processor's own
// instructions where there are some).
class StreamDigest {
 public:
  StreamDigest() : context_(newContext(), &EVP_MD_CTX_free) {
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
  static EVP_MD_CTX* newContext() {
    initCryptoLibrary();
    return EVP_MD_CTX_new();
  }
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context_;
  bool ok_ = false;
};

// Removes files and folders on a worker thread: a large download, or a
// whole replaced install, takes a while to give back to the file system.
QCoro::Task<> removePathsAside(QStringList paths, std::function<void(const QString&)> remove) {
  paths.removeAll(QString());
  if (paths.isEmpty()) co_return;
  if (!remove) remove = removePath;
  QFuture<void> removed = QtConcurrent::run(&backgroundPool(), [paths, remove] {
    for (const QString& path : paths) remove(path);
  });
  co_await removed;
}

// How far the download is, shared by its thread and the main thread.
struct FetchProgress {
  std::atomic<qint64> received = 0;
  std::atomic<qint64> expected = -1;  // the length announced; -1: none
  // A report waits in the main thread's queue.
  std::atomic<bool> reportQueued = false;
};

// The download itself, on a thread of its own with a client of its own
// that makes the same checks as the manager's session (the key pinned
// before the request goes out): the body goes from the TLS socket's buffer
// straight into one buffer, and that buffer goes to the file and the digest
// whenever it is full, all on this thread, so that neither the main thread
// nor a hand-over between threads sets the pace. What may wait unread in the
// socket is bounded against stalls of the disk or of this thread. The main
// thread only hears how far it is and how it ended.
class PackageFetch : public QObject {
 public:
  PackageFetch(UpdatePins pins, QUrl url, QString target, QByteArray expectedDigest,
               std::shared_ptr<FetchProgress> progress, QObject* reportTo, std::function<void()> report,
               QPromise<std::optional<QString>> outcome)
      : pins_(std::move(pins)),
        url_(std::move(url)),
        expectedDigest_(std::move(expectedDigest)),
        progress_(std::move(progress)),
        reportTo_(reportTo),
        report_(std::move(report)),
        outcome_(std::move(outcome)) {
    file_.setFileName(target);
  }
  ~PackageFetch() override {
    // Ended without an outcome (its thread stopped early): a failure.
    if (!completed_) complete(QString::fromLatin1(kDownloadFailedText));
  }

  // On the download thread.
  void start() {
    if (!file_.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
      complete(file_.errorString());
      return;
    }
    file_.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    piece_ = QByteArray(kPieceBytes, Qt::Uninitialized);
    client_ = new PinnedHttpGet(pins_, this);
    client_->setReadBufferSize(UpdateManager::kDownloadReadBufferBytes);
    client_->setTransferTimeout(PinnedURLSession::kTimeoutMs);
    connect(client_, &PinnedHttpGet::responseStarted, this, [this] { started(); });
    connect(client_, &PinnedHttpGet::readyRead, this, [this] { drain(); });
    connect(client_, &PinnedHttpGet::finished, this, [this] { finish(); });
    client_->get(url_);
  }

 private:
  static bool statusOk(int status) { return status >= 200 && status <= 299; }

  void stop() {
    stopped_ = true;
    client_->abort();
  }

  void started() {
    if (!statusOk(client_->status())) {
      failure_ = QString::fromLatin1(kDownloadFailedText);
      stop();
      return;
    }
    progress_->expected = client_->contentLength();
  }

  void drain() {
    if (stopped_) return;
    qint64 received = progress_->received.load(std::memory_order_relaxed);
    const qint64 stepBefore = received / UpdateManager::kProgressStep;
    while (true) {
      const qint64 wanted = kPieceBytes - filled_;
      const qint64 size = client_->read(piece_.data() + filled_, wanted);
      if (size <= 0) break;
      filled_ += size;
      received += size;
      if (filled_ == kPieceBytes && !writePiece()) return;
      // A short read has emptied the socket.
      if (size < wanted) break;
    }
    progress_->received.store(received, std::memory_order_relaxed);
    // The main thread hears of every multiple of 65,536 bytes crossed, in
    // one report for as many as it has not yet taken.
    if (received / UpdateManager::kProgressStep > stepBefore && progress_->expected >= 1 &&
        !progress_->reportQueued.exchange(true))
      QMetaObject::invokeMethod(reportTo_, report_, Qt::QueuedConnection);
  }

  // Writes and hashes what the buffer holds; false once writing failed.
  bool writePiece() {
    if (filled_ == 0) return true;
    if (file_.write(piece_.constData(), filled_) != filled_) {
      writeError_ = file_.errorString();
      stop();
      return false;
    }
    digest_.add(piece_.constData(), filled_);
    filled_ = 0;
    return true;
  }

  void finish() {
    if (!stopped_) writePiece();
    const int status = client_->status();
    std::optional<QString> outcome;
    if (writeError_) {
      outcome = writeError_;
    } else if (failure_ || client_->isProtocolError() || (status != 0 && !statusOk(status))) {
      outcome = QString::fromLatin1(kDownloadFailedText);
    } else if (client_->errorString()) {
      // A lost connection or a refused host (a key that does not match the
      // pins included) in its own words.
      outcome = *client_->errorString();
    } else if (status == 0) {
      outcome = QString::fromLatin1(kDownloadFailedText);
    } else if (!file_.flush()) {
      outcome = file_.errorString();
    }
    file_.close();
    if (!outcome && file_.error() != QFileDevice::NoError) outcome = file_.errorString();
    if (!outcome) {
      const QByteArray digest = digest_.hex();
      if (digest.isEmpty() || digest != expectedDigest_) outcome = QString::fromLatin1(kVerificationFailedText);
    }
    // The client goes once this handler has returned.
    QMetaObject::invokeMethod(
        this,
        [this, outcome] {
          delete client_;
          client_ = nullptr;
          complete(outcome);
        },
        Qt::QueuedConnection);
  }

  void complete(std::optional<QString> outcome) {
    completed_ = true;
    outcome_.addResult(std::move(outcome));
    outcome_.finish();
  }

  UpdatePins pins_;
  QUrl url_;
  QByteArray expectedDigest_;
  std::shared_ptr<FetchProgress> progress_;
  QObject* reportTo_;
  std::function<void()> report_;
  QPromise<std::optional<QString>> outcome_;
  bool completed_ = false;

  QFile file_;
  StreamDigest digest_;
  PinnedHttpGet* client_ = nullptr;
  QByteArray piece_;
  qint64 filled_ = 0;
  bool stopped_ = false;
  std::optional<QString> failure_;
  std::optional<QString> writeError_;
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
  QString displaced;
  // Nothing is fetched for a folder that will not be replaced; the swap
  // looks again.
  std::optional<QString> failure;
  if (!mayReplaceInstallFolder(setup_.installFolder)) failure = installFolderRefusedText(setup_.installFolder);
  if (!failure) {
    const std::optional<QString> downloadError = co_await downloadPackage(url, package, expectedDigest);
    if (!self) co_return;
    failure = downloadError;
  }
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
    failure = swapInstallFolder(*folder, setup_.installFolder, setup_.rename, &displaced);
  }
  // The download and the staging folder go on every path, the replaced
  // install after a swap.
  const QStringList leftOver{package, staging, displaced};
  co_await removePathsAside(leftOver, setup_.remove);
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
  saveSettings(*settings);
}

QCoro::Task<std::optional<QString>> UpdateManager::downloadPackage(QUrl url, QString target,
                                                                  QByteArray expectedDigest) {
  QPointer<UpdateManager> self(this);
  const QStringList stale{target};
  co_await removePathsAside(stale, setup_.remove);
  if (!self) co_return QString::fromLatin1(kDownloadFailedText);

  auto progress = std::make_shared<FetchProgress>();
  // Takes the download thread's reports on this thread (and drops them once
  // the download is over).
  QObject here;
  qint64 shownSteps = 0;
  // One progress step for every multiple of 65,536 bytes crossed.
  const auto showProgress = [this, self, progress, &shownSteps] {
    progress->reportQueued = false;
    const qint64 expected = progress->expected;
    const qint64 steps = progress->received / kProgressStep;
    for (; expected >= 1 && shownSteps < steps && self; ++shownSteps)
      setDownloadProgress(std::min(0.7, double((shownSteps + 1) * kProgressStep) / double(expected) * 0.7));
  };

  QPromise<std::optional<QString>> promise;
  QFuture<std::optional<QString>> outcome = promise.future();
  promise.start();
  QThread thread;
  thread.setObjectName(QStringLiteral("Update download"));
  auto* fetch = new PackageFetch(session_->pins(), url, target, expectedDigest, progress, &here, showProgress,
                                 std::move(promise));
  fetch->moveToThread(&thread);
  QObject::connect(&thread, &QThread::started, fetch, [fetch] { fetch->start(); });
  QObject::connect(&thread, &QThread::finished, fetch, &QObject::deleteLater);
  thread.start();
  co_await outcome;
  // The thread has nothing left to do but stop.
  thread.quit();
  thread.wait();
  if (!self) co_return QString::fromLatin1(kDownloadFailedText);
  showProgress();
  const QList<std::optional<QString>> results = outcome.results();
  co_return results.isEmpty() ? std::optional<QString>(QString::fromLatin1(kDownloadFailedText)) : results.first();
}

}  // namespace korvantis
