// The pinned session against a loopback HTTPS server with certificates made
// at test time: the rebuilt key digests equal the openssl program's, a
// matching key passes silently, any other key, an untrusted chain, a key on
// another curve or a key that cannot be read ends the request before it is
// sent, and other hosts get the default handling.
#include "base/log.h"
#include "housekeeping/pinned_url_session.h"
#include "support/scripted_http_server.h"
#include "support/test_certificates.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSignalSpy>
#include <QTest>
#include <memory>

using namespace korvantis;
using namespace korvantis::test;

namespace {

struct Outcome {
  QNetworkReply::NetworkError error = QNetworkReply::NoError;
  QByteArray body;
};

Outcome fetch(PinnedURLSession& session, const QUrl& url) {
  std::unique_ptr<QNetworkReply> reply(session.get(QNetworkRequest(url)));
  QSignalSpy finished(reply.get(), &QNetworkReply::finished);
  if (!reply->isFinished() && !finished.wait(20000)) return {QNetworkReply::TimeoutError, {}};
  return {reply->error(), reply->readAll()};
}

}  // namespace

class PinnedUrlSessionTest : public QObject {
  Q_OBJECT
 private:
  std::unique_ptr<TestCertificates> pki_;
  TestCertificates::Leaf p256_, rsa_, p384_, selfSigned_;
  QStringList log_;

  std::unique_ptr<ScriptedHttpServer> serve(const TestCertificates::Leaf& leaf) {
    auto server = std::make_unique<ScriptedHttpServer>(pki_->serverConfiguration(leaf));
    server->route(QStringLiteral("/api/version"), ScriptedResponse::json(200, R"({"version":"2.0"})"));
    return server;
  }
  UpdatePins pins(const QSet<QString>& digests) {
    UpdatePins p;
    p.host = QStringLiteral("127.0.0.1");
    p.keyDigests = digests;
    p.extraCaCertificates = {pki_->authority()};
    return p;
  }

 private Q_SLOTS:
  void initTestCase() {
    pki_ = std::make_unique<TestCertificates>();
    QVERIFY2(pki_->isValid(), qPrintable(pki_->error()));
    p256_ = pki_->makeLeaf(QStringLiteral("p256"), TestCertificates::ecKey(QStringLiteral("P-256")));
    rsa_ = pki_->makeLeaf(QStringLiteral("rsa"), TestCertificates::rsaKey(2048));
    p384_ = pki_->makeLeaf(QStringLiteral("p384"), TestCertificates::ecKey(QStringLiteral("P-384")));
    selfSigned_ = pki_->makeLeaf(QStringLiteral("self"), TestCertificates::ecKey(QStringLiteral("P-256")), false);
    QVERIFY(p256_.isValid() && rsa_.isValid() && p384_.isValid() && selfSigned_.isValid());
  }
  void init() {
    log_.clear();
    setLogSink([this](const QString& line) { log_ << line; });
  }
  void cleanup() { setLogSink({}); }

  void digestsEqualTheOpensslProgram_data() {
    QTest::addColumn<QString>("leaf");
    QTest::newRow("EC P-256") << QStringLiteral("p256");
    QTest::newRow("RSA-2048") << QStringLiteral("rsa");
  }
  void digestsEqualTheOpensslProgram() {
    QFETCH(QString, leaf);
    const TestCertificates::Leaf& l = leaf == QLatin1String("rsa") ? rsa_ : p256_;
    const std::optional<ExportedPublicKey> key = PinnedURLSession::exportLeafKey(l.certificate);
    QVERIFY(key);
    QCOMPARE(key->isEllipticCurve, leaf == QLatin1String("p256"));
    const QString digest = PinnedURLSession::keyDigest(*key);
    QCOMPARE(digest.size(), 44);
    QCOMPARE(digest, pki_->opensslKeyDigest(l));
  }

