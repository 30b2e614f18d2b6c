#pragma once
// Certificates made at test time by the openssl program in a temporary
// folder: a certificate authority and server certificates for 127.0.0.1
// (and "localhost") signed by it or by themselves, with EC or RSA keys.
// No private key is kept anywhere else.
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace korvantis::test {

class TestCertificates {
 public:
  struct Leaf {
    QSslCertificate certificate;
    QSslKey key;
    QString certificatePath;
    bool isValid() const { return !certificate.isNull() && !key.isNull(); }
  };

  // Makes the authority (EC P-256).
  TestCertificates();
  bool isValid() const { return !authority_.isNull(); }
  QString error() const { return error_; }

  const QSslCertificate& authority() const { return authority_; }
  // A server certificate for 127.0.0.1 whose key is made by `keyOptions`
  // for "openssl genpkey", e.g. {"-algorithm", "EC", "-pkeyopt",
  // "ec_paramgen_curve:P-256"}; signed by the authority or self-signed.
  Leaf makeLeaf(const QString& name, const QStringList& keyOptions, bool signedByAuthority = true);
  static QStringList ecKey(const QString& curve);  // "P-256", "P-384"
  static QStringList rsaKey(int bits);

  // A server configuration presenting the leaf (and the authority).
  QSslConfiguration serverConfiguration(const Leaf& leaf) const;
  // The openssl program's digest of the leaf's SubjectPublicKeyInfo:
  // Base64 of its SHA-256.
  QString opensslKeyDigest(const Leaf& leaf);

 private:
  bool run(const QStringList& arguments, QByteArray* output = nullptr);
  QString path(const QString& name) const { return dir_.filePath(name); }

  QTemporaryDir dir_;
  QSslCertificate authority_;
  QString error_;
};

}  // namespace korvantis::test
