#pragma once
// A minimal HTTP/1.1 server that lets a device on the local network (the
// phone that reads the Telegram chat) open the last HTML page an agent
// produced. It listens on TCP port 7778 of every IPv4 interface, reads the
// request line of one request per connection (it may come in pieces; at
// most 8192 bytes), answers it once and closes. A connection whose request
// line has not ended within a few seconds is closed without an answer.
// The page is served only at a path made of a random token of this process
// (the link sent to the chat carries it); every other path gets 404 with an
// empty body. Lives on the main thread; the page may be set from any thread.
#include "base/clock.h"
#include "integrations/telegram_preview_request.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QTcpServer>
#include <optional>

class QTcpSocket;

namespace korvantis {

class TelegramPreviewServer : public QObject {
  Q_OBJECT
 public:
  static constexpr quint16 kDefaultPort = 7778;
  static constexpr qint64 kMaxRequestBytes = PreviewRequestReader::kMaxRequestBytes;
  // How long a connection may take to send its request line.
  static constexpr qint64 kRequestTimeoutMs = 5000;
  // The body served while no page was set (49 bytes).
  static constexpr auto kPlaceholderPage = "<html><body><h1>No preview yet</h1></body></html>";

  // Tests hand a port of their own (0: any free one) and a clock.
  explicit TelegramPreviewServer(quint16 port = kDefaultPort, Clock& clock = Clock::system(),
                                 QObject* parent = nullptr);
  ~TelegramPreviewServer() override;

  // The process's one server on port 7778, made on first use on the main
  // thread and kept until the process ends.
  static TelegramPreviewServer& shared();

  // Starts listening unless the server already listens. A port that cannot
  // be taken leaves it not running (nothing is logged); the next call tries
  // again.
  void start();
  bool isRunning() const { return server_.isListening(); }
  // The port listened on (the one asked for while not running).
  quint16 port() const;
  // "/" followed by this process's random token (22 characters of
  // unpadded base64url from 16 random bytes).
  const QString& pagePath() const { return pagePath_; }

  // The page; the next request served after a write gets the new one whole.
  QString currentHTML() const;
  void setCurrentHTML(const QString& html);

  // One network interface as the lookup sees it.
  struct Interface {
    QString name;
    bool isUp = false;
    bool isRunning = false;
    bool isLoopback = false;
    QList<QHostAddress> addresses;
  };
  // The first IPv4 address of an up, running, non-loopback interface, in
  // the order given, as dotted-decimal text; none when there is none.
  static std::optional<QString> localIPAddress(const QList<Interface>& interfaces);
  // The same over the machine's interfaces.
  static std::optional<QString> localIPAddress();

  // The whole answer to a request whose bytes are `request`.
  QByteArray responseFor(const QByteArray& request) const;

 private:
  struct Response {
    QByteArray head;
    QByteArray body;
  };
  // The answer to a request for `path`.
  Response answer(const QByteArray& path) const;
  struct PendingRequest {
    PreviewRequestReader reader;
    ScheduledCallHandle deadline;
  };
  void onNewConnection();
  void onReadyRead(QTcpSocket* socket, PendingRequest& pending);

  quint16 port_;
  Clock& clock_;
  QTcpServer server_;
  QString pagePath_;
  mutable QMutex mutex_;
  QString currentHTML_;
  QByteArray body_;  // the UTF-8 bytes of the page served
};

}  // namespace korvantis