  // A matching key: the request goes through and nothing is logged.
  void matchingKeyPassesSilently() {
    auto server = serve(p256_);
    PinnedURLSession session(pins({QStringLiteral("AAAA"), pki_->opensslKeyDigest(p256_)}));
    const Outcome outcome = fetch(session, server->baseUrl().resolved(QUrl(QStringLiteral("/api/version"))));
    QCOMPARE(outcome.error, QNetworkReply::NoError);
    QCOMPARE(outcome.body, QByteArray(R"({"version":"2.0"})"));
    QVERIFY2(log_.isEmpty(), qPrintable(log_.join(QLatin1Char('\n'))));
  }

  // Any other key, or a P-384 key whose real digest is accepted but whose
  // rebuilt one is not: a BLOCKED line, the request cancelled before the
  // server saw it, every time.
  void otherKeysAreBlockedBeforeTheRequest_data() {
    QTest::addColumn<QString>("leaf");
    QTest::newRow("an RSA key") << QStringLiteral("rsa");
    QTest::newRow("P-384") << QStringLiteral("p384");
  }
  void otherKeysAreBlockedBeforeTheRequest() {
    QFETCH(QString, leaf);
    const TestCertificates::Leaf& served = leaf == QLatin1String("rsa") ? rsa_ : p384_;
    auto server = serve(served);
    QSet<QString> accepted = {pki_->opensslKeyDigest(p256_)};
    if (leaf == QLatin1String("p384")) accepted.insert(pki_->opensslKeyDigest(p384_));
    PinnedURLSession session(pins(accepted));
    const QString got = PinnedURLSession::keyDigest(*PinnedURLSession::exportLeafKey(served.certificate));
    for (int attempt = 0; attempt < 2; ++attempt) {
      const Outcome outcome = fetch(session, server->baseUrl().resolved(QUrl(QStringLiteral("/api/version"))));
      QCOMPARE(outcome.error, QNetworkReply::OperationCanceledError);
    }
    QCOMPARE(server->requests().size(), 0);
    const QString line = QStringLiteral("[PinnedURLSession] BLOCKED: Certificate pin mismatch for 127.0.0.1. Got: ") + got;
    QCOMPARE(log_, QStringList({line, line}));
  }

  void untrustedChainIsRefused() {
    auto server = serve(selfSigned_);
    PinnedURLSession session(pins({pki_->opensslKeyDigest(selfSigned_)}));
    const Outcome outcome = fetch(session, server->baseUrl().resolved(QUrl(QStringLiteral("/api/version"))));
    QVERIFY(outcome.error != QNetworkReply::NoError);
    QCOMPARE(server->requests().size(), 0);
    QCOMPARE(log_.size(), 1);
    QVERIFY2(log_.first().startsWith(QStringLiteral("[PinnedURLSession] TLS trust evaluation failed for 127.0.0.1: ")),
             qPrintable(log_.first()));
    QVERIFY(log_.first().size() > 70);  // names the error
  }

  // Fails closed: a leaf key that cannot be read ends the request.
  void unreadableKeyIsRefused() {
    auto server = serve(p256_);
    UpdatePins p = pins({pki_->opensslKeyDigest(p256_)});
    p.readKey = [](const QSslCertificate&) { return std::optional<ExportedPublicKey>(); };
    PinnedURLSession session(std::move(p));
    const Outcome outcome = fetch(session, server->baseUrl().resolved(QUrl(QStringLiteral("/api/version"))));
    QCOMPARE(outcome.error, QNetworkReply::OperationCanceledError);
    QCOMPARE(server->requests().size(), 0);
    QCOMPARE(log_, QStringList{QStringLiteral("[PinnedURLSession] WARNING: Could not export public key for 127.0.0.1")});
  }

  // Another host name (even for the same server) is not pinned.
  void otherHostsGetTheDefaultHandling() {
    auto server = serve(rsa_);
    PinnedURLSession session(pins({pki_->opensslKeyDigest(p256_)}));
    QUrl url = server->baseUrl().resolved(QUrl(QStringLiteral("/api/version")));
    url.setHost(QStringLiteral("localhost"));
    const Outcome outcome = fetch(session, url);
    QCOMPARE(outcome.error, QNetworkReply::NoError);
    QVERIFY(log_.isEmpty());
  }
};

QTEST_GUILESS_MAIN(PinnedUrlSessionTest)
#include "tst_pinned_url_session.moc"
