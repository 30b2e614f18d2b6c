/*
 * Fetches one https address over its own TLS socket, following redirects, and hands the body to
 * the caller as it arrives. get() leads through connectTo(), onEncrypted(), which checks the pins
 * and sends the request, and onReadyRead(), which feeds the socket to reader_. A redirect drops
 * the socket and starts again at connectTo(). The caller hears responseStarted, pulls bytes with
 * read() on readyRead, and gets finished once. Success and failure both end in finish(), and
 * state_ decides which late events are ignored.
 */
#include "pinned_http_get.h"

#include <QSslConfiguration>
#include <QSslSocket>
#include <QTimer>

namespace korvantis {

namespace {

// 300 and 304 are not in the list, so they reach the caller as ordinary answers.
bool isRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 305 || status == 307 || status == 308;
}

}  // namespace

PinnedHttpGet::PinnedHttpGet(UpdatePins pins, QObject* parent) : QObject(parent), pins_(std::move(pins)) {
  timeout_ = new QTimer(this);
  timeout_->setSingleShot(true);
  connect(timeout_, &QTimer::timeout, this, [this] {
    // Armed once; each step forward only notes the time.
    const qint64 idle = sinceProgress_.elapsed();
    // With a limit of 30000 ms and the last progress at 20000, the timer fires at 30000, finds
    // 10000 idle and waits 20000 more.
    if (idle < timeoutMs_)
      timeout_->start(int(timeoutMs_ - idle));
    else
      fail(QStringLiteral("Operation canceled"));
  });
}

PinnedHttpGet::~PinnedHttpGet() = default;

void PinnedHttpGet::get(const QUrl& url) {
  // Only the first call counts; a finished request does not return to Idle.
  if (state_ != State::Idle) return;
  redirects_ = 0;
  connectTo(url);
}

// Has no effect once finished. Before get(), it finishes the request, and a later get() does
// nothing.
void PinnedHttpGet::abort() { fail(QStringLiteral("Operation canceled")); }

void PinnedHttpGet::connectTo(const QUrl& url) {
  url_ = url;
  // Each hop parses a new response. The reader must know the socket's buffer limit to recognise a
  // line that can never fit.
  reader_.reset(readBufferBytes_);
  if (url.scheme() != QLatin1String("https") || url.host().isEmpty()) {
    fail(QStringLiteral("Protocol \"%1\" is unknown").arg(url.scheme()));
    return;
  }
  socket_ = new QSslSocket(this);
  QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
  // These are added to the default authorities, not put in their place.
  if (!pins_.extraCaCertificates.isEmpty()) tls.addCaCertificates(pins_.extraCaCertificates);
  tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
  // The reader understands only HTTP/1.1, so no other protocol is offered in the handshake.
  tls.setAllowedNextProtocols({QByteArray(QSslConfiguration::NextProtocolHttp1_1)});
  socket_->setSslConfiguration(tls);
  // Once the buffer is full, the socket takes no more from the connection until the caller reads,
  // which holds a fast server back.
  if (readBufferBytes_ > 0) socket_->setReadBufferSize(readBufferBytes_);
  connect(socket_, &QSslSocket::connected, this, [this] {
    // The request follows the handshake's last message at once, not after
    // the server's acknowledgement of it.
    socket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    touch();
  });
  connect(socket_, &QSslSocket::encryptedBytesWritten, this, &PinnedHttpGet::touch);
  connect(socket_, &QSslSocket::encrypted, this, &PinnedHttpGet::onEncrypted);
  connect(socket_, &QSslSocket::readyRead, this, &PinnedHttpGet::onReadyRead);
  connect(socket_, &QSslSocket::disconnected, this, &PinnedHttpGet::onClosed);
  connect(socket_, &QSslSocket::errorOccurred, this, &PinnedHttpGet::onSocketError);
  // Nothing is ignored: the handshake fails after this.
  connect(socket_, &QSslSocket::sslErrors, this,
          [this](const QList<QSslError>& errors) { reportTrustFailure(pins_, url_.host(), errors); });
  // The state is set before connecting because onEncrypted() acts only in Connecting.
  state_ = State::Connecting;
  touch();
  socket_->connectToHostEncrypted(url.host(), quint16(url.port(443)));
}

void PinnedHttpGet::dropSocket() {
  if (!socket_) return;
  QSslSocket* socket = socket_;
  // The member is cleared and the signals are cut before abort(), so closing the old socket cannot
  // run onClosed() and fail the request or the next hop.
  socket_ = nullptr;
  socket->disconnect(this);
  // It may be in the middle of one of its own signals.
  socket->abort();
  socket->deleteLater();
}

void PinnedHttpGet::touch() {
  sinceProgress_.start();
  // A running timer is left alone, which keeps this cheap enough to call on every bit of progress.
  // A limit of 0 means no timeout.
  if (timeoutMs_ > 0 && state_ != State::Finished && !timeout_->isActive()) timeout_->start(timeoutMs_);
}

