#pragma once
// Self-update, one object for the life of the process on the main thread:
// the check of the update host's version record (once per launch), skipping
// a version, the notice of a new one, and the download, verified install and
// restart. The published fields drive the update banner. Nothing here fails
// towards its callers: the check ends silently, the install reports its
// failure in `updateError`.
//
// An update here is a gzip tar package holding one folder with
// bin/korvantis. It is streamed to a file in the private temporary folder,
// its SHA-256 checked against the version record fetched over the pinned
// connection, unpacked by tar into a private staging folder beside the
// install folder and swapped in by two renames; the old install stays until
// the new one is in place, and is then removed off the main thread. An
// install folder that holds anything but an earlier install is never
// replaced.
#include "housekeeping/pinned_url_session.h"
#include "model/app_language.h"
#include "orchestration/system_notifier.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

namespace korvantis {

class UpdateManager : public QObject {
  Q_OBJECT
  Q_PROPERTY(std::optional<QString> latestVersion READ latestVersion NOTIFY latestVersionChanged)
  Q_PROPERTY(std::optional<QString> downloadURL READ downloadURL NOTIFY downloadURLChanged)
  Q_PROPERTY(std::optional<QString> releaseNotes READ releaseNotes NOTIFY releaseNotesChanged)
  Q_PROPERTY(std::optional<QString> whatsNew READ whatsNew NOTIFY whatsNewChanged)
  Q_PROPERTY(bool isUpdateAvailable READ isUpdateAvailable WRITE setIsUpdateAvailable NOTIFY isUpdateAvailableChanged)
  Q_PROPERTY(bool isChecking READ isChecking NOTIFY isCheckingChanged)
  Q_PROPERTY(bool showWhatsNew READ showWhatsNew NOTIFY showWhatsNewChanged)
  Q_PROPERTY(bool isDownloading READ isDownloading NOTIFY isDownloadingChanged)
  Q_PROPERTY(double downloadProgress READ downloadProgress NOTIFY downloadProgressChanged)
  Q_PROPERTY(std::optional<QString> updateError READ updateError WRITE setUpdateError NOTIFY updateErrorChanged)
  Q_PROPERTY(bool updateReady READ updateReady NOTIFY updateReadyChanged)

 public:
  static constexpr const char* kSkippedVersionKey = "UpdateManager.skippedVersion";
  static constexpr int kVersionTimeoutMs = 10000;
  static constexpr qint64 kProgressStep = 65536;
  // The most of a download that waits unread in its socket for the download
  // thread (which takes it at once, unless the disk or a busy machine holds
  // it up); past it no more is read from the connection. The TLS layer holds
  // a few times this much on its way through.
  static constexpr qint64 kDownloadReadBufferBytes = 1 << 20;
  static constexpr const char* kPackageFileName = "Korvantis_update.tar.gz";

  // What a manager works with; the shared one takes the settings and the
  // build's values, tests hand in their own host, CA and digests.
  struct Setup {
    QUrl baseUrl;  // https; anything else makes every check end silently
    QStringList keyDigests;
    QList<QSslCertificate> extraCaCertificates;
    std::function<std::optional<ExportedPublicKey>(const QSslCertificate&)> readKey;  // empty: the real one
    QString installFolder;
    QString tempFolder;  // empty: the private temporary folder
    std::shared_ptr<SystemNotifier> notifier;  // empty: the desktop's
    // Renames a folder (the install's swap); empty: QDir::rename.
    std::function<bool(const QString& from, const QString& to)> rename;
    // Removes a file or a whole folder (what an install leaves behind, the
    // replaced install among it), on a worker thread; empty: removePath.
    std::function<void(const QString& path)> remove;
    // Starts a program detached; empty: QProcess::startDetached.
    std::function<bool(const QString& program)> startDetached;
    std::optional<QString> currentVersion;  // empty: the application's version
  };
  static Setup defaultSetup();

  static UpdateManager& shared();
  explicit UpdateManager(Setup setup, QObject* parent = nullptr);
  ~UpdateManager() override;

  // The way out after a relaunch: the application's quit handling, handed in
  // at start-up; without one the event loop is asked to quit.
  void setQuitHandler(std::function<void()> quit) { quit_ = std::move(quit); }

  const std::optional<QString>& latestVersion() const { return latestVersion_; }
  const std::optional<QString>& downloadURL() const { return downloadURL_; }
  const std::optional<QString>& releaseNotes() const { return releaseNotes_; }
  const std::optional<QString>& whatsNew() const { return whatsNew_; }
  bool isUpdateAvailable() const { return isUpdateAvailable_; }
  void setIsUpdateAvailable(bool value);
  bool isChecking() const { return isChecking_; }
  bool showWhatsNew() const { return showWhatsNew_; }
  bool isDownloading() const { return isDownloading_; }
  double downloadProgress() const { return downloadProgress_; }
  const std::optional<QString>& updateError() const { return updateError_; }
  void setUpdateError(std::optional<QString> value);
  bool updateReady() const { return updateReady_; }
  // The package digest of the last record decoded.
  const std::optional<QString>& expectedDigest() const { return expectedDigest_; }

  // Whether the banner has something to show.
  bool hasBannerState() const {
    return isUpdateAvailable_ || isDownloading_ || updateReady_ || updateError_.has_value();
  }

  QUrl versionURL() const;
  QUrl fallbackDownloadURL() const;
  const QString& installFolder() const { return setup_.installFolder; }
  PinnedURLSession& session() { return *session_; }

  // Fetches the version record once (a second call while one runs returns).
  QCoro::Task<> checkForUpdates();
  void skipVersion();
  // The running version: the application's, else "1.0.0".
  QString currentVersion() const;
  static bool isNewer(const QString& candidate, const QString& current);
  void postUpdateNotification(const QString& version, AppLanguage language);

  // Downloads, verifies and installs the offered package; the outcome is in
  // the published state.
  QCoro::Task<> downloadAndInstall();
  // Starts the installed program detached, then quits, even when the start
  // failed.
  void relaunch();

 Q_SIGNALS:
  void latestVersionChanged();
  void downloadURLChanged();
  void releaseNotesChanged();
  void whatsNewChanged();
  void isUpdateAvailableChanged();
  void isCheckingChanged();
  void showWhatsNewChanged();
  void isDownloadingChanged();
  void downloadProgressChanged();
  void updateErrorChanged();
  void updateReadyChanged();
  // Any of the above.
  void stateChanged();

 private:
  // Streams the package to `target` while hashing it, on a thread of its
  // own; none on success, else the failure's text.
  QCoro::Task<std::optional<QString>> downloadPackage(QUrl url, QString target, QByteArray expectedDigest);
  QCoro::Task<> install(QUrl url, QByteArray expectedDigest);
  template <typename T>
  void assign(T& field, T value, void (UpdateManager::*signal)());
  void setIsChecking(bool value);
  void setIsDownloading(bool value);
  void setDownloadProgress(double value);
  void setUpdateReady(bool value);
  void publish(const struct VersionResponse& record);

  Setup setup_;
  std::unique_ptr<PinnedURLSession> session_;
  std::function<void()> quit_;

  std::optional<QString> latestVersion_;
  std::optional<QString> downloadURL_;
  std::optional<QString> releaseNotes_;
  std::optional<QString> whatsNew_;
  std::optional<QString> expectedDigest_;
  bool isUpdateAvailable_ = false;
  bool isChecking_ = false;
  bool showWhatsNew_ = false;
  bool isDownloading_ = false;
  double downloadProgress_ = 0;
  std::optional<QString> updateError_;
  bool updateReady_ = false;
};

}  // namespace korvantis
