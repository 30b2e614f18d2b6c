/*
 * Holds the checks that tie connections to the update host to known keys. Each GET goes through
 * one network access manager, and its reply's encrypted signal leads to checkEncrypted, which asks
 * acceptsEncryptedConnection and aborts the reply on a refusal. That decision takes the leaf
 * certificate, exports its public key, puts a fixed DER head in front, hashes the result and looks
 * the digest up in the pins. The free functions take the pins as an argument and keep no state, so
 * another client can make the same decision.
 */
#include "pinned_url_session.h"

#include "base/log.h"
#include "model/crypto_library.h"

#include <QCryptographicHash>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QSslError>
#include <QStringList>

#include <openssl/evp.h>
#include <openssl/x509.h>

namespace korvantis {

// The head is constant and the key bytes are appended unchanged, so accepted digests must have
// been computed over the same head and key encoding.
const QByteArray& PinnedURLSession::ecP256Prefix() {
  static const QByteArray prefix = QByteArray::fromHex("3059301306072A8648CE3D020106082A8648CE3D030107034200");
  return prefix;
}

const QByteArray& PinnedURLSession::rsa2048Prefix() {
  static const QByteArray prefix = QByteArray::fromHex("30820122300D06092A864886F70D01010105000382010F00");
  return prefix;
}

PinnedURLSession::PinnedURLSession(UpdatePins pins, QObject* parent) : QObject(parent), pins_(std::move(pins)) {
  // Without a reader from the caller, the real export is used.
  if (!pins_.readKey) pins_.readKey = &PinnedURLSession::exportLeafKey;
  manager_.setTransferTimeout(kTimeoutMs);
}

std::optional<ExportedPublicKey> PinnedURLSession::exportLeafKey(const QSslCertificate& leaf) {
  if (leaf.isNull()) return std::nullopt;
  const QByteArray der = leaf.toDer();
  // d2i_X509 moves the pointer it is given past what it parsed, so it gets this separate pointer
  // into der, which has to stay alive during the call.
  const auto* data = reinterpret_cast<const unsigned char*>(der.constData());
  initCryptoLibrary();
  X509* certificate = d2i_X509(nullptr, &data, long(der.size()));
  if (!certificate) return std::nullopt;
  std::optional<ExportedPublicKey> result;
  // X509_get0_pubkey lends the key without a new reference: it belongs to the certificate and must
  // not be freed here.
  if (EVP_PKEY* key = X509_get0_pubkey(certificate)) {
    unsigned char* bytes = nullptr;
    // With a null output pointer, i2d_PublicKey allocates the buffer itself, and the caller must
    // release it with OPENSSL_free.
    const int length = i2d_PublicKey(key, &bytes);
    if (length > 0 && bytes) {
      // QByteArray copies the bytes, so the buffer and the certificate can be freed afterwards. A
      // key of any type other than EC is marked as not elliptic and gets the RSA head.
      result = ExportedPublicKey{EVP_PKEY_get_base_id(key) == EVP_PKEY_EC,
                                 QByteArray(reinterpret_cast<const char*>(bytes), length)};
    }
    OPENSSL_free(bytes);
  }
  X509_free(certificate);
  return result;
}

QByteArray PinnedURLSession::subjectPublicKeyInfo(const ExportedPublicKey& key) {
  return (key.isEllipticCurve ? ecP256Prefix() : rsa2048Prefix()) + key.bytes;
}

QString PinnedURLSession::keyDigest(const ExportedPublicKey& key) {
  return QString::fromLatin1(
      QCryptographicHash::hash(subjectPublicKeyInfo(key), QCryptographicHash::Sha256).toBase64());
}

namespace {

// The comparison is exact and case-sensitive, so the pinned host must be spelled as QUrl::host()
// returns it, in lower case.
bool isPinnedHost(const UpdatePins& pins, const QString& host) { return !pins.host.isEmpty() && host == pins.host; }

}  // namespace

QNetworkReply* PinnedURLSession::get(QNetworkRequest request) {
  request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
  if (!pins_.extraCaCertificates.isEmpty()) {
    QSslConfiguration tls = request.sslConfiguration();
    tls.addCaCertificates(pins_.extraCaCertificates);
    request.setSslConfiguration(tls);
  }
  QNetworkReply* reply = manager_.get(request);
  // Connecting after the GET has started loses nothing, since these signals arrive through the
  // event loop.
  connect(reply, &QNetworkReply::encrypted, this, [this, reply] { checkEncrypted(reply); });
  connect(reply, &QNetworkReply::sslErrors, this,
          [this, reply](const QList<QSslError>& errors) { reportTrustFailure(pins_, reply->url().host(), errors); });
  return reply;
}

void reportTrustFailure(const UpdatePins& pins, const QString& host, const QList<QSslError>& errors) {
  // The chain did not pass: the connection is refused (nothing is ignored).
  if (!isPinnedHost(pins, host)) return;
  QStringList descriptions;
  for (const QSslError& e : errors) descriptions << e.errorString();
  const QString description = descriptions.isEmpty() ? QStringLiteral("unknown") : descriptions.join(QStringLiteral("; "));
  logLine(QStringLiteral("[PinnedURLSession] TLS trust evaluation failed for %1: %2").arg(pins.host, description));
}

bool acceptsEncryptedConnection(const UpdatePins& pins, const QString& host, const QList<QSslCertificate>& peerChain,
                                const QSslCertificate& peer) {
  if (!isPinnedHost(pins, host)) return true;
  // Qt lists the peer's own certificate first in the chain; the separate peer certificate serves
  // only when the chain is empty.
  const QSslCertificate leaf = peerChain.isEmpty() ? peer : peerChain.first();
  if (leaf.isNull()) {
    logLine(QStringLiteral("[PinnedURLSession] WARNING: Could not get server certificate for %1").arg(pins.host));
    return false;
  }
  const std::optional<ExportedPublicKey> key =
      pins.readKey ? pins.readKey(leaf) : PinnedURLSession::exportLeafKey(leaf);
  if (!key || key->bytes.isEmpty()) {
    logLine(QStringLiteral("[PinnedURLSession] WARNING: Could not export public key for %1").arg(pins.host));
    return false;
  }
  const QString digest = PinnedURLSession::keyDigest(*key);
  // One match is enough, so several keys can be accepted side by side, for instance during a key
  // change.
  if (pins.keyDigests.contains(digest)) return true;
  logLine(QStringLiteral("[PinnedURLSession] BLOCKED: Certificate pin mismatch for %1. Got: %2").arg(pins.host, digest));
  return false;
}

void PinnedURLSession::checkEncrypted(QNetworkReply* reply) {
  const QSslConfiguration connection = reply->sslConfiguration();
  if (!acceptsEncryptedConnection(pins_, reply->url().host(), connection.peerCertificateChain(),
                                  connection.peerCertificate()))
    reply->abort();
}

}  // namespace korvantis
