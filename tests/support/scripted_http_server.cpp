/*
 * Turns bytes arriving on loopback sockets into recorded requests and writes back scripted
 * answers. onNewConnection() gives each socket a buffer in buffers_, onReadyRead() cuts complete
 * requests out of it, answer() picks the response, and respond() writes the head before
 * sendChunk() works through the body. A held request leaves this path at answer() and rejoins it
 * at respond() when answerHeld() is called. The work is driven by signals and timers, so the event
 * loop must run for requests to be served.
 */
#include "scripted_http_server.h"

#include <QSslServer>
#include <QTcpSocket>
#include <QTimer>

namespace korvantis::test {

ScriptedResponse ScriptedResponse::json(int status, const QByteArray& body) {
  return text(status, body, "application/json");
}

ScriptedResponse ScriptedResponse::text(int status, const QByteArray& body,
                                        const QByteArray& contentType) {
  ScriptedResponse r;
  r.status = status;
  r.headers = {{"Content-Type", contentType}};
  r.chunks = {{body, 0}};
  return r;
}

ScriptedResponse ScriptedResponse::eventStream(const QList<QByteArray>& chunks, int delayMs) {
  ScriptedResponse r;
  r.headers = {{"Content-Type", "text/event-stream"}, {"Cache-Control", "no-cache"}};
  // The delay precedes each chunk, the first too: three chunks at 50 ms go out about 50, 100 and
  // 150 ms after the head.
  for (const QByteArray& c : chunks) r.chunks.append({c, delayMs});
  r.contentLength = false;
  return r;
}

ScriptedResponse ScriptedResponse::hang() {
  ScriptedResponse r;
  r.kind = Kind::Hang;
  return r;
}

ScriptedResponse ScriptedResponse::reset() {
  ScriptedResponse r;
  r.kind = Kind::Reset;
  return r;
}

ScriptedResponse ScriptedResponse::hold() {
  ScriptedResponse r;
  r.kind = Kind::Hold;
  return r;
}

QString RecordedRequest::path() const {
  const int q = target.indexOf('?');
  return QString::fromUtf8(q < 0 ? target : target.left(q));
}

ScriptedHttpServer::ScriptedHttpServer(QObject* parent)
    : QObject(parent), server_(std::make_unique<QTcpServer>()) {
  fallback_ = ScriptedResponse::text(404, QByteArray());
  connect(server_.get(), &QTcpServer::newConnection, this, &ScriptedHttpServer::onNewConnection);
  // Port 0 lets the system choose a free port, which baseUrl() and port() read back afterwards.
  server_->listen(QHostAddress::LocalHost, 0);
}

ScriptedHttpServer::ScriptedHttpServer(const QSslConfiguration& tls, QObject* parent)
    : QObject(parent), tls_(true) {
  auto server = std::make_unique<QSslServer>();
  server->setSslConfiguration(tls);
  server_ = std::move(server);
  fallback_ = ScriptedResponse::text(404, QByteArray());
  // A connection is pending once its handshake is done.
  connect(server_.get(), &QTcpServer::pendingConnectionAvailable, this, &ScriptedHttpServer::onNewConnection);
  server_->listen(QHostAddress::LocalHost, 0);
}

ScriptedHttpServer::~ScriptedHttpServer() {
  server_->close();
  // abort() on a connected socket emits disconnected at once, and that handler removes it from
  // buffers_; keys() returns a separate list, so the loop is not disturbed.
  for (QTcpSocket* s : buffers_.keys()) s->abort();
}

QUrl ScriptedHttpServer::baseUrl() const {
  return QUrl(QStringLiteral("%1://127.0.0.1:%2")
                  .arg(tls_ ? QStringLiteral("https") : QStringLiteral("http"))
                  .arg(server_->serverPort()));
}

quint16 ScriptedHttpServer::port() const { return server_->serverPort(); }

void ScriptedHttpServer::route(const QByteArray& method, const QString& path,
                               QList<ScriptedResponse> responses) {
  for (Route& r : routes_) {
    if (r.method == method && r.path == path) {
      r.responses = std::move(responses);
      r.served = 0;
      return;
    }
  }
  routes_.append({method, path, std::move(responses), 0});
}

void ScriptedHttpServer::setFallback(ScriptedResponse response) { fallback_ = std::move(response); }

int ScriptedHttpServer::requestCount(const QString& path) const {
  int n = 0;
  for (const auto& r : requests_) n += r.path() == path ? 1 : 0;
  return n;
}

void ScriptedHttpServer::clear() {
  requests_.clear();
  for (Route& r : routes_) r.served = 0;
}

QUrl ScriptedHttpServer::closedPortUrl() {
  QTcpServer probe;
  probe.listen(QHostAddress::LocalHost, 0);
  // Read before close(), because serverPort() returns 0 once the server no longer listens.
  const quint16 port = probe.serverPort();
  probe.close();
  return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port));
}

