#include "pinned_http_get.h"

#include <QSslConfiguration>
#include <QSslSocket>
#include <QTimer>

namespace korvantis {

namespace {

bool isRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 305 || status == 307 || status == 308;
}

// A non-negative decimal or hexadecimal number, all of `text`.
std::optional<qint64> parseCount(const QByteArray& text, int base) {
  if (text.isEmpty() || text.size() > 15) return std::nullopt;
  bool ok = false;
  const qint64 value = text.toLongLong(&ok, base);
  if (!ok || value < 0 || text.startsWith('+') || text.startsWith('-')) return std::nullopt;
  return value;
}

}  // namespace

PinnedHttpGet::PinnedHttpGet(UpdatePins pins, QObject* parent) : QObject(parent), pins_(std::move(pins)) {
  timeout_ = new QTimer(this);
  timeout_->setSingleShot(true);
  connect(timeout_, &QTimer::timeout, this, [this] {
    // Armed once; each step forward only notes the time.
    const qint64 idle = sinceProgress_.elapsed();
    if (idle < timeoutMs_)
      timeout_->start(int(timeoutMs_ - idle));
    else
      fail(QStringLiteral("Operation canceled"));
  });
}

PinnedHttpGet::~PinnedHttpGet() = default;

void PinnedHttpGet::get(const QUrl& url) {
  if (state_ != State::Idle) return;
  redirects_ = 0;
  connectTo(url);
}

void PinnedHttpGet::abort() { fail(QStringLiteral("Operation canceled")); }

void PinnedHttpGet::connectTo(const QUrl& url) {
  url_ = url;
  status_ = 0;
  headerBytes_ = 0;
  location_.clear();
  contentLength_ = -1;
  chunked_ = false;
  lengthInvalid_ = false;
  peerClosed_ = false;
  if (url.scheme() != QLatin1String("https") || url.host().isEmpty()) {
    fail(QStringLiteral("Protocol \"%1\" is unknown").arg(url.scheme()));
    return;
  }
  socket_ = new QSslSocket(this);
  QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
  if (!pins_.extraCaCertificates.isEmpty()) tls.addCaCertificates(pins_.extraCaCertificates);
  tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
  tls.setAllowedNextProtocols({QByteArray(QSslConfiguration::NextProtocolHttp1_1)});
  socket_->setSslConfiguration(tls);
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
  state_ = State::Connecting;
  touch();
  socket_->connectToHostEncrypted(url.host(), quint16(url.port(443)));
}

void PinnedHttpGet::dropSocket() {
  if (!socket_) return;
  QSslSocket* socket = socket_;
  socket_ = nullptr;
  socket->disconnect(this);
  // It may be in the middle of one of its own signals.
  socket->abort();
  socket->deleteLater();
}

void PinnedHttpGet::touch() {
  sinceProgress_.start();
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
  QByteArray target = url_.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment);
  if (target.isEmpty()) target = "/";
  const QByteArray host = url_.adjusted(QUrl::RemoveUserInfo).authority(QUrl::FullyEncoded).toLatin1();
  socket_->write("GET " + target + " HTTP/1.1\r\nHost: " + host +
                 "\r\nUser-Agent: Mozilla/5.0\r\nAccept-Encoding: identity\r\nConnection: close\r\n\r\n");
  state_ = State::StatusLine;
}

void PinnedHttpGet::onReadyRead() {
  touch();
  if (state_ == State::StatusLine || state_ == State::Headers) {
    if (!readHead()) return;
  }
  if (state_ != State::Body || deliveryQueued_) return;
  // The socket announces every few kilobytes it decrypts; the reader hears
  // once all it took from the connection this time is there.
  deliveryQueued_ = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        deliveryQueued_ = false;
        if (state_ == State::Body) Q_EMIT readyRead();
      },
      Qt::QueuedConnection);
}

void PinnedHttpGet::onClosed() {
  peerClosed_ = true;
  // What is left is read first; the read that empties it ends the body.
  if (state_ == State::Body && socket_->bytesAvailable() > 0) {
    Q_EMIT readyRead();
    return;
  }
  endAfterClose();
}

