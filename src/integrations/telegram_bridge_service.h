#pragma once
// The bridge to one Telegram chat through the Bot API. It long-polls for
// updates, keeps the position it reached in "tg_offset.txt" of the data
// folder so that a restart replays nothing, serves private messages of the
// configured chat only, answers "/start" and "/status" itself, awaits the
// installed handler for every other text (one message at a time, in arrival
// order) and sends the handler's reply back as text pieces, a document or a
// photo. Lives on the main thread; every wait is a coroutine suspension.
//
// The Bot API base URL is the setting of ProviderHost::telegram. The bot
// token is part of every request path, so no log line or error text carries
// a URL: lines name the kind of failure and the HTTP status, and every line
// goes through one redaction of the tokens this bridge has seen.
//
// A token that the Bot API refuses is published as `tokenRejected`, so that
// the settings can show it; the loop keeps asking, once per retry pause.
#include "base/cancel_token.h"
#include "base/clock.h"
#include "integrations/telegram_reply.h"
#include "integrations/telegram_updates.h"

#include <QByteArray>
#include <QCoroTask>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <optional>

class QNetworkAccessManager;

namespace korvantis {

class TelegramBridgeService : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool tokenRejected READ tokenRejected NOTIFY tokenRejectedChanged)
 public:
  // Answers one message text; runs on the main thread and may suspend.
  using MessageHandler = std::function<QCoro::Task<TelegramReply>(QString text)>;

  static constexpr int kLongPollSeconds = 30;
  static constexpr int kRequestTimeoutMs = 60000;
  static constexpr qint64 kRetryPauseMs = 5000;
  // A text message holds at most this many characters and UTF-16 units.
  static constexpr int kPieceGraphemes = 4000;
  static constexpr int kPieceUnits = 4096;

  // Made with no credentials and not running; the offset is read from the
  // offset file. Requests go through `network` (the shared session when
  // null); waits and time-outs run on `clock`.
  explicit TelegramBridgeService(Clock& clock = Clock::system(),
                                 QNetworkAccessManager* network = nullptr,
                                 QObject* parent = nullptr);
  ~TelegramBridgeService() override;

  // The trimmed signed decimal in "tg_offset.txt" of the data folder; 0 when
  // the file is missing, unreadable or holds anything else.
  static qint64 loadOffset();
  // Writes the offset to the file atomically; a failure is ignored.
  void saveOffset() const;

  const QString& token() const { return token_; }
  const QString& allowedChatID() const { return allowedChatID_; }
  bool isRunning() const { return isRunning_; }
  qint64 offset() const { return offset_; }
  // The Bot API refused the running loop's token: its getUpdates answer was
  // an error object with status 401, 403 or 404. Cleared by the next answer
  // that carries updates (also none), and by start and stop.
  bool tokenRejected() const { return tokenRejected_; }

  // Installs the credentials and the handler and starts a new polling loop
  // on the next turn of the event loop; a running loop is stopped first.
  void start(const QString& token, const QString& chatID, MessageHandler handler);
  // Stops polling; credentials, handler and offset stay.
  void stop();

  // Sends one reply to the configured chat. Requests made with a cancelled
  // token fail at once.
  QCoro::Task<> sendReply(TelegramReply reply, CancelToken cancel = CancelToken());
  // Sends a text as messages of at most kPieceGraphemes characters and
  // kPieceUnits UTF-16 units, in order, each after the previous one ended.
  QCoro::Task<> sendText(QString text, CancelToken cancel = CancelToken());
  // One text message; a refusal or failure is logged, not reported.
  QCoro::Task<> sendMessage(QString text, CancelToken cancel = CancelToken());
  // Uploads one file as multipart form data; nothing is logged or reported.
  QCoro::Task<> sendFile(QString method, QString fieldName, QString filePath,
                         std::optional<QString> caption, CancelToken cancel = CancelToken());

  // The address of a Bot API method for this token: the base URL's path,
  // "/bot", the token and "/" with the method. None when the token is empty
  // or holds a character other than letters, digits and "-._~:", which
  // would change what the address means.
  static std::optional<QUrl> methodUrl(const QString& token, const QString& method);
  // The text cut into the pieces that sendText sends (none for an empty text).
  static QStringList textPieces(const QString& text);
  // The multipart body of an upload; the caption part is present whenever
  // a caption is (also an empty one).
  static QByteArray multipartBody(const QByteArray& boundary, const QString& chatID,
                                  const QString& fieldName, const QString& fileName,
                                  const QByteArray& fileBytes, const std::optional<QString>& caption);
  // The fixed answers to "/start" and "/status".
  static QString startAnswer();
  static QString statusAnswer();

 Q_SIGNALS:
  void tokenRejectedChanged();

 private:
  void setTokenRejected(bool rejected);
  QCoro::Task<> pollLoop(CancelToken cancel);
  // One update of a batch; false when the loop must end (the bridge is gone).
  QCoro::Task<bool> handleUpdate(TelegramUpdate update, CancelToken cancel);
  QCoro::Task<> pauseAfterFailure(CancelToken cancel);
  // Every diagnostic line goes through here: tokens are masked.
  void log(const QString& line) const;

  Clock& clock_;
  QPointer<QNetworkAccessManager> network_;
  QString token_;
  QString allowedChatID_;
  bool isRunning_ = false;
  bool tokenRejected_ = false;
  qint64 offset_ = 0;
  // The running loop's cancellation; a new loop gets a new token.
  std::optional<CancelToken> pollingTask_;
  MessageHandler onMessage_;
  // Every token installed so far, for the redaction of log lines.
  QStringList knownTokens_;
};

}  // namespace korvantis