void ScriptedHttpServer::onNewConnection() {
  while (QTcpSocket* socket = server_->nextPendingConnection()) {
    buffers_.insert(socket, QByteArray());
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
      buffers_.remove(socket);
      // Deletion is put off because the socket is still emitting this signal.
      socket->deleteLater();
    });
  }
}

void ScriptedHttpServer::onReadyRead(QTcpSocket* socket) {
  if (!buffers_.contains(socket)) return;
  buffers_[socket] += socket->readAll();
  for (;;) {
    // Looked up anew for each request: answering one may close the socket,
    // which drops its buffer.
    const auto found = buffers_.find(socket);
    if (found == buffers_.end()) return;
    QByteArray& buffer = found.value();
    const int headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0) return;
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    RecordedRequest request;
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    request.method = first.value(0);
    request.target = first.value(1);
    for (int i = 1; i < lines.size(); ++i) {
      const QByteArray line = lines[i].trimmed();
      const int colon = line.indexOf(':');
      if (colon > 0) request.headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
    }
    const int length = request.headers.value("content-length").toInt();
    // Waits for the next readyRead until the whole body is here: with headerEnd 40 and length 10,
    // 54 bytes are needed. Without a Content-Length the length is 0.
    if (buffer.size() < headerEnd + 4 + length) return;
    request.body = buffer.mid(headerEnd + 4, length);
    // Cut out before answering, so that the bytes of a following request move to the front for the
    // next round, and because the buffer may be gone after answer().
    buffer.remove(0, headerEnd + 4 + length);
    requests_.append(request);
    Q_EMIT requestReceived();
    answer(socket, request);
  }
}

void ScriptedHttpServer::answer(QTcpSocket* socket, const RecordedRequest& request) {
  ScriptedResponse response = fallback_;
  for (Route& r : routes_) {
    if ((r.method.isEmpty() || r.method == request.method) && r.path == request.path() &&
        !r.responses.isEmpty()) {
      // The count runs on while the index stops at the last response: with two responses, requests
      // 1, 2 and 3 get indexes 0, 1 and 1.
      response = r.responses.value(std::min<int>(r.served, r.responses.size() - 1));
      ++r.served;
      break;
    }
  }
  if (response.kind == ScriptedResponse::Kind::Hang) return;
  if (response.kind == ScriptedResponse::Kind::Hold) {
    held_.append(QPointer<QTcpSocket>(socket));
    return;
  }
  respond(socket, response);
}

int ScriptedHttpServer::heldCount() {
  // A closed socket is either deleted, which clears its QPointer, or still waiting for deletion,
  // so both the pointer and the state are tested.
  held_.removeIf([](const QPointer<QTcpSocket>& s) {
    return !s || s->state() != QAbstractSocket::ConnectedState;
  });
  return int(held_.size());
}

bool ScriptedHttpServer::answerHeld(const ScriptedResponse& response) {
  if (heldCount() == 0) return false;
  respond(held_.takeFirst(), response);
  return true;
}

void ScriptedHttpServer::respond(QTcpSocket* socket, const ScriptedResponse& response) {
  if (response.kind == ScriptedResponse::Kind::Reset) {
    socket->abort();
    return;
  }
  QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + " Scripted\r\n";
  bool framed = false;  // a chunked body: its chunks say where it ends
  for (const auto& h : response.headers) {
    head += h.first + ": " + h.second + "\r\n";
    framed = framed || h.first.compare("Transfer-Encoding", Qt::CaseInsensitive) == 0;
  }
  if (!framed && response.contentLength) {
    qsizetype total = 0;
    // The length covers all chunks, as the head goes out before the first: "ab" and "cde" give 5.
    for (const auto& c : response.chunks) total += c.bytes.size();
    head += "Content-Length: " + QByteArray::number(total) + "\r\n";
  } else if (!framed) {
    head += "Connection: close\r\n";
  }
  head += "\r\n";
  socket->write(head);
  sendChunk(QPointer<QTcpSocket>(socket), response, 0);
}

void ScriptedHttpServer::sendChunk(QPointer<QTcpSocket> socket, ScriptedResponse response,
                                   int index) {
  if (!socket) return;
  if (index >= response.chunks.size()) {
    // abort() throws away unsent bytes, so flush() first hands what it can to the system;
    // disconnectFromHost() waits for pending data by itself.
    socket->flush();
    if (response.abortAtEnd)
      socket->abort();
    else if (!response.contentLength)
      socket->disconnectFromHost();
    return;
  }
  // Holds copies of its arguments, since a delayed send outlives this call; the QPointer turns
  // null if the socket is deleted meanwhile.
  const auto send = [this, socket, response, index] {
    if (!socket) return;
    socket->write(response.chunks.at(index).bytes);
    socket->flush();
    sendChunk(socket, response, index + 1);
  };
  // at(): a shared list read through [] would be copied whole for each chunk.
  const int delay = response.chunks.at(index).delayMs;
  // With this object as the timer's context, a chunk still waiting is dropped when the server is
  // destroyed.
  if (delay <= 0)
    send();
  else
    QTimer::singleShot(delay, this, send);
}

}  // namespace korvantis::test
