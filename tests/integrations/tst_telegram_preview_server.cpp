// The LAN preview server with a loopback client: the page at the token
// path with its exact head, 404 elsewhere, a request line that comes in
// pieces, one too long, nothing for a client that says nothing and a close
// when it has not ended its line in time, one listener, a taken port; and
// the choice of the LAN address.
#include "integrations/telegram_preview_server.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QThread>

using namespace korvantis;

namespace {

// Sends `request` (nothing when empty) and reads until the server closes.
QByteArray exchange(quint16 port, const QByteArray& request, bool closeAtOnce = false) {
  QTcpSocket socket;
  socket.connectToHost(QHostAddress::LocalHost, port);
  if (!socket.waitForConnected(5000)) return "not connected";
  if (closeAtOnce) {
    socket.disconnectFromHost();
    return QByteArray();
  }
  socket.write(request);
  QByteArray answer;
  QElapsedTimer timer;
  timer.start();
  while (socket.state() == QAbstractSocket::ConnectedState && timer.elapsed() < 5000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    socket.waitForReadyRead(5);
    answer += socket.readAll();
  }
  answer += socket.readAll();
  return answer;
}

QByteArray get(const QString& path) {
  return "GET " + path.toUtf8() + " HTTP/1.1\r\nHost: 192.168.1.5:7778\r\nAccept: */*\r\n\r\n";
}

// The server answers on the event loop; the client above turns it.
QByteArray head200(qsizetype length) {
  return "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
         QByteArray::number(length) + "\r\nConnection: close\r\n\r\n";
}

}  // namespace

class TelegramPreviewServerTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void servesThePageAtItsPathOnly() {
    TelegramPreviewServer server(0);
    QVERIFY(!server.isRunning());
    server.start();
    QVERIFY(server.isRunning());
    const QString path = server.pagePath();
    QVERIFY(QRegularExpression(QStringLiteral("^/[A-Za-z0-9_-]{22}$")).match(path).hasMatch());
    QVERIFY(path != TelegramPreviewServer(0).pagePath());

    // Before any page: the 49-byte placeholder.
    const QByteArray placeholder = TelegramPreviewServer::kPlaceholderPage;
    QCOMPARE(placeholder.size(), qsizetype(49));
    QCOMPARE(exchange(server.port(), get(path)), head200(49) + placeholder);

    // A Cyrillic page: the length counts bytes.
    const QString page = QStringLiteral("<html><body>Привет, мир</body></html>");
    server.setCurrentHTML(page);
    QCOMPARE(server.currentHTML(), page);
    QVERIFY(page.toUtf8().size() > page.size());
    QCOMPARE(exchange(server.port(), get(path + QStringLiteral("?x=1"))),
             head200(page.toUtf8().size()) + page.toUtf8());
    QCOMPARE(exchange(server.port(), "HEAD " + path.toUtf8() + " HTTP/1.1\r\n\r\n"),
             head200(page.toUtf8().size()) + page.toUtf8());