void PinnedHttpGet::onEncrypted() {
  if (state_ != State::Connecting) return;
  touch();
  // The pinned host's key is checked before the first byte of the request.
  if (!acceptsEncryptedConnection(pins_, url_.host(), socket_->peerCertificateChain(), socket_->peerCertificate())) {
    fail(QStringLiteral("Operation canceled"));
    return;
  }
  // Leaves path and query: path "/a", query "b=1" and fragment "c" give "/a?b=1".
  QByteArray target = url_.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment);
  if (target.isEmpty()) target = "/";
  // Login data is kept out of the Host header, while a port named in the address stays in it.
  const QByteArray host = url_.adjusted(QUrl::RemoveUserInfo).authority(QUrl::FullyEncoded).toLatin1();
  // Identity is asked for because nothing here decompresses a body, and close because each socket
  // serves a single request.
  socket_->write("GET " + target + " HTTP/1.1\r\nHost: " + host +
                 "\r\nUser-Agent: Mozilla/5.0\r\nAccept-Encoding: identity\r\nConnection: close\r\n\r\n");
  state_ = State::Head;
}

void PinnedHttpGet::onReadyRead() {
  touch();
  // False means the head is incomplete, a redirect has replaced the socket, or the request has
  // ended; in each case there is no body to announce.
  if (state_ == State::Head && !readHead()) return;
  if (state_ != State::Body || deliveryQueued_) return;
  // The socket announces every few kilobytes it decrypts; the reader hears
  // once all it took from the connection this time is there.
  deliveryQueued_ = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        // Cleared before the signal, so data arriving while a listener runs can queue another
        // delivery. The state is checked again because the request may have ended in the meantime.
        deliveryQueued_ = false;
        if (state_ == State::Body) Q_EMIT readyRead();
      },
      Qt::QueuedConnection);
}

void PinnedHttpGet::onClosed() {
  if (state_ != State::Head && state_ != State::Body) {
    fail(QStringLiteral("Connection closed"));
    return;
  }
  // The socket is kept while unread bytes remain in it; settle() ends the request only if the
  // reader has reached an outcome.
  reader_.endInput(*socket_);
  settle();
  // What is left is read first; the read that empties it ends the body.
  if (state_ == State::Body) Q_EMIT readyRead();
}

void PinnedHttpGet::onSocketError() {
  if (!socket_) return;
  switch (socket_->error()) {
    case QAbstractSocket::RemoteHostClosedError:
      // A close after the handshake; the body may still be complete.
      if (state_ != State::Connecting) {
        onClosed();
        return;
      }
      fail(QStringLiteral("Connection closed"));
      return;
    case QAbstractSocket::HostNotFoundError:
      fail(QStringLiteral("Host %1 not found").arg(url_.host()));
      return;
    case QAbstractSocket::SslHandshakeFailedError:
      fail(QStringLiteral("SSL handshake failed: %1").arg(socket_->errorString()));
      return;
    default:
      fail(socket_->errorString());
  }
}

bool PinnedHttpGet::readHead() {
  while (state_ == State::Head) {
    if (!reader_.readHead(*socket_)) {
      settle();
      return false;
    }
    if (isRedirect(reader_.status()) && !reader_.location().isEmpty()) {
      // A relative Location is resolved against the current address: "c" seen from "/a/b" becomes
      // "/a/c".
      const QUrl target = url_.resolved(QUrl::fromEncoded(reader_.location()));
      // Never to a less safe address, and not for ever: else the redirect
      // is the answer.
      if (target.isValid() && target.scheme() == QLatin1String("https") && !target.host().isEmpty() &&
          redirects_ < kMaxRedirects) {
        ++redirects_;
        // The old socket must go first, since connectTo() overwrites socket_ and resets the
        // reader. The new host passes through the pin check in onEncrypted() again.
        dropSocket();
        connectTo(target);
        return false;
      }
    }
    startBody();
  }
  return state_ == State::Body;
}

void PinnedHttpGet::startBody() {
  reader_.startBody();
  // Checked before the signal, so the caller never sees a response start whose length contradicts
  // itself.
  if (reader_.outcome() == HttpResponseReader::Outcome::Invalid) {
    failProtocol();
    return;
  }
  state_ = State::Body;
  Q_EMIT responseStarted();
  // A listener may have read everything or aborted during the signal. Settling only now lets an
  // empty body still report its start before its end.
  if (state_ == State::Body) settle();
}

qint64 PinnedHttpGet::read(char* data, qint64 maxSize) {
  if (state_ != State::Body) return 0;
  const qint64 size = reader_.read(*socket_, data, maxSize);
  // May finish the request and drop the socket, but the bytes are already in the caller's memory,
  // so their count is still returned.
  settle();
  return size;
}

void PinnedHttpGet::settle() {
  switch (reader_.outcome()) {
    case HttpResponseReader::Outcome::Running:
      return;
    case HttpResponseReader::Outcome::Complete:
      succeed();
      return;
    case HttpResponseReader::Outcome::Truncated:
      fail(QStringLiteral("Connection closed"));
      return;
    case HttpResponseReader::Outcome::Invalid:
      failProtocol();
      return;
  }
}

void PinnedHttpGet::succeed() { finish(std::nullopt); }

void PinnedHttpGet::fail(const QString& text) { finish(text); }

void PinnedHttpGet::failProtocol() {
  // Keeps protocolError_ from being set on a request that has already ended another way.
  if (state_ == State::Finished) return;
  protocolError_ = true;
  finish(QStringLiteral("Invalid response"));
}

void PinnedHttpGet::finish(std::optional<QString> error) {
  // The first result wins, and finished is emitted once.
  if (state_ == State::Finished) return;
  state_ = State::Finished;
  error_ = std::move(error);
  timeout_->stop();
  dropSocket();
  // Queued, so finished arrives after the current call has returned, for example after read() has
  // delivered the last bytes or get() has refused an address.
  QMetaObject::invokeMethod(this, [this] { Q_EMIT finished(); }, Qt::QueuedConnection);
}

}  // namespace korvantis
