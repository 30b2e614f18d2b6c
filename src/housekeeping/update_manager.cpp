/*
 * Fetches the update host's version record, publishes its fields as observable state and decides
 * whether to offer that version. checkForUpdates sends the request through the pinned session,
 * hands the decoded record to publish, then weighs its version against the running one and the one
 * skipped in the settings. Field changes here pass through assign, which signals them, except for
 * the package digest. The same Setup supplies both the request URLs and the session's pins, so the
 * two agree on the host.
 */
#include "update_manager.h"

#include "base/paths.h"
#include "housekeeping/update_package.h"
#include "housekeeping/update_settings.h"
#include "housekeeping/version_response.h"
#include "model/app_support.h"
#include "orchestration/platform_defaults.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QCoroNetworkReply>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QProcess>
#include <QTimer>

namespace korvantis {

namespace {

// deleteLater leaves the destruction to the event loop: checkForUpdates can resume from inside the
// reply's own finished signal, where deleting it outright would destroy an object that is still
// emitting.
struct ReplyDeleter {
  void operator()(QNetworkReply* reply) const { reply->deleteLater(); }
};

bool isHttpsUrl(const QUrl& url) {
  return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty();
}

}  // namespace

UpdateManager::Setup UpdateManager::defaultSetup() {
  Setup setup;
  setup.baseUrl = updateBaseUrl();
  setup.keyDigests = updateKeyDigests();
  setup.installFolder = updateInstallFolder();
  return setup;
}

UpdateManager& UpdateManager::shared() {
  // The manager is never deleted, so its destructor cannot run during static teardown, after the
  // QCoreApplication is gone.
  static UpdateManager* manager = new UpdateManager(defaultSetup());
  return *manager;
}

UpdateManager::UpdateManager(Setup setup, QObject* parent) : QObject(parent), setup_(std::move(setup)) {
  if (setup_.installFolder.isEmpty()) setup_.installFolder = updateInstallFolder();
  UpdatePins pins;
  // Without an https base URL the host pin keeps its default; versionURL is then empty too, so a
  // check ends before it uses the session.
  if (isHttpsUrl(setup_.baseUrl)) pins.host = setup_.baseUrl.host();
  for (const QString& digest : setup_.keyDigests) pins.keyDigests.insert(digest);
  pins.extraCaCertificates = setup_.extraCaCertificates;
  pins.readKey = setup_.readKey;
  session_ = std::make_unique<PinnedURLSession>(std::move(pins));
}

UpdateManager::~UpdateManager() = default;

// An equal value emits nothing, so listeners run only on real changes. The field is stored before
// either signal, so a slot that reads the property sees the new value.
template <typename T>
void UpdateManager::assign(T& field, T value, void (UpdateManager::*signal)()) {
  if (field == value) return;
  field = std::move(value);
  Q_EMIT(this->*signal)();
  Q_EMIT stateChanged();
}

void UpdateManager::setIsUpdateAvailable(bool value) {
  assign(isUpdateAvailable_, value, &UpdateManager::isUpdateAvailableChanged);
}
void UpdateManager::setUpdateError(std::optional<QString> value) {
  assign(updateError_, std::move(value), &UpdateManager::updateErrorChanged);
}
void UpdateManager::setIsChecking(bool value) { assign(isChecking_, value, &UpdateManager::isCheckingChanged); }
void UpdateManager::setIsDownloading(bool value) {
  assign(isDownloading_, value, &UpdateManager::isDownloadingChanged);
}
void UpdateManager::setDownloadProgress(double value) {
  assign(downloadProgress_, value, &UpdateManager::downloadProgressChanged);
}
void UpdateManager::setUpdateReady(bool value) { assign(updateReady_, value, &UpdateManager::updateReadyChanged); }

QUrl UpdateManager::versionURL() const {
  return isHttpsUrl(setup_.baseUrl) ? updateEndpoint(setup_.baseUrl, QStringLiteral("/api/version")) : QUrl();
}

QUrl UpdateManager::fallbackDownloadURL() const {
  return isHttpsUrl(setup_.baseUrl) ? updateEndpoint(setup_.baseUrl, QStringLiteral("/assets/Korvantis.tar.gz"))
                                    : QUrl();
}

QString UpdateManager::currentVersion() const {
  if (setup_.currentVersion) return *setup_.currentVersion;
  const QString version = QCoreApplication::applicationVersion();
  return version.isEmpty() ? QStringLiteral("1.0.0") : version;
}

bool UpdateManager::isNewer(const QString& candidate, const QString& current) {
  return isNewerVersion(candidate, current);
}

// Runs for each decoded record, even one that is not newer. checkForUpdates raises the
// availability flag only afterwards, so a listener to that flag finds the URL, notes and digest of
// the same record.
void UpdateManager::publish(const VersionResponse& record) {
  assign(latestVersion_, std::optional<QString>(record.version), &UpdateManager::latestVersionChanged);
  // Only an https address is downloaded; anything else means the host's own.
  std::optional<QString> url;
  // StrictMode rejects a malformed address, such as one with a lone percent sign, where the
  // default mode would repair it.
  if (record.downloadUrl && isHttpsUrl(QUrl(*record.downloadUrl, QUrl::StrictMode))) url = record.downloadUrl;
  if (!url) url = fallbackDownloadURL().toString();
  assign(downloadURL_, url, &UpdateManager::downloadURLChanged);
  assign(releaseNotes_, record.releaseNotes, &UpdateManager::releaseNotesChanged);
  assign(whatsNew_, record.whatsNew, &UpdateManager::whatsNewChanged);
  // Replaced with each record so that a digest is not paired with another version's package; this
  // field has no change signal.
  expectedDigest_ = record.sha256;
}

QCoro::Task<> UpdateManager::checkForUpdates() {
  // The flag is set before the first suspension, so an overlapping call returns here. Each later
  // exit has to clear it, or no further check could start.
  if (isChecking_) co_return;
  setIsChecking(true);
  const QUrl url = versionURL();
  if (!url.isValid() || url.isEmpty()) {
    setIsChecking(false);
    co_return;
  }
  QNetworkRequest request(url);
  request.setTransferTimeout(kVersionTimeoutMs);
  // The record is taken from the pinned host only.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  // The manager may be destroyed while the coroutine is suspended; after the await no member may
  // be touched until this pointer has been tested.
  QPointer<UpdateManager> self(this);
  std::unique_ptr<QNetworkReply, ReplyDeleter> reply(session_->get(request));
  co_await reply.get();
  if (!self) co_return;
  const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  // With manual redirects a 302 arrives without an error, so the range test is what turns it away.
  // A reply without a status reads as 0 and fails too.
  if (reply->error() != QNetworkReply::NoError || status < 200 || status > 299) {
    setIsChecking(false);
    co_return;
  }
  const std::optional<VersionResponse> record = VersionResponse::fromJson(reply->readAll());
  if (!record) {
    setIsChecking(false);
    co_return;
  }
  publish(*record);
  if (isNewer(record->version, currentVersion())) {
    const QVariant skipped = openSettings()->value(QString::fromLatin1(kSkippedVersionKey));
    // The match is on the exact text: skipping "1.4.0" silences 1.4.0 alone, and 1.5.0 is offered
    // again. A key that was never written gives an invalid QVariant.
    if (skipped.isValid() && skipped.toString() == record->version) {
      setIsUpdateAvailable(false);
    } else {
      setIsUpdateAvailable(true);
      postUpdateNotification(record->version, appLanguageCurrent());
    }
  } else {
    setIsUpdateAvailable(false);
  }
  setIsChecking(false);
}

void UpdateManager::skipVersion() {
  // Before any record has been published there is no version to remember, and the call only
  // withdraws the offer.
  if (latestVersion_) {
    auto settings = openSettings();
    settings->setValue(QString::fromLatin1(kSkippedVersionKey), *latestVersion_);
    saveSettings(*settings);
  }
  setIsUpdateAvailable(false);
}

void UpdateManager::postUpdateNotification(const QString& version, AppLanguage language) {
  // The default notifier is made on first need and kept in setup_ for later notices.
  if (!setup_.notifier) setup_.notifier = makeDefaultSystemNotifier();
  const QString body = bilingual(language, QStringLiteral("New version ") + version + QStringLiteral(" available"),
                                 QStringLiteral("Доступна новая версия ") + version);
  setup_.notifier->post(QStringLiteral("update-") + version, QStringLiteral("Korvantis"), body);
}

void UpdateManager::relaunch() {
  const QString program = setup_.installFolder + QLatin1Char('/') + QLatin1String(kInstalledProgram);
  // Whether it started or not, this instance ends.
  if (setup_.startDetached)
    setup_.startDetached(program);
  else
    QProcess::startDetached(program, {}, homeFolder());
  // The zero timer lets the caller return to the event loop before the quit runs; with `this` as
  // context, it is dropped if the manager is destroyed first.
  QTimer::singleShot(0, this, [this] {
    if (quit_)
      quit_();
    else
      QCoreApplication::quit();
  });
}

}  // namespace korvantis