    // Any other path, or no request line at all: 404 with an empty body.
    const QByteArray notFound =
        "HTTP/1.1 404 Not Found\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: "
        "0\r\nConnection: close\r\n\r\n";
    QCOMPARE(exchange(server.port(), get(QStringLiteral("/"))), notFound);
    QCOMPARE(exchange(server.port(), get(path + QStringLiteral("x"))), notFound);
    QCOMPARE(exchange(server.port(), get(QStringLiteral("/favicon.ico"))), notFound);
    QCOMPARE(exchange(server.port(), "garbage\r\n"), notFound);
  }

  void answersOnceAfterOneRead() {
    TelegramPreviewServer server(0);
    server.start();
    server.setCurrentHTML(QStringLiteral("<p>x</p>"));
    // A request longer than one read is answered after its first read.
    const QByteArray longRequest = get(server.pagePath()) + QByteArray(20000, 'b');
    QCOMPARE(exchange(server.port(), longRequest), head200(8) + "<p>x</p>");
    // A client that connects and closes gets nothing, and the server goes on.
    QCOMPARE(exchange(server.port(), QByteArray(), true), QByteArray());
    QCOMPARE(exchange(server.port(), get(server.pagePath())), head200(8) + "<p>x</p>");
  }

  // The request line is gathered over as many reads as it takes, up to
  // the limit; a line that does not end within it is refused.
  void readsTheRequestLineInPieces_data() {
    QTest::addColumn<QByteArray>("request");  // "{path}" stands for the page path
    QTest::addColumn<int>("pieceSize");       // bytes per write
    QTest::addColumn<bool>("served");
    const QByteArray request = "GET {path}?a=1 HTTP/1.1\r\nHost: x\r\n\r\n";
    QTest::newRow("three bytes a read") << request << 3 << true;
    QTest::newRow("a byte a read") << request << 1 << true;
    QTest::newRow("another path") << QByteArray("GET /other HTTP/1.1\r\n\r\n") << 4 << false;
    // "GET " + path + "?" + query + " HTTP/1.1\r\n" is 8192 bytes at most.
    const qsizetype room = TelegramPreviewServer::kMaxRequestBytes - 4 - 23 - 1 - 11;
    const auto line = [](qsizetype query) {
      return "GET {path}?" + QByteArray(query, 'q') + " HTTP/1.1\r\n\r\n";
    };
    QTest::newRow("a line at the limit") << line(room) << 1000 << true;
    QTest::newRow("a line past the limit") << line(room + 1) << 1000 << false;
  }
  void readsTheRequestLineInPieces() {
    QFETCH(QByteArray, request);
    QFETCH(int, pieceSize);
    QFETCH(bool, served);
    TelegramPreviewServer server(0);
    server.start();
    server.setCurrentHTML(QStringLiteral("<p>x</p>"));
    request.replace("{path}", server.pagePath().toLatin1());
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, server.port());
    QVERIFY(socket.waitForConnected(5000));
    for (qsizetype at = 0; at < request.size() && socket.state() == QAbstractSocket::ConnectedState;
         at += pieceSize) {
      socket.write(request.mid(at, pieceSize));
      socket.flush();
      // Lets the server take this piece before the next one is sent.
      QTest::qWait(10);
    }
    // The server closes once it has answered.
    QTRY_COMPARE_WITH_TIMEOUT(socket.state(), QAbstractSocket::UnconnectedState, 10000);
    const QByteArray answer = socket.readAll();
    QCOMPARE(answer, served ? head200(8) + "<p>x</p>"
                            : QByteArray("HTTP/1.1 404 Not Found\r\nContent-Type: text/html; "
                                         "charset=utf-8\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"));
  }

  // A connection that has not ended its request line five seconds after
  // it was accepted is closed, with no answer; the server goes on.
  void closesAConnectionThatDoesNotFinishItsLine_data() {
    QTest::addColumn<QByteArray>("sent");
    QTest::newRow("nothing") << QByteArray();
    QTest::newRow("part of a line") << QByteArray("GET /abc HT");
  }
  void closesAConnectionThatDoesNotFinishItsLine() {
    QFETCH(QByteArray, sent);
    ManualClock clock;
    TelegramPreviewServer server(0, clock);
    server.start();
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, server.port());
    QVERIFY(socket.waitForConnected(5000));
    // The server has taken the connection once its deadline is set.
    QTRY_COMPARE(clock.pendingCount(), 1);
    if (!sent.isEmpty()) {
      socket.write(sent);
      socket.flush();
    }
    QTest::qWait(50);
    clock.advance(TelegramPreviewServer::kRequestTimeoutMs - 1);
    QTest::qWait(50);
    QCOMPARE(socket.state(), QAbstractSocket::ConnectedState);
    QCOMPARE(socket.bytesAvailable(), qint64(0));
    clock.advance(1);
    QTRY_COMPARE(socket.state(), QAbstractSocket::UnconnectedState);
    QCOMPARE(socket.readAll(), QByteArray());
    QCOMPARE(exchange(server.port(), get(server.pagePath())),
             head200(49) + TelegramPreviewServer::kPlaceholderPage);
  }

  void startsOneListenerAndRetriesATakenPort() {
    QTcpServer taken;
    QVERIFY(taken.listen(QHostAddress::AnyIPv4, 0));
    TelegramPreviewServer server(taken.serverPort());
    server.start();
    QVERIFY(!server.isRunning());
    const quint16 port = taken.serverPort();
    taken.close();
    server.start();
    QVERIFY(server.isRunning());
    QCOMPARE(server.port(), port);
    server.start();  // a second start changes nothing
    QVERIFY(server.isRunning());
    QCOMPARE(exchange(port, get(server.pagePath())).left(15), QByteArray("HTTP/1.1 200 OK"));
  }

  void localAddress_data() {
    using Interface = TelegramPreviewServer::Interface;
    QTest::addColumn<QList<Interface>>("interfaces");
    QTest::addColumn<std::optional<QString>>("address");
    const auto make = [](const QString& name, bool up, bool running, bool loopback,
                         QList<QHostAddress> addresses) {
      return Interface{name, up, running, loopback, std::move(addresses)};
    };
    const QHostAddress v6(QStringLiteral("fe80::1"));
    QTest::newRow("first up interface wins")
        << QList<Interface>{make("lo", true, true, true, {QHostAddress("127.0.0.1")}),
                            make("wlan0", true, true, false, {v6, QHostAddress("192.168.1.5")}),
                            make("eth0", true, true, false, {QHostAddress("10.0.0.2")})}
        << std::optional<QString>("192.168.1.5");
    QTest::newRow("IPv6 only is skipped")
        << QList<Interface>{make("eth0", true, true, false, {v6}),
                            make("eth1", true, true, false, {QHostAddress("10.1.2.3")})}
        << std::optional<QString>("10.1.2.3");
    QTest::newRow("down or not running is skipped")
        << QList<Interface>{make("eth0", false, false, false, {QHostAddress("10.0.0.1")}),
                            make("eth1", true, false, false, {QHostAddress("10.0.0.2")})}
        << std::optional<QString>();
    QTest::newRow("loopback only") << QList<Interface>{make("lo", true, true, true, {QHostAddress("127.0.0.1")})}
                                   << std::optional<QString>();
  }
  void localAddress() {
    QFETCH(QList<TelegramPreviewServer::Interface>, interfaces);
    QFETCH(std::optional<QString>, address);
    QCOMPARE(TelegramPreviewServer::localIPAddress(interfaces), address);
  }
};

QTEST_GUILESS_MAIN(TelegramPreviewServerTest)
#include "tst_telegram_preview_server.moc"
