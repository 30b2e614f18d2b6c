#pragma once
// All traffic with the update host is pinned to the host's key: Qt's own
// chain check (no SSL error is ever ignored), then, when the connection is
// encrypted and before any byte of the request goes out, the SHA-256 of the
// leaf certificate's public key, rebuilt as a SubjectPublicKeyInfo behind
// the EC P-256 or RSA-2048 prefix, must be one of the accepted digests, or
// the request is aborted. A leaf or key that cannot be read aborts it too.
// Other hosts get Qt's default handling. The version record goes through
// this session; the package download through PinnedHttpGet, with the same
// checks.
#include <QByteArray>
#include <QList>
#include <QNetworkAccessManager>
#include <QObject>
#include <QSet>
#include <QSslCertificate>
#include <QSslError>
#include <QString>
#include <functional>
#include <optional>

class QNetworkReply;
class QNetworkRequest;

namespace korvantis {

// A public key as the platform exports it: the uncompressed point of an EC
// key, the PKCS #1 RSAPublicKey of an RSA key.
struct ExportedPublicKey {
  bool isEllipticCurve = false;
  QByteArray bytes;
};

struct UpdatePins {
  // The update host; empty pins nothing.
  QString host;
  // Accepted digests: standard Base64 of a SHA-256, 44 characters.
  QSet<QString> keyDigests;
  // Certificate authorities trusted besides the system's (tests).
  QList<QSslCertificate> extraCaCertificates;
  // Reads the leaf's public key; none when it cannot be read. Tests hand in
  // one that fails.
  std::function<std::optional<ExportedPublicKey>(const QSslCertificate&)> readKey;
};

// Whether a connection to `host`, now encrypted, may carry a request: any
// connection to a host that is not pinned; one to the pinned host only when
// its leaf's key, rebuilt and hashed, is accepted (else a log line says why
// not). Shared by every client that talks to the update host.
bool acceptsEncryptedConnection(const UpdatePins& pins, const QString& host,
                                const QList<QSslCertificate>& peerChain, const QSslCertificate& peer);
// Logs why the pinned host's chain was refused (nothing for other hosts).
void reportTrustFailure(const UpdatePins& pins, const QString& host, const QList<QSslError>& errors);

class PinnedURLSession : public QObject {
  Q_OBJECT
 public:
  static constexpr int kTimeoutMs = 30000;
  // The two DER heads of a SubjectPublicKeyInfo, chosen by key type alone.
  static const QByteArray& ecP256Prefix();
  static const QByteArray& rsa2048Prefix();

  explicit PinnedURLSession(UpdatePins pins, QObject* parent = nullptr);

  const QString& pinnedHost() const { return pins_.host; }
  // What it pins, for another session with the same checks (one on another
  // thread, say).
  const UpdatePins& pins() const { return pins_; }
  // A GET on the session; the caller owns the reply. HTTP/2 is not offered,
  // so that every new connection is checked before its first request.
  QNetworkReply* get(QNetworkRequest request);

  static std::optional<ExportedPublicKey> exportLeafKey(const QSslCertificate& leaf);
  static QByteArray subjectPublicKeyInfo(const ExportedPublicKey& key);
  // Base64 of the SHA-256 of the rebuilt SubjectPublicKeyInfo.
  static QString keyDigest(const ExportedPublicKey& key);

 private:
  void checkEncrypted(QNetworkReply* reply);

  UpdatePins pins_;
  QNetworkAccessManager manager_;
};

}  // namespace korvantis
