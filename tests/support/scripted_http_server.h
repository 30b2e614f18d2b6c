#pragma once
// An HTTP/1.1 server on 127.0.0.1 for tests: each route answers with scripted
// responses (status, headers, body sent in chosen chunks with chosen delays,
// a hang, a reset) and every request is recorded. Nothing leaves loopback.
#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QSslConfiguration>
#include <QString>
#include <QTcpServer>
#include <QUrl>
#include <memory>

class QTcpSocket;

namespace korvantis::test {

struct ScriptedResponse {
  enum class Kind { Normal, Hang, Reset, Hold };
  Kind kind = Kind::Normal;
  int status = 200;
  QList<QPair<QByteArray, QByteArray>> headers;
  struct Chunk {
    QByteArray bytes;
    int delayMs = 0;  // wait before sending this chunk
  };
  QList<Chunk> chunks;
  // true: "Content-Length" is sent and the connection stays open for the
  // next request; false: the body ends when the connection closes. A
  // response with a "Transfer-Encoding" header gets neither header (its
  // chunks, written by the test, frame the body); false still closes the
  // connection after the last chunk.
  bool contentLength = true;
  // After the last chunk the connection is reset instead of closed.
  bool abortAtEnd = false;

  static ScriptedResponse json(int status, const QByteArray& body);
  static ScriptedResponse text(int status, const QByteArray& body,
                               const QByteArray& contentType = "text/plain");
  // "text/event-stream", sent as the given chunks (close-delimited).
  static ScriptedResponse eventStream(const QList<QByteArray>& chunks, int delayMs = 0);
  static ScriptedResponse hang();   // reads the request, never answers
  static ScriptedResponse reset();  // reads the request, then aborts the connection
  // Reads the request and keeps it open until answerHeld() gives its answer
  // (a long poll that the test ends when it chooses).
  static ScriptedResponse hold();
};

struct RecordedRequest {
  QByteArray method;
  QByteArray target;  // path with query, as sent
  QMap<QByteArray, QByteArray> headers;  // names in lower case
  QByteArray body;
  QString path() const;
  QByteArray header(const QByteArray& name) const { return headers.value(name.toLower()); }
};

class ScriptedHttpServer : public QObject {
  Q_OBJECT
 public:
  explicit ScriptedHttpServer(QObject* parent = nullptr);
  // An HTTPS server with the given certificate, key and chain.
  explicit ScriptedHttpServer(const QSslConfiguration& tls, QObject* parent = nullptr);
  ~ScriptedHttpServer() override;

  // "http://127.0.0.1:<port>" ("https://…" with TLS)
  QUrl baseUrl() const;
  quint16 port() const;

  // Requests whose path (without query) equals `path` take the responses in
  // order; the last one repeats. Method "" matches any.
  void route(const QByteArray& method, const QString& path, QList<ScriptedResponse> responses);
  void route(const QString& path, ScriptedResponse response) {
    route(QByteArray(), path, {std::move(response)});
  }
  // For paths with no route (default: 404 with an empty body).
  void setFallback(ScriptedResponse response);

  // Held requests whose connection is still open.
  int heldCount();
  // Answers the oldest held request that is still open; false when none is.
  bool answerHeld(const ScriptedResponse& response);

  const QList<RecordedRequest>& requests() const { return requests_; }
  int requestCount(const QString& path) const;
  void clear();

  // A loopback URL on which nothing listens (connections are refused).
  static QUrl closedPortUrl();

 Q_SIGNALS:
  void requestReceived();

 private:
  struct Route {
    QByteArray method;
    QString path;
    QList<ScriptedResponse> responses;
    int served = 0;
  };
  struct Connection;
  void onNewConnection();
  void onReadyRead(QTcpSocket* socket);
  void answer(QTcpSocket* socket, const RecordedRequest& request);
  void respond(QTcpSocket* socket, const ScriptedResponse& response);
  void sendChunk(QPointer<QTcpSocket> socket, ScriptedResponse response, int index);

  std::unique_ptr<QTcpServer> server_;
  bool tls_ = false;
  QList<Route> routes_;
  ScriptedResponse fallback_;
  QList<RecordedRequest> requests_;
  QMap<QTcpSocket*, QByteArray> buffers_;
  QList<QPointer<QTcpSocket>> held_;
};

}  // namespace korvantis::test
