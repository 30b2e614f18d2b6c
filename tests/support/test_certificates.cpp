/*
 * Drives the openssl program to make keys and certificates in a temporary folder and loads the
 * results into Qt's types. The constructor makes the self-signed authority, whose ca.key and
 * ca.pem makeLeaf then signs with, so check isValid() before asking for signed leaves. Every
 * command goes through run(), which leaves the reason for the latest failure in error_. A leaf
 * that fails on the way comes back without its key and certificate, so its own isValid() is false.
 */
#include "test_certificates.h"

#include <QFile>
#include <QProcess>

namespace korvantis::test {

namespace {

// An unreadable file gives empty bytes, from which QSslKey makes a null key.
QByteArray readAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

TestCertificates::TestCertificates() {
  if (!dir_.isValid()) {
    error_ = QStringLiteral("no temporary folder");
    return;
  }
  // -nodes leaves the authority's key without a passphrase, so that signing a leaf later asks for
  // nothing. CA:TRUE and keyCertSign are what let a verifier accept this certificate as an issuer.
  if (!run({QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
            QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:P-256"), QStringLiteral("-nodes"),
            QStringLiteral("-keyout"), path(QStringLiteral("ca.key")), QStringLiteral("-out"),
            path(QStringLiteral("ca.pem")), QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
            QStringLiteral("/CN=Korvantis Test Authority"), QStringLiteral("-addext"),
            QStringLiteral("basicConstraints=critical,CA:TRUE"), QStringLiteral("-addext"),
            QStringLiteral("keyUsage=critical,keyCertSign,cRLSign")}))
    return;
  const QList<QSslCertificate> certificates = QSslCertificate::fromPath(path(QStringLiteral("ca.pem")));
  if (!certificates.isEmpty()) authority_ = certificates.first();
}

QStringList TestCertificates::ecKey(const QString& curve) {
  return {QStringLiteral("-algorithm"), QStringLiteral("EC"), QStringLiteral("-pkeyopt"),
          QStringLiteral("ec_paramgen_curve:") + curve};
}

QStringList TestCertificates::rsaKey(int bits) {
  return {QStringLiteral("-algorithm"), QStringLiteral("RSA"), QStringLiteral("-pkeyopt"),
          QStringLiteral("rsa_keygen_bits:") + QString::number(bits)};
}

// Waits for openssl to end, at most 60 s. The wait also fails when the program cannot be started,
// so a missing openssl ends here as well. The message begins with the subcommand, as in "openssl
// req: ...".
bool TestCertificates::run(const QStringList& arguments, QByteArray* output) {
  QProcess process;
  // With no input to read, an openssl that asks a question meets the end of file instead of
  // waiting out the time limit.
  process.setStandardInputFile(QProcess::nullDevice());
  process.start(QStringLiteral("openssl"), arguments);
  if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
    error_ = QStringLiteral("openssl %1: %2").arg(arguments.value(0), QString::fromLocal8Bit(process.readAllStandardError()));
    return false;
  }
  if (output) *output = process.readAllStandardOutput();
  return true;
}

TestCertificates::Leaf TestCertificates::makeLeaf(const QString& name, const QStringList& keyOptions,
                                                  bool signedByAuthority) {
  Leaf leaf;
  const QString key = path(name + QStringLiteral(".key"));
  const QString pem = path(name + QStringLiteral(".pem"));
  const QString extensions = path(name + QStringLiteral(".ext"));
  QFile ext(extensions);
  if (!ext.open(QIODevice::WriteOnly)) return leaf;
  ext.write("subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n"
            "keyUsage=digitalSignature,keyEncipherment\nextendedKeyUsage=serverAuth\n");
  // QFile buffers its writes: closing puts the text on disk before openssl reads it.
  ext.close();
  if (!run(QStringList{QStringLiteral("genpkey")} + keyOptions + QStringList{QStringLiteral("-out"), key})) return leaf;
  if (signedByAuthority) {
    const QString request = path(name + QStringLiteral(".csr"));
    if (!run({QStringLiteral("req"), QStringLiteral("-new"), QStringLiteral("-key"), key, QStringLiteral("-subj"),
              QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-out"), request}))
      return leaf;
    // The extensions come from the file because the request carries none. -CAcreateserial makes
    // the authority's serial number file when there is none yet.
    if (!run({QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), request, QStringLiteral("-CA"),
              path(QStringLiteral("ca.pem")), QStringLiteral("-CAkey"), path(QStringLiteral("ca.key")),
              QStringLiteral("-CAcreateserial"), QStringLiteral("-days"), QStringLiteral("2"),
              QStringLiteral("-extfile"), extensions, QStringLiteral("-out"), pem}))
      return leaf;
  } else if (!run({QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-key"), key, QStringLiteral("-subj"),
                   QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-days"), QStringLiteral("2"),
                   QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1,DNS:localhost"),
                   QStringLiteral("-out"), pem})) {
    return leaf;
  }
  const QList<QSslCertificate> certificates = QSslCertificate::fromPath(pem);
  if (certificates.isEmpty()) return leaf;
  leaf.certificate = certificates.first();
  const QByteArray keyPem = readAll(key);
  // QSslKey has to be told the algorithm and is null when it does not match. The list is searched
  // for a whole element: rsaKey(2048) holds "RSA" and gives Rsa, while ecKey("P-256") gives Ec.
  const QSsl::KeyAlgorithm algorithm =
      keyOptions.contains(QStringLiteral("RSA")) ? QSsl::Rsa : QSsl::Ec;
  leaf.key = QSslKey(keyPem, algorithm, QSsl::Pem, QSsl::PrivateKey);
  leaf.certificatePath = pem;
  return leaf;
}

QSslConfiguration TestCertificates::serverConfiguration(const Leaf& leaf) const {
  QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
  tls.setLocalCertificate(leaf.certificate);
  tls.setPrivateKey(leaf.key);
  // On the server side this means that no certificate is asked of the client.
  tls.setPeerVerifyMode(QSslSocket::VerifyNone);
  return tls;
}

// Takes the public key out of the certificate as PEM, turns it into DER and hashes those bytes.
// -binary gives the 32 raw bytes of the digest, which become 44 characters of Base64. A failing
// step gives a null string, with the reason in error().
QString TestCertificates::opensslKeyDigest(const Leaf& leaf) {
  const QString publicPem = leaf.certificatePath + QStringLiteral(".pub.pem");
  const QString publicDer = leaf.certificatePath + QStringLiteral(".pub.der");
  if (!run({QStringLiteral("x509"), QStringLiteral("-in"), leaf.certificatePath, QStringLiteral("-pubkey"),
            QStringLiteral("-noout"), QStringLiteral("-out"), publicPem}))
    return QString();
  if (!run({QStringLiteral("pkey"), QStringLiteral("-pubin"), QStringLiteral("-in"), publicPem,
            QStringLiteral("-outform"), QStringLiteral("DER"), QStringLiteral("-out"), publicDer}))
    return QString();
  QByteArray digest;
  if (!run({QStringLiteral("dgst"), QStringLiteral("-sha256"), QStringLiteral("-binary"), publicDer}, &digest))
    return QString();
  return QString::fromLatin1(digest.toBase64());
}

}  // namespace korvantis::test
