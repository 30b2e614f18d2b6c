#include "telegram_preview_server.h"

#include "model/crypto_library.h"

#include <QNetworkInterface>
#include <QTcpSocket>
#include <memory>
#include <openssl/rand.h>

namespace korvantis {

namespace {

QString randomPagePath() {
  unsigned char bytes[16];
  initCryptoLibrary();
  if (RAND_bytes(bytes, sizeof bytes) != 1) {
    // Without a random token the page would be open to anyone who guesses
    // it; such a server serves nothing (every path is refused).
    return QString();
  }
  return QLatin1Char('/') +
         QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(bytes), sizeof bytes)
                                 .toBase64(QByteArray::Base64UrlEncoding |
                                           QByteArray::OmitTrailingEquals));
}

}  // namespace

TelegramPreviewServer::TelegramPreviewServer(quint16 port, Clock& clock, QObject* parent)
    : QObject(parent), port_(port), clock_(clock), pagePath_(randomPagePath()) {
  connect(&server_, &QTcpServer::newConnection, this, &TelegramPreviewServer::onNewConnection);
}

TelegramPreviewServer::~TelegramPreviewServer() = default;

TelegramPreviewServer& TelegramPreviewServer::shared() {
  // Never released: the listener lives until the process ends.
  static TelegramPreviewServer* instance = new TelegramPreviewServer();
  return *instance;
}

void TelegramPreviewServer::start() {
  if (server_.isListening()) return;
  server_.listen(QHostAddress::AnyIPv4, port_);
}

quint16 TelegramPreviewServer::port() const {
  return server_.isListening() ? server_.serverPort() : port_;
}

QString TelegramPreviewServer::currentHTML() const {
  QMutexLocker lock(&mutex_);
  return currentHTML_;
}

void TelegramPreviewServer::setCurrentHTML(const QString& html) {
  const QByteArray bytes = html.toUtf8();
  QMutexLocker lock(&mutex_);
  currentHTML_ = html;
  body_ = bytes;
}

TelegramPreviewServer::Response TelegramPreviewServer::answer(const QByteArray& path) const {
  Response response;
  if (pagePath_.isEmpty() || path != pagePath_.toLatin1()) {
    response.head =
        "HTTP/1.1 404 Not Found\r\n"
        "Content-Type: text/html; charset=utf-8\r\n"
        "Content-Length: 0\r\n"
        "Connection: close\r\n"
        "\r\n";
    return response;
  }
  {
    QMutexLocker lock(&mutex_);
    response.body = body_;
  }
  if (response.body.isEmpty()) response.body = kPlaceholderPage;
  response.head = "HTTP/1.1 200 OK\r\n"
                  "Content-Type: text/html; charset=utf-8\r\n"
                  "Content-Length: " +
                  QByteArray::number(response.body.size()) +
                  "\r\n"
                  "Connection: close\r\n"
                  "\r\n";
  return response;
}

QByteArray TelegramPreviewServer::responseFor(const QByteArray& request) const {
  PreviewRequestReader reader;
  reader.feed(request);
  const Response response = answer(reader.path());
  return response.head + response.body;
}

void TelegramPreviewServer::onNewConnection() {
  while (QTcpSocket* socket = server_.nextPendingConnection()) {
    auto pending = std::make_shared<PendingRequest>();
    // A peer that has not finished its request line in time (or sends
    // nothing at all) is dropped without an answer.
    pending->deadline = clock_.schedule(kRequestTimeoutMs, socket, [socket] {
      socket->abort();
      socket->deleteLater();
    });
    connect(socket, &QTcpSocket::readyRead, this,
            [this, socket, pending] { onReadyRead(socket, *pending); });
    // A peer that closes (or fails) before sending anything gets nothing.
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QTcpSocket::errorOccurred, socket, [socket] {
      if (socket->state() != QAbstractSocket::UnconnectedState) socket->abort();
      socket->deleteLater();
    });
  }
}

void TelegramPreviewServer::onReadyRead(QTcpSocket* socket, PendingRequest& pending) {
  PreviewRequestReader::State state = pending.reader.state();
  while (state == PreviewRequestReader::State::reading) {
    const QByteArray bytes = socket->read(kMaxRequestBytes);
    if (bytes.isEmpty()) return;  // the rest of the line is still to come
    state = pending.reader.feed(bytes);
  }
  pending.deadline->cancel();
  // A line too long for the limit cannot name the page: it is refused.
  // Head and body go out as written: the page is shared, not copied.
  const Response response = answer(state == PreviewRequestReader::State::complete
                                       ? pending.reader.path()
                                       : QByteArray());
  // One request per connection: later bytes are not read. (This drops the
  // connection's reader; it is not used below.)
  disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
  socket->write(response.head);
  if (!response.body.isEmpty()) socket->write(response.body);
  // Closes once everything written has gone out.
  socket->disconnectFromHost();
}

std::optional<QString> TelegramPreviewServer::localIPAddress(const QList<Interface>& interfaces) {
  for (const Interface& interface : interfaces) {
    if (!interface.isUp || !interface.isRunning || interface.isLoopback) continue;
    for (const QHostAddress& address : interface.addresses)
      if (address.protocol() == QAbstractSocket::IPv4Protocol) return address.toString();
  }
  return std::nullopt;
}

std::optional<QString> TelegramPreviewServer::localIPAddress() {
  QList<Interface> interfaces;
  for (const QNetworkInterface& system : QNetworkInterface::allInterfaces()) {
    Interface interface;
    interface.name = system.name();
    const QNetworkInterface::InterfaceFlags flags = system.flags();
    interface.isUp = flags.testFlag(QNetworkInterface::IsUp);
    interface.isRunning = flags.testFlag(QNetworkInterface::IsRunning);
    interface.isLoopback = flags.testFlag(QNetworkInterface::IsLoopBack);
    for (const QNetworkAddressEntry& entry : system.addressEntries())
      interface.addresses.append(entry.ip());
    interfaces.append(std::move(interface));
  }
  return localIPAddress(interfaces);
}

}  // namespace korvantis