void PinnedHttpGet::endAfterClose() {
  if (state_ == State::Body && framing_ == Framing::UntilClose)
    succeed();
  else
    fail(QStringLiteral("Connection closed"));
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

std::optional<QByteArray> PinnedHttpGet::takeLine() {
  if (!socket_->canReadLine()) {
    // No line end within what may wait for it: no sensible response.
    if (socket_->bytesAvailable() > kMaxLineBytes ||
        (readBufferBytes_ > 0 && socket_->bytesAvailable() >= readBufferBytes_))
      failProtocol();
    return std::nullopt;
  }
  QByteArray line = socket_->readLine(kMaxLineBytes + 2);
  if (!line.endsWith('\n')) {
    failProtocol();
    return std::nullopt;
  }
  line.chop(line.endsWith("\r\n") ? 2 : 1);
  return line;
}

bool PinnedHttpGet::countHeaderLine(const QByteArray& line) {
  headerBytes_ += line.size() + 2;
  if (headerBytes_ <= kMaxHeaderBytes) return true;
  failProtocol();
  return false;
}

bool PinnedHttpGet::readHead() {
  while (state_ == State::StatusLine || state_ == State::Headers) {
    const std::optional<QByteArray> line = takeLine();
    if (!line || !countHeaderLine(*line)) return false;
    if (state_ == State::StatusLine) {
      // "HTTP/1.x NNN reason"
      if (line->isEmpty()) continue;
      const std::optional<qint64> code = parseCount(line->mid(9, 3), 10);
      if (!line->startsWith("HTTP/1.") || line->size() < 12 || line->at(8) != ' ' || !code || *code < 100 ||
          (line->size() > 12 && line->at(12) != ' ')) {
        failProtocol();
        return false;
      }
      status_ = int(*code);
      state_ = State::Headers;
      continue;
    }
    if (!line->isEmpty()) {
      const qsizetype colon = line->indexOf(':');
      if (colon <= 0) {
        failProtocol();
        return false;
      }
      const QByteArray name = line->left(colon).trimmed().toLower();
      const QByteArray value = line->mid(colon + 1).trimmed();
      if (name == "content-length") {
        const std::optional<qint64> length = parseCount(value, 10);
        if (!length || (contentLength_ >= 0 && contentLength_ != *length)) lengthInvalid_ = true;
        else contentLength_ = *length;
      } else if (name == "transfer-encoding") {
        chunked_ = value.toLower().split(',').last().trimmed() == "chunked";
      } else if (name == "location") {
        location_ = value;
      }
      continue;
    }
    // The end of a head.
    if (status_ < 200) {
      // An interim response (a switch of protocols is not asked for).
      if (status_ == 101) {
        failProtocol();
        return false;
      }
      status_ = 0;
      location_.clear();
      contentLength_ = -1;
      chunked_ = false;
      lengthInvalid_ = false;
      state_ = State::StatusLine;
      continue;
    }
    if (isRedirect(status_) && !location_.isEmpty()) {
      const QUrl target = url_.resolved(QUrl::fromEncoded(location_));
      // Never to a less safe address, and not for ever: else the redirect
      // is the answer.
      if (target.isValid() && target.scheme() == QLatin1String("https") && !target.host().isEmpty() &&
          redirects_ < kMaxRedirects) {
        ++redirects_;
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
  if (chunked_) {
    framing_ = Framing::Chunked;
    chunkStep_ = ChunkStep::Size;
    contentLength_ = -1;
  } else if (lengthInvalid_) {
    failProtocol();
    return;
  } else if (status_ == 204 || status_ == 304) {
    framing_ = Framing::Length;
    remaining_ = 0;
  } else if (contentLength_ >= 0) {
    framing_ = Framing::Length;
    remaining_ = contentLength_;
  } else {
    framing_ = Framing::UntilClose;
  }
  state_ = State::Body;
  Q_EMIT responseStarted();
  if (state_ == State::Body && framing_ == Framing::Length && remaining_ == 0) succeed();
}

bool PinnedHttpGet::readChunkFraming() {
  while (state_ == State::Body && chunkStep_ != ChunkStep::Data) {
    const std::optional<QByteArray> line = takeLine();
    if (!line) return false;
    switch (chunkStep_) {
      case ChunkStep::Size: {
        // "<hex size>[;extensions]"
        const qsizetype end = line->indexOf(';');
        const std::optional<qint64> size = parseCount(line->left(end < 0 ? line->size() : end).trimmed(), 16);
        if (!size) {
          failProtocol();
          return false;
        }
        remaining_ = *size;
        chunkStep_ = *size == 0 ? ChunkStep::Trailer : ChunkStep::Data;
        if (chunkStep_ == ChunkStep::Trailer) headerBytes_ = 0;
        break;
      }
      case ChunkStep::DataEnd:
        if (!line->isEmpty()) {
          failProtocol();
          return false;
        }
        chunkStep_ = ChunkStep::Size;
        break;
      case ChunkStep::Trailer:
        if (line->isEmpty()) {
          succeed();
          return false;
        }
        if (!countHeaderLine(*line)) return false;
        break;
      case ChunkStep::Data:
        break;
    }
  }
  return state_ == State::Body;
}

qint64 PinnedHttpGet::read(char* data, qint64 maxSize) {
  qint64 total = 0;
  while (state_ == State::Body && total < maxSize) {
    if (framing_ == Framing::Chunked && chunkStep_ != ChunkStep::Data && !readChunkFraming()) break;
    qint64 wanted = maxSize - total;
    if (framing_ != Framing::UntilClose) wanted = std::min(wanted, remaining_);
    const qint64 size = socket_->read(data + total, wanted);
    if (size <= 0) break;
    total += size;
    if (framing_ == Framing::UntilClose) continue;
    remaining_ -= size;
    if (remaining_ > 0) continue;
    if (framing_ == Framing::Length) succeed();
    else chunkStep_ = ChunkStep::DataEnd;
  }
  if (state_ == State::Body && peerClosed_ && socket_->bytesAvailable() == 0) endAfterClose();
  return total;
}

void PinnedHttpGet::succeed() { finish(std::nullopt); }

void PinnedHttpGet::fail(const QString& text) { finish(text); }

void PinnedHttpGet::failProtocol() {
  if (state_ == State::Finished) return;
  protocolError_ = true;
  finish(QStringLiteral("Invalid response"));
}

void PinnedHttpGet::finish(std::optional<QString> error) {
  if (state_ == State::Finished) return;
  state_ = State::Finished;
  error_ = std::move(error);
  timeout_->stop();
  dropSocket();
  QMetaObject::invokeMethod(this, [this] { Q_EMIT finished(); }, Qt::QueuedConnection);
}

}  // namespace korvantis
