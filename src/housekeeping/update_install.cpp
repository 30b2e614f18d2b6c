// The install half of the update manager: download, verification, unpack,
// swap, and the clean-up after every failure.
#include "base/paths.h"
#include "housekeeping/update_manager.h"
#include "housekeeping/update_package.h"
#include "housekeeping/version_response.h"
#include "model/app_support.h"

#include <QCoroNetworkReply>
#include <QFile>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

#include <openssl/evp.h>
#include <memory>

namespace korvantis {

namespace {

constexpr qint64 kReadBufferBytes = 2 << 20;
constexpr qint64 kReadChunkBytes = 256 * 1024;
constexpr const char* kVerificationFailedText = "Update verification failed";

// SHA-256 of a stream, through libcrypto (which uses the processor's own
// instructions where there are some).
class StreamDigest {
 public:
  StreamDigest() : context_(EVP_MD_CTX_new(), &EVP_MD_CTX_free) {
    ok_ = context_ && EVP_DigestInit_ex(context_.get(), EVP_sha256(), nullptr) == 1;
  }
  void add(const QByteArray& bytes) {
    ok_ = ok_ && EVP_DigestUpdate(context_.get(), bytes.constData(), size_t(bytes.size())) == 1;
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
  const auto fail = [&](const QString& text) {
    removePath(package);
    removePath(staging);
    setIsDownloading(false);
    setUpdateError(text);
  };

  const std::optional<QString> downloadError = co_await downloadPackage(url, package, expectedDigest);
  if (!self) co_return;
  if (downloadError) co_return fail(*downloadError);
  setDownloadProgress(0.7);

  QString error;
  staging = makeStagingFolder(setup_.installFolder, &error);
  if (staging.isEmpty()) co_return fail(error);
  const std::optional<QString> unpackError = co_await unpackPackage(package, staging);
  if (!self) co_return;
  if (unpackError) co_return fail(*unpackError);
  setDownloadProgress(0.8);

  const std::optional<QString> folder = findProgramFolder(staging);
  if (!folder) co_return fail(QString::fromLatin1(kProgramNotFoundText));
  setDownloadProgress(0.9);

  if (const std::optional<QString> swapError = swapInstallFolder(*folder, setup_.installFolder, setup_.rename))
    co_return fail(*swapError);
  removePath(staging);
  removePath(package);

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
  removePath(target);
  QFile file(target);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) co_return file.errorString();
  file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);

  QNetworkRequest request(url);
  QPointer<QNetworkReply> reply = session_->get(request);
  // The body goes to the file as it arrives; at most this much waits in memory.
  reply->setReadBufferSize(kReadBufferBytes);
  StreamDigest hash;
  qint64 received = 0;
  qint64 expected = -1;
  bool statusChecked = false;
  std::optional<QString> failure;

  const auto statusOk = [](int status) { return status >= 200 && status <= 299; };
  // Stopping happens after the handler has returned.
  const auto stop = [&reply] { QMetaObject::invokeMethod(reply.data(), &QNetworkReply::abort, Qt::QueuedConnection); };
  const auto drain = [&] {
    if (!reply || failure) return;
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
    QByteArray chunk;
    while (reply->bytesAvailable() > 0) {
      chunk = reply->read(kReadChunkBytes);
      if (chunk.isEmpty()) break;
      if (file.write(chunk) != chunk.size()) {
        failure = file.errorString();
        stop();
        return;
      }
      hash.add(chunk);
      const qint64 before = received / kProgressStep;
      received += chunk.size();
      const qint64 after = received / kProgressStep;
      // One step for every multiple of 65,536 bytes crossed.
      for (qint64 step = before + 1; expected >= 1 && step <= after && self; ++step)
        setDownloadProgress(std::min(0.7, double(step * kProgressStep) / double(expected) * 0.7));
    }
  };
  QObject::connect(reply, &QNetworkReply::readyRead, reply, drain);
  co_await reply.data();
  if (!self || !reply) co_return QStringLiteral("Download failed");
  drain();
  const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  const QNetworkReply::NetworkError networkError = reply->error();
  const QString transportText = reply->errorString();
  reply->deleteLater();
  if (failure) co_return failure;
  if (status.isValid() && !statusOk(status.toInt())) co_return QStringLiteral("Download failed");
  if (networkError != QNetworkReply::NoError) co_return transportText;
  if (!status.isValid()) co_return QStringLiteral("Download failed");
  if (!file.flush()) co_return file.errorString();
  file.close();
  if (file.error() != QFileDevice::NoError) co_return file.errorString();
  const QByteArray digest = hash.hex();
  if (digest.isEmpty() || digest != expectedDigest) co_return QString::fromLatin1(kVerificationFailedText);
  co_return std::nullopt;
}

}  // namespace korvantis
