#pragma once
// One HTTP/1.1 GET over TLS, run entirely on the thread the object lives
// in, with the checks of the pinned session: Qt's chain check with no SSL
// error ignored and, for the pinned host, the leaf key checked when the
// connection is encrypted, before any byte of the request is written.
//
// It exists for large downloads: the body is read straight out of the TLS
// socket's buffer into the caller's memory, with no hand-over between
// threads, and what waits in that buffer is bounded. Redirects are followed
// as the network access manager does by default (never from https to plain
// http; at most kMaxRedirects); a response body may come with a length,
// chunked, or until the connection closes. Transport failures end it in the
// words the network access manager uses for them ("Connection closed",
// "Operation canceled", the socket's own for the rest); a response that
// breaks the protocol ends it as a protocol error.
#include "housekeeping/http_response_reader.h"
#include "housekeeping/pinned_url_session.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QUrl>
#include <optional>

class QSslSocket;
class QTimer;

namespace korvantis {

class PinnedHttpGet : public QObject {
  Q_OBJECT
 public:
  static constexpr int kMaxRedirects = 50;

  explicit PinnedHttpGet(UpdatePins pins, QObject* parent = nullptr);
  ~PinnedHttpGet() override;

  // Both before get(): the most decrypted data that may wait unread (0: no
  // bound), and the time without any progress after which it gives up.
  void setReadBufferSize(qint64 bytes) { readBufferBytes_ = bytes; }
  void setTransferTimeout(int ms) { timeoutMs_ = ms; }

  // Starts the request; the URL must be https.
  void get(const QUrl& url);
  // Stops it; it finishes with "Operation canceled" unless it had finished.
  void abort();

  // The final response's status (0 until its head is in) and announced body
  // length (-1: none announced).
  int status() const { return reader_.status(); }
  qint64 contentLength() const { return reader_.contentLength(); }
  // Where the final response came from (after redirects).
  const QUrl& url() const { return url_; }

  // Reads up to `maxSize` bytes of the body that have arrived; 0 when none
  // wait (or after the end).
  qint64 read(char* data, qint64 maxSize);

  bool isFinished() const { return state_ == State::Finished; }
  // Why it failed; none while it runs or when the whole body has been read.
  const std::optional<QString>& errorString() const { return error_; }
  // Whether it failed on a response it could not make sense of (rather than
  // on the connection).
  bool isProtocolError() const { return protocolError_; }

 Q_SIGNALS:
  // The final response's status and headers are in.
  void responseStarted();
  // Body bytes wait to be read (once for all the socket decrypted in one go).
  void readyRead();
  // Emitted once, from the event loop (never from inside a call into it).
  void finished();

 private:
  enum class State { Idle, Connecting, Head, Body, Finished };

  void connectTo(const QUrl& url);
  void dropSocket();
  void onEncrypted();
  void onReadyRead();
  void onClosed();
  void onSocketError();
  // Parses the response head as far as it has arrived; false once it
  // finished or moved on to another connection.
  bool readHead();
  void startBody();
  // Ends it when the reader has decided how the response ended.
  void settle();
  void succeed();
  void fail(const QString& text);
  void failProtocol();
  void finish(std::optional<QString> error);
  void touch();

  UpdatePins pins_;
  qint64 readBufferBytes_ = 0;
  int timeoutMs_ = 0;

  QSslSocket* socket_ = nullptr;
  QTimer* timeout_ = nullptr;
  State state_ = State::Idle;
  QUrl url_;
  int redirects_ = 0;
  bool deliveryQueued_ = false;
  QElapsedTimer sinceProgress_;

  HttpResponseReader reader_;
  std::optional<QString> error_;
  bool protocolError_ = false;
};

}  // namespace korvantis
