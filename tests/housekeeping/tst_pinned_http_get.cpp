// The download's own HTTPS client against loopback servers with
// certificates made at test time: the pinned host's key is checked before a
// single byte of the request is written (a server that records every byte
// sees none), responses framed every way a server may frame them are read
// whole, responses that break the protocol or the connection fail, and
// redirects and the transfer timeout behave as the network access manager's
// defaults do.
#include "base/log.h"
#include "housekeeping/pinned_http_get.h"
#include "support/scripted_http_server.h"
#include "support/test_certificates.h"

#include <QEventLoop>
#include <QTcpServer>
#include <QSslSocket>
#include <QTest>
#include <QTimer>
#include <memory>

using namespace korvantis;
using namespace korvantis::test;

namespace {

// Records every byte of the request each connection sends and, once a
// request head is in, answers it with raw bytes and closes. Counts the
// connections that have ended, however they ended (a refused handshake
// included).
class RawTlsServer : public QTcpServer {
 public:
  // Port 0 lets the system pick a free port, which url() reads back, so the servers of several
  // tests cannot collide. The response is written as given, which is how broken framing reaches
  // the client.
  RawTlsServer(const QSslConfiguration& tls, QByteArray response) : tls_(tls), response_(std::move(response)) {
    listen(QHostAddress::LocalHost, 0);
  }
  QUrl url(const QString& host = QStringLiteral("127.0.0.1")) const {
    return QUrl(QStringLiteral("https://%1:%2/package").arg(host).arg(serverPort()));
  }

  QByteArray received;
  int ended = 0;

 protected:
  // Replaces the base class's handling, so no connection queues for nextPendingConnection. Each
  // socket is a child of the server and goes with it if it has not ended before.
  void incomingConnection(qintptr descriptor) override {
    auto* socket = new QSslSocket(this);
    socket->setSslConfiguration(tls_);
    // A broken connection can report both errorOccurred and disconnected. The flag lives on the
    // heap because each connect copies the closure; both copies see the same bool, and ended rises
    // once per socket.
    auto done = std::make_shared<bool>(false);
    const auto end = [this, socket, done] {
      if (*done) return;
      *done = true;
      ++ended;
      socket->deleteLater();
    };
    connect(socket, &QSslSocket::readyRead, this, [this, socket] {
      received += socket->readAll();
      // A head may come in pieces, so the search covers everything received so far. Bytes are
      // recorded before this test, so later ones still count. answered_ belongs to the server, not
      // to the connection: one response is sent per server.
      if (answered_ || !received.contains("\r\n\r\n")) return;
      answered_ = true;
      socket->write(response_);
      // Closes only after the pending response bytes are written. The close is itself part of the
      // answer for rows such as "until the connection closes" and the ones cut short.
      socket->disconnectFromHost();
    });
    connect(socket, &QSslSocket::disconnected, this, end);
    connect(socket, &QSslSocket::errorOccurred, this, end);
    // The handlers are connected first, so a handshake the client refuses is still counted in
    // ended. Encryption can start only on a socket that already has its descriptor.
    socket->setSocketDescriptor(descriptor);
    socket->startServerEncryption();
  }

 private:
  QSslConfiguration tls_;
  QByteArray response_;
  bool answered_ = false;
};

// The defaults describe a fetch that did not finish: finishedSignals stays 0 when the time limit
// ends it. A length of -1 also stands for a response that declares none, such as a chunked one.
struct Result {
  std::optional<QString> error;
  bool protocolError = false;
  int status = 0;
  qint64 length = -1;
  QByteArray body;
  int finishedSignals = 0;
};

// Runs one GET to its end, reading the body in small parts.
Result fetch(PinnedHttpGet& client, const QUrl& url) {
  Result result;
  // Reads until nothing is left, at most 1000 bytes at a time, so a body of 60000 bytes takes at
  // least 60 reads. The handlers refer to locals of this call and stay connected, so a client goes
  // through fetch once.
  QObject::connect(&client, &PinnedHttpGet::readyRead, &client, [&] {
    char part[1000];
    for (qint64 n; (n = client.read(part, sizeof part)) > 0;) result.body.append(part, n);
  });
  // An event loop of its own: no polling pauses between the steps.
  QEventLoop loop;
  QObject::connect(&client, &PinnedHttpGet::finished, &client, [&] {
    ++result.finishedSignals;
    loop.quit();
  });
  QTimer::singleShot(20000, &loop, &QEventLoop::quit);
  client.get(url);
  loop.exec();
  if (result.finishedSignals == 0) return result;
  // A second signal would come from the event loop too.
  QCoreApplication::processEvents();
  result.error = client.errorString();
  result.protocolError = client.isProtocolError();
  result.status = client.status();
  result.length = client.contentLength();
  return result;
}

}  // namespace

class PinnedHttpGetTest : public QObject {
  Q_OBJECT
 private:
  std::unique_ptr<TestCertificates> pki_;
  // leaf_ holds the key the pins accept. otherLeaf_ has a trusted chain but another key, so it
  // gets as far as the pin check, while selfSigned_ already fails on trust.
  TestCertificates::Leaf leaf_, otherLeaf_, selfSigned_;
  QString digest_;
  QStringList log_;

  // The test authority is added so that its certificates pass the chain check; without it even the
  // matching key would be refused for lack of trust.
  UpdatePins pins() const {
    UpdatePins p;
    p.host = QStringLiteral("127.0.0.1");
    p.keyDigests = {digest_};
    p.extraCaCertificates = {pki_->authority()};
    return p;
  }

 private Q_SLOTS:
  void initTestCase() {
    pki_ = std::make_unique<TestCertificates>();
    QVERIFY2(pki_->isValid(), qPrintable(pki_->error()));
    leaf_ = pki_->makeLeaf(QStringLiteral("leaf"), TestCertificates::ecKey(QStringLiteral("P-256")));
    otherLeaf_ = pki_->makeLeaf(QStringLiteral("other"), TestCertificates::ecKey(QStringLiteral("P-256")));
    selfSigned_ = pki_->makeLeaf(QStringLiteral("self"), TestCertificates::ecKey(QStringLiteral("P-256")), false);
    // A failure in initTestCase stops the run: Qt Test then calls no test function, so the tests
    // can use the leaves and digest_ without checking them again.
    QVERIFY(leaf_.isValid() && otherLeaf_.isValid() && selfSigned_.isValid());
    digest_ = pki_->opensslKeyDigest(leaf_);
  }
  // Runs before each data row, so the log lines a test counts belong to that row alone. cleanup()
  // then takes the sink away, as it holds a pointer to this object.
  void init() {
    log_.clear();
    setLogSink([this](const QString& line) { log_ << line; });
  }
  void cleanup() { setLogSink({}); }

  // The pinned host gets no byte of the request unless its chain is trusted
  // and its key matches; another host name is not pinned.
  void requestOnlyAfterThePinCheck_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("sent");
    QTest::addColumn<QString>("logStart");
    QTest::newRow("matching key") << "match" << true << "";
    QTest::newRow("other key") << "other key" << false << "[PinnedURLSession] BLOCKED: Certificate pin mismatch for 127.0.0.1. Got: ";
    QTest::newRow("unreadable key") << "unreadable" << false
                                    << "[PinnedURLSession] WARNING: Could not export public key for 127.0.0.1";
    QTest::newRow("untrusted chain") << "untrusted" << false
                                     << "[PinnedURLSession] TLS trust evaluation failed for 127.0.0.1: ";
    QTest::newRow("other host name, not pinned") << "other host" << true << "";
  }
  void requestOnlyAfterThePinCheck() {
    QFETCH(QString, kind);
    QFETCH(bool, sent);
    QFETCH(QString, logStart);
    // The unpinned host is served the key that a pin would refuse, so success proves that no pin
    // was applied; leaf_ would pass either way. The unreadable case gets the matching key, so only
    // the failing readKey can be the cause.
    const TestCertificates::Leaf& served =
        kind == QLatin1String("other key") || kind == QLatin1String("other host") ? otherLeaf_
        : kind == QLatin1String("untrusted")                                       ? selfSigned_
                                                                                   : leaf_;
    RawTlsServer server(pki_->serverConfiguration(served), "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
    UpdatePins p = pins();
    if (kind == QLatin1String("unreadable"))
      p.readKey = [](const QSslCertificate&) { return std::optional<ExportedPublicKey>(); };
    PinnedHttpGet client(p);
    const Result result =
        fetch(client, server.url(kind == QLatin1String("other host") ? QStringLiteral("localhost") : QStringLiteral("127.0.0.1")));
    QCOMPARE(result.finishedSignals, 1);
    if (sent) {
      QCOMPARE(result.error, std::nullopt);
      QCOMPARE(result.body, QByteArray("ok"));
      QVERIFY(server.received.startsWith("GET /package HTTP/1.1\r\nHost: "));
      QVERIFY(log_.isEmpty());
      return;
    }
    QVERIFY(result.error);
    QCOMPARE(result.status, 0);
    // Everything the client ever sends has arrived once the server sees the
    // connection closed.
    QTRY_COMPARE(server.ended, 1);
    QCOMPARE(server.received, QByteArray());
    QCOMPARE(log_.size(), 1);
    QVERIFY2(log_.first().startsWith(logStart), qPrintable(log_.first()));
    if (kind != QLatin1String("untrusted")) QCOMPARE(*result.error, QStringLiteral("Operation canceled"));
  }

  // Responses as servers frame them, and ones that break the protocol.
  void responses_data() {
    QTest::addColumn<QByteArray>("response");
    QTest::addColumn<int>("status");
    QTest::addColumn<qint64>("length");
    QTest::addColumn<QByteArray>("body");
    // An empty string expects success, and any text but "protocol" must match exactly. For
    // "protocol" any error text will do and the row's status and length are not compared; the body
    // still is, as bytes delivered before the failure count.
    QTest::addColumn<QString>("error");  // "protocol": a protocol error
    QTest::newRow("length") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello") << 200 << 5LL
                            << QByteArray("hello") << "";
    QTest::newRow("bytes past the length are not body")
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhelloEXTRA") << 200 << 5LL << QByteArray("hello")
        << "";
    QTest::newRow("interim response first")
        << QByteArray("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\ncontent-length:2\r\n\r\nhi") << 200 << 2LL
        << QByteArray("hi") << "";
    // With neither a length nor chunks, the close is the regular end of the body. With either, a
    // close before the announced end is an error, as "length cut short" and "no last chunk" show.
    QTest::newRow("until the connection closes") << QByteArray("HTTP/1.0 200 OK\r\n\r\nabc") << 200 << -1LL
                                                 << QByteArray("abc") << "";
    // Chunk sizes are hexadecimal and the part after the semicolon is skipped: 3 bytes, then A for
    // 10, give the 13 bytes of the body. The gzip coding is not undone; the body arrives as sent.
    QTest::newRow("chunked") << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\n\r\n"
                                           "3\r\nabc\r\nA;name=value\r\n0123456789\r\n0\r\n\r\n")
                             << 200 << -1LL << QByteArray("abc0123456789") << "";
    {
      // More chunk framing than a head may hold.
      QByteArray wire = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
      // Each chunk takes 6 bytes on the wire for 1 byte of body, so 300000 bytes are framing, more
      // than the 200 KiB header line refused below. A limit of that size summed over the whole
      // response would fail here. The cycling letters reveal a lost or swapped chunk.
      for (int i = 0; i < 60000; ++i) wire += "1\r\n" + QByteArray(1, char('a' + i % 26)) + "\r\n";
      QByteArray body;
      for (int i = 0; i < 60000; ++i) body += char('a' + i % 26);
      QTest::newRow("many small chunks") << wire + "0\r\n\r\n" << 200 << -1LL << body << "";
    }
    QTest::newRow("no content") << QByteArray("HTTP/1.1 204 No Content\r\n\r\n") << 204 << -1LL << QByteArray()
                                << "";
    QTest::newRow("an error status with its body") << QByteArray("HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\n\r\nnope")
                                                   << 404 << 4LL << QByteArray("nope") << "";
    // The declared length stays 9 though only 5 bytes came, and those 5 have been handed out: a
    // caller must look at the error before using the body.
    QTest::newRow("length cut short") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nhello") << 200
                                      << 9LL << QByteArray("hello") << "Connection closed";
    QTest::newRow("chunk cut short") << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhel")
                                     << 200 << -1LL << QByteArray("hel") << "Connection closed";
    QTest::newRow("no last chunk") << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n")
                                   << 200 << -1LL << QByteArray("abc") << "Connection closed";
    // A close in the middle of a framing line ends it at once: no more of
    // the line can come.
    QTest::newRow("size line cut short")
        << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0") << 200 << -1LL
        << QByteArray("abc") << "Connection closed";
    QTest::newRow("line after a chunk cut short")
        << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r") << 200 << -1LL
        << QByteArray("abc") << "Connection closed";
    QTest::newRow("trailer cut short")
        << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\nX-Sum: 1")
        << 200 << -1LL << QByteArray("abc") << "Connection closed";
    QTest::newRow("trailer's end cut short")
        << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\nX-Sum: 1\r\n\r")
        << 200 << -1LL << QByteArray("abc") << "Connection closed";
    // Status 200 is expected though the head is incomplete, so the status line counts as soon as
    // it has been read.
    QTest::newRow("head cut short") << QByteArray("HTTP/1.1 200 OK\r\nContent-") << 200 << -1LL << QByteArray()
                                    << "Connection closed";
    QTest::newRow("no answer") << QByteArray() << 0 << -1LL << QByteArray() << "Connection closed";
    QTest::newRow("not HTTP") << QByteArray("SSH-2.0-x\r\n\r\n") << 0 << -1LL << QByteArray() << "protocol";
    QTest::newRow("bad status") << QByteArray("HTTP/1.1 2x0 OK\r\n\r\n") << 0 << -1LL << QByteArray() << "protocol";
    QTest::newRow("bad chunk size")
        << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nabc\r\n0\r\n\r\n") << 200 << -1LL
        << QByteArray() << "protocol";
    QTest::newRow("chunk longer than its size")
        << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabcd\r\n0\r\n\r\n") << 200 << -1LL
        << QByteArray("abc") << "protocol";
    QTest::newRow("two lengths") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\nabc")
                                 << 200 << -1LL << QByteArray() << "protocol";
    QTest::newRow("negative length") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: -2\r\n\r\nabc") << 200 << -1LL
                                     << QByteArray() << "protocol";
    QTest::newRow("header without a colon") << QByteArray("HTTP/1.1 200 OK\r\nbroken\r\n\r\nabc") << 200 << -1LL
                                            << QByteArray() << "protocol";
    QTest::newRow("endless header line") << "HTTP/1.1 200 OK\r\nX: " + QByteArray(200 * 1024, 'x') + "\r\n\r\n"
                                         << 200 << -1LL << QByteArray() << "protocol";
    QTest::newRow("switching protocols") << QByteArray("HTTP/1.1 101 Switching Protocols\r\n\r\n") << 101 << -1LL
                                         << QByteArray() << "protocol";
  }
  void responses() {
    QFETCH(QByteArray, response);
    QFETCH(int, status);
    QFETCH(qint64, length);
    QFETCH(QByteArray, body);
    QFETCH(QString, error);
    RawTlsServer server(pki_->serverConfiguration(leaf_), response);
    PinnedHttpGet client(pins());
    const Result result = fetch(client, server.url());
    QCOMPARE(result.finishedSignals, 1);
    QCOMPARE(result.body, body);
    if (error != QLatin1String("protocol")) {
      QCOMPARE(result.status, status);
      QCOMPARE(result.length, length);
    }
    QCOMPARE(result.protocolError, error == QLatin1String("protocol"));
    if (error.isEmpty()) QCOMPARE(result.error, std::nullopt);
    else if (error != QLatin1String("protocol")) QCOMPARE(result.error, std::optional<QString>(error));
    else QVERIFY(result.error);
  }

  // Redirects: followed on https (relative or absolute), at most 50 times;
  // never to plain http, where the redirect is the answer.
  void redirects_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("requests");
    QTest::newRow("relative") << "relative" << 200 << 2;
    QTest::newRow("to another host name") << "other host" << 200 << 2;
    // The first request plus 50 followed redirects makes 51. The last answer is then returned as
    // it is, with status 302 and no error.
    QTest::newRow("a loop") << "loop" << 302 << 51;
    QTest::newRow("to plain http") << "http" << 301 << 1;
  }
  void redirects() {
    QFETCH(QString, kind);
    QFETCH(int, status);
    QFETCH(int, requests);
    ScriptedHttpServer server(pki_->serverConfiguration(leaf_));
    const auto redirect = [](int code, const QByteArray& location) {
      ScriptedResponse r = ScriptedResponse::text(code, "moved");
      r.headers.append(qMakePair(QByteArray("Location"), location));
      return r;
    };
    QUrl elsewhere = server.baseUrl().resolved(QUrl(QStringLiteral("/final")));
    if (kind == QLatin1String("other host")) elsewhere.setHost(QStringLiteral("localhost"));
    if (kind == QLatin1String("http")) elsewhere.setScheme(QStringLiteral("http"));
    // Relative to /start, "final?x=1" leads to /final?x=1, which the last check of the test
    // compares with the query included. The four kinds use the codes 307, 302, 301 and 308 in
    // turn, so each is covered once.
    server.route(QStringLiteral("/start"), kind == QLatin1String("relative") ? redirect(307, "final?x=1")
                                           : kind == QLatin1String("loop")   ? redirect(302, "/start")
                                           : kind == QLatin1String("http")   ? redirect(301, elsewhere.toEncoded())
                                                                             : redirect(308, elsewhere.toEncoded()));
    server.route(QStringLiteral("/final"), ScriptedResponse::text(200, "done"));
    PinnedHttpGet client(pins());
    const Result result = fetch(client, server.baseUrl().resolved(QUrl(QStringLiteral("/start"))));
    // Even the loop and the plain http target end without an error, so a caller has to look at the
    // status to tell a redirect from the final answer.
    QCOMPARE(result.error, std::nullopt);
    QCOMPARE(result.status, status);
    QCOMPARE(server.requests().size(), requests);
    if (status == 200) {
      QCOMPARE(result.body, QByteArray("done"));
      QCOMPARE(client.url().path(), QStringLiteral("/final"));
    }
    if (kind == QLatin1String("relative")) QCOMPARE(server.requests().last().target, QByteArray("/final?x=1"));
  }

  // No progress for the transfer timeout, or a stop by the caller: it ends
  // once, cancelled.
  void endsWhenStoppedOrStalled_data() {
    QTest::addColumn<bool>("stall");
    QTest::newRow("stalled") << true;
    QTest::newRow("stopped mid-body") << false;
  }
  void endsWhenStoppedOrStalled() {
    QFETCH(bool, stall);
    ScriptedHttpServer server(pki_->serverConfiguration(leaf_));
    ScriptedResponse slow = ScriptedResponse::text(200, "");
    slow.chunks = {{"first", 0}, {"late", 60000}};
    server.route(QStringLiteral("/p"), stall ? ScriptedResponse::hang() : slow);
    PinnedHttpGet client(pins());
    // The stopped row gets a long timeout so that the abort ends it and not the timeout; the
    // stalled row gets a short one, as nothing else would end it before fetch gives up.
    client.setTransferTimeout(stall ? 300 : 60000);
    // Connected before fetch adds its own handler, and Qt calls handlers in the order they were
    // connected, so abort() runs before fetch reads a byte of the body. finished must still come
    // exactly once.
    if (!stall)
      QObject::connect(&client, &PinnedHttpGet::readyRead, &client, [&client] { client.abort(); });
    const Result result = fetch(client, server.baseUrl().resolved(QUrl(QStringLiteral("/p"))));
    QCOMPARE(result.finishedSignals, 1);
    QCOMPARE(result.error, std::optional<QString>(QStringLiteral("Operation canceled")));
    QCOMPARE(server.requestCount(QStringLiteral("/p")), 1);
  }
};

QTEST_GUILESS_MAIN(PinnedHttpGetTest)
#include "tst_pinned_http_get.moc"
