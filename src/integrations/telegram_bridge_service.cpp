/*
 * Polls the Telegram Bot API for messages and answers those of one private chat. start() queues a
 * poll loop with a cancel token of its own; each round asks for updates from the stored offset on,
 * and handleUpdate moves the offset, answers /start and /status itself and gives other text to the
 * handler. Replies leave through sendReply as text messages or uploaded files. These coroutines
 * can outlive the service, so they hold a QPointer and check it after a wait before they touch
 * members again.
 */
#include "telegram_bridge_service.h"

#include "base/background_pool.h"

#include "agents/api_http_exchange.h"
#include "agents/provider_hosts.h"
#include "base/files.h"
#include "base/ids.h"
#include "base/log.h"
#include "base/paths.h"
#include "model/app_support.h"
#include "process/service_provider.h"

#include <QCoroFuture>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QStringDecoder>
#include <QSysInfo>
#include <QTextBoundaryFinder>
#include <QUrlQuery>
#include <QtConcurrent>
#include <algorithm>
#include <limits>

namespace korvantis {

namespace {

const QString kOffsetFileName = QStringLiteral("tg_offset.txt");

// A signed decimal: an optional "+" or "-", then digits only, in range.
std::optional<qint64> parseSignedDecimal(const QString& text) {
  qsizetype i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-'))) {
    negative = text[i] == QLatin1Char('-');
    ++i;
  }
  // Empty text and a lone sign are no number.
  if (i == text.size()) return std::nullopt;
  // Accumulated as a negative number, whose range is one larger.
  qint64 value = 0;
  constexpr qint64 lowest = std::numeric_limits<qint64>::min();
  for (; i < text.size(); ++i) {
    const char16_t c = text[i].unicode();
    if (c < u'0' || c > u'9') return std::nullopt;
    const int digit = c - u'0';
    // Checks before multiplying that the next step stays in range. With value -922337203685477580,
    // digit 8 gives the bound -922337203685477580 and passes, ending exactly at the lowest value;
    // digit 9 gives the bound -922337203685477579 and is refused.
    if (value < (lowest + digit) / 10) return std::nullopt;
    value = value * 10 - digit;
  }
  if (!negative) {
    // The lowest value has no positive counterpart, so "9223372036854775808" is refused while the
    // same digits after "-" are accepted.
    if (value == lowest) return std::nullopt;
    value = -value;
  }
  return value;
}

// ASCII letters and digits, the other characters a URL path takes without escaping, and the colon
// that bot tokens contain. Since "/", "?", "#" and "%" are left out, a token cannot change the
// structure of the address in methodUrl.
bool isTokenCharacter(QChar c) {
  const char16_t u = c.unicode();
  return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') ||
         u == u'-' || u == u'.' || u == u'_' || u == u'~' || u == u':';
}

ProviderRequest telegramRequest(QUrl url, QByteArray method) {
  ProviderRequest request;
  request.url = std::move(url);
  request.method = std::move(method);
  request.timeoutMs = TelegramBridgeService::kRequestTimeoutMs;
  return request;
}

// The body as text when it is valid UTF-8, else the empty text.
QString utf8OrEmpty(const QByteArray& bytes) {
  QStringDecoder decoder(QStringDecoder::Utf8);
  // The decoder converts only when its result becomes a QString, so hasError() has to be asked
  // after this line.
  const QString text = decoder(bytes);
  return decoder.hasError() ? QString() : text;
}

// The statuses with which the Bot API answers a token it does not know:
// unknown or revoked (401), refused (403), not a token at all (404).
bool refusesToken(const std::optional<int>& status) {
  // A missing status says nothing about the token and does not count as a refusal.
  return status && (*status == 401 || *status == 403 || *status == 404);
}

QString statusNote(const std::optional<int>& status) {
  return status ? QStringLiteral("HTTP %1").arg(*status) : QStringLiteral("no HTTP status");
}

}  // namespace

// The offset is read from disk once, here; later calls of start() go on from the value in memory.
TelegramBridgeService::TelegramBridgeService(Clock& clock, QNetworkAccessManager* network,
                                             QObject* parent)
    : QObject(parent),
      clock_(clock),
      network_(network ? network : sharedNetworkSession()),
      offset_(loadOffset()) {}

// Cancels the loop's token, which also goes to its requests and pauses; coroutines that resume
// later find their QPointer empty.
TelegramBridgeService::~TelegramBridgeService() {
  if (pollingTask_) pollingTask_->cancel();
}

qint64 TelegramBridgeService::loadOffset() {
  QByteArray bytes;
  // A file that is missing, unreadable or not a number gives offset 0, with which Telegram sends
  // the updates it still holds as unconfirmed.
  if (readStoredFile(appSupportFileURL(kOffsetFileName), &bytes) != StoredFileState::read)
    bytes.clear();
  return parseSignedDecimal(QString::fromUtf8(bytes).trimmed()).value_or(0);
}

void TelegramBridgeService::saveOffset() const {
  writeFileAtomically(appSupportFileURL(kOffsetFileName), QByteArray::number(offset_));
}

void TelegramBridgeService::start(const QString& token, const QString& chatID,
                                  MessageHandler handler) {
  // The old loop must be cancelled by its token: isRunning_ becomes true again below, so that flag
  // alone would let two loops poll side by side.
  if (pollingTask_) pollingTask_->cancel();
  pollingTask_.reset();
  token_ = token;
  allowedChatID_ = chatID;
  onMessage_ = std::move(handler);
  // Earlier tokens stay listed, because a loop that is being replaced may still log an error
  // containing its own. An empty one must stay out: replacing the empty string in log() would
  // insert the mark between all characters.
  if (!token.isEmpty() && !knownTokens_.contains(token)) knownTokens_.append(token);
  isRunning_ = true;
  setTokenRejected(false);
  log(QStringLiteral("[TG Bridge] Starting polling for chatID=") + chatID);
  const CancelToken cancel;
  // The copies share one state, so cancelling pollingTask_ reaches the loop that holds the other
  // copy.
  pollingTask_ = cancel;
  // Queued, so that start() returns before the first request. A stop() in between cancels the
  // token, and the loop then ends at its first check.
  QMetaObject::invokeMethod(this, [this, cancel] { pollLoop(cancel); }, Qt::QueuedConnection);
}

void TelegramBridgeService::stop() {
  if (pollingTask_) pollingTask_->cancel();
  pollingTask_.reset();
  isRunning_ = false;
  // A stopped bridge makes no statement about its token, so an earlier refusal is taken back.
  setTokenRejected(false);
}

void TelegramBridgeService::setTokenRejected(bool rejected) {
  // The signal tells of changes only; the poll loop calls this every round with a mostly unchanged
  // value.
  if (tokenRejected_ == rejected) return;
  tokenRejected_ = rejected;
  Q_EMIT tokenRejectedChanged();
}

void TelegramBridgeService::log(const QString& line) const {
  QString text = line;
  for (const QString& token : knownTokens_) text.replace(token, QStringLiteral("<token>"));
  logLine(text);
}

QCoro::Task<> TelegramBridgeService::pauseAfterFailure(CancelToken cancel) {
  // A cancellation ends the pause early; the loop then ends at its top.
  co_await sleepFor(clock_, kRetryPauseMs, cancel);
}

QCoro::Task<> TelegramBridgeService::pollLoop(CancelToken cancel) {
  QPointer<TelegramBridgeService> self(this);
  log(QStringLiteral("[TG Bridge] pollLoop started, isRunning=") +
      (isRunning_ && !cancel.isCancelled() ? QStringLiteral("true") : QStringLiteral("false")));
  // self comes first, since isRunning_ may be read only while the service exists. The loop's own
  // token tells it apart from a newer loop.
  while (self && isRunning_ && !cancel.isCancelled()) {
    const std::optional<QUrl> address = methodUrl(token_, QStringLiteral("getUpdates"));
    if (!address) {
      log(QStringLiteral("[TG Bridge] Polling error: the bot token cannot form a request address"));
      co_await pauseAfterFailure(cancel);
      continue;
    }
    QUrl url = *address;
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("offset"), QString::number(offset_));
    // Telegram holds the request open until an update arrives or this time is over. An empty list
    // is thus the normal end of a quiet poll, and the next round follows without a pause.
    query.addQueryItem(QStringLiteral("timeout"), QString::number(kLongPollSeconds));
    url.setQuery(query);
    const ApiResult<HttpData> answer =
        co_await httpData(network_, telegramRequest(std::move(url), "GET"), &clock_, cancel);
    if (!self) co_return;
    // An HTTP error status such as 401 can still count as an answer here; it is judged below, by
    // the body's shape and the status.
    if (!answer.ok()) {
      log(QStringLiteral("[TG Bridge] Polling error: ") + answer.error().description);
      co_await pauseAfterFailure(cancel);
      continue;
    }
    const TelegramUpdatesAnswer parsed = parseTelegramUpdates(answer->body);
    if (parsed.kind == TelegramUpdatesAnswer::Kind::notJson) {
      log(QStringLiteral("[TG Bridge] Polling error: the answer is not JSON (") +
          statusNote(answer->status) + QStringLiteral(")"));
      co_await pauseAfterFailure(cancel);
      continue;
    }
    if (parsed.kind == TelegramUpdatesAnswer::Kind::badShape) {
      // An error object (a refused token, a second poller) asks again only
      // after the pause, like any failed cycle.
      log(answer->status == 200 ? QStringLiteral("[TG Bridge] Bad JSON response")
                                : QStringLiteral("[TG Bridge] Bad JSON response (") +
                                      statusNote(answer->status) + QStringLiteral(")"));
      // A replaced or stopped loop no longer speaks for the bridge's token.
      if (refusesToken(answer->status) && !cancel.isCancelled()) setTokenRejected(true);
      co_await pauseAfterFailure(cancel);
      continue;
    }
    // A well-formed list of updates shows that Telegram accepts the token.
    if (!cancel.isCancelled()) setTokenRejected(false);
    const QList<TelegramUpdate>& updates = parsed.updates;
    if (updates.isEmpty()) continue;
    log(QStringLiteral("[TG Bridge] Got %1 updates").arg(updates.size()));
    bool skipped = false;
    for (const TelegramUpdate& update : updates) {
      // A stopped or replaced loop leaves the rest of its batch to the next
      // one: the offset has not moved past those updates.
      if (!self || cancel.isCancelled()) break;
      skipped = skipped || !update.nextOffset;
      // False means that the service is gone, so the loop must leave without touching a member.
      if (!co_await handleUpdate(update, cancel)) co_return;
    }
    if (skipped) {
      // The offset cannot move past such an update, so the next answer may
      // well hold it again: ask after the pause, as after a bad answer.
      log(QStringLiteral("[TG Bridge] Skipped an update without a usable update_id"));
      co_await pauseAfterFailure(cancel);
    }
  }
}

// Handles one update and answers whether the service still exists. The caller waits for it, so
// messages are answered one by one in their order, and no new poll starts meanwhile.
QCoro::Task<bool> TelegramBridgeService::handleUpdate(TelegramUpdate update, CancelToken cancel) {
  QPointer<TelegramBridgeService> self(this);
  if (!update.nextOffset) co_return true;
  // The offset moves and is stored before the message is handled. A handler that is cut short
  // therefore does not get the same message again after a restart; the price is that this message
  // stays unanswered.
  offset_ = *update.nextOffset;
  saveOffset();

  // An update without a message has still moved the offset, or it would come back with each poll.
  if (!update.message) co_return true;
  // Only the configured person's own chat with the bot is served: a group
  // or channel never is, even one that carries the same id.
  const qint64 chatID = update.message->chatID;
  const bool isPrivate = update.message->chatType == QLatin1String("private");
  // Compared as text, so the configured id must be written as the plain decimal: "42" matches chat
  // 42, "+42" or "042" does not.
  if (QString::number(chatID) != allowedChatID_ || !isPrivate) {
    log(QStringLiteral("[TG Bridge] Ignored message from chatID=") + QString::number(chatID));
    co_return true;
  }

  const QString text = update.message->text;
  // Commands match by their beginning, so "/start abc" is answered like "/start". Anything else,
  // "/agents" included, goes to the handler as it stands.
  if (text.startsWith(QLatin1String("/start"))) {
    co_await sendMessage(startAnswer(), cancel);
  } else if (text.startsWith(QLatin1String("/status"))) {
    co_await sendMessage(statusAnswer(), cancel);
  } else if (onMessage_) {
    // A copy, because start() may replace onMessage_ during the wait, which would destroy the
    // callable while its coroutine still uses it.
    const MessageHandler handler = onMessage_;
    TelegramReply reply = co_await handler(text);
    if (!self) co_return false;
    co_await sendReply(std::move(reply), cancel);
  }
  co_return bool(self);
}

// Sends a reply by its kind. Text that contains an HTML page is written to a temporary file and
// uploaded as a document, other text goes out as messages, and files go to the matching upload
// method.
QCoro::Task<> TelegramBridgeService::sendReply(TelegramReply reply, CancelToken cancel) {
  QPointer<TelegramBridgeService> self(this);
  switch (reply.kind) {
    case TelegramReply::Kind::text: {
      if (!reply.text.contains(QLatin1String("<html")) &&
          !reply.text.contains(QLatin1String("<!DOCTYPE"))) {
        co_await sendText(std::move(reply.text), cancel);
        co_return;
      }
      // Part of a fresh UUID in the name keeps replies from writing over each other's files.
      const QString path = privateTempFolder() + QStringLiteral("/response_") +
                           uuidText(newUuid()).left(8) + QStringLiteral(".html");
      // A failed write leaves no file, and the upload then sends nothing.
      QFuture<bool> writing = QtConcurrent::run(&backgroundPool(),
          [path, text = std::move(reply.text)] { return writeFileAtomically(path, text.toUtf8()); });
      co_await writing;
      if (self)
        co_await sendFile(QStringLiteral("sendDocument"), QStringLiteral("document"), path,
                        QStringLiteral("HTML generated"), cancel);
      // Runs even when the service is gone, so that the page does not stay behind. It has to come
      // after sendFile, which reads the file on a worker.
      QFile::remove(path);
      co_return;
    }
    case TelegramReply::Kind::document:
      co_await sendFile(QStringLiteral("sendDocument"), QStringLiteral("document"), reply.filePath,
                        reply.caption, cancel);
      co_return;
    case TelegramReply::Kind::photo:
      co_await sendFile(QStringLiteral("sendPhoto"), QStringLiteral("photo"), reply.filePath,
                        reply.caption, cancel);
      co_return;
  }
}

// Sends the pieces one after another, each waiting for the one before, which keeps their order in
// the chat. A piece that fails is logged by sendMessage and the next one is still tried; empty
// text has no pieces and sends nothing.
QCoro::Task<> TelegramBridgeService::sendText(QString text, CancelToken cancel) {
  QPointer<TelegramBridgeService> self(this);
  QStringList pieces;
  if (text.size() <= kPieceUnits) {
    pieces = textPieces(text);
  } else {
    // A long text is cut on a worker: one pass over it, off the main thread.
    QFuture<QStringList> cutting = QtConcurrent::run(&backgroundPool(), &TelegramBridgeService::textPieces, text);
    pieces = co_await cutting;
  }
  for (const QString& piece : pieces) {
    if (!self) co_return;
    co_await sendMessage(piece, cancel);
  }
}

// Sends one message, which must already fit Telegram's length limit. No parse mode is set, so
// markup in the text appears literally. Failures are only logged: the caller learns nothing of
// them and nothing is sent again.
QCoro::Task<> TelegramBridgeService::sendMessage(QString text, CancelToken cancel) {
  QPointer<TelegramBridgeService> self(this);
  QJsonObject object;
  object.insert(QStringLiteral("chat_id"), allowedChatID_);
  object.insert(QStringLiteral("text"), text);
  object.insert(QStringLiteral("disable_web_page_preview"), true);
  const std::optional<QUrl> url = methodUrl(token_, QStringLiteral("sendMessage"));
  if (!url) co_return;
  ProviderRequest request = telegramRequest(*url, "POST");
  request.setHeader("Content-Type", "application/json");
  request.body = QJsonDocument(object).toJson(QJsonDocument::Compact);
  const ApiResult<HttpData> answer = co_await httpData(network_, std::move(request), &clock_, cancel);
  if (!self) co_return;
  if (!answer.ok()) {
    log(QStringLiteral("[TG Bridge] sendMessage error: ") + answer.error().description);
  } else if (answer->status != 200) {
    log(QStringLiteral("[TG Bridge] sendMessage failed: %1 ").arg(answer->status.value_or(0)) +
        utf8OrEmpty(answer->body));
  }
}

QCoro::Task<> TelegramBridgeService::sendFile(QString method, QString fieldName, QString filePath,
                                              std::optional<QString> caption, CancelToken cancel) {
  QPointer<TelegramBridgeService> self(this);
  const std::optional<QUrl> url = methodUrl(token_, method);
  if (!url) co_return;
  // A random boundary, so that the file's content will practically never contain it.
  const QByteArray boundary = "Boundary-" + uuidText(newUuid()).toLatin1();
  // The file is read and the body built on a worker; a file that cannot be
  // read sends nothing.
  QFuture<std::optional<QByteArray>> building = QtConcurrent::run(&backgroundPool(),
      [boundary, chatID = allowedChatID_, fieldName, filePath, caption]() -> std::optional<QByteArray> {
        QFile file(filePath);
        if (!openRegularFile(file)) return std::nullopt;
        const QByteArray bytes = file.readAll();
        // readAll() returns what it got before an error, so only this check keeps a partly read
        // file from being sent. An empty file that reads without error passes.
        if (file.error() != QFileDevice::NoError) return std::nullopt;
        return multipartBody(boundary, chatID, fieldName, QFileInfo(filePath).fileName(), bytes,
                             caption);
      });
  std::optional<QByteArray> body = co_await building;
  if (!self || !body) co_return;
  ProviderRequest request = telegramRequest(*url, "POST");
  request.setHeader("Content-Type", "multipart/form-data; boundary=" + boundary);
  request.body = std::move(*body);
  // The upload's outcome is not examined.
  co_await httpData(network_, std::move(request), &clock_, cancel);
}

// Builds the address of a Bot API method, or none for an empty token or one with other characters.
// With a base path of "/" the slash is cut first, and token "1:a" with getUpdates gives
// "/bot1:a/getUpdates".
std::optional<QUrl> TelegramBridgeService::methodUrl(const QString& token, const QString& method) {
  if (token.isEmpty() || !std::all_of(token.begin(), token.end(), isTokenCharacter))
    return std::nullopt;
  QUrl url = providerBaseUrl(ProviderHost::telegram);
  QString base = url.path(QUrl::FullyEncoded);
  while (base.endsWith(QLatin1Char('/'))) base.chop(1);
  url.setPath(base + QStringLiteral("/bot") + token + QLatin1Char('/') + method, QUrl::StrictMode);
  if (!url.isValid()) return std::nullopt;
  return url;
}

// Cuts text into pieces of at most kPieceGraphemes characters and kPieceUnits UTF-16 units,
// whichever limit comes first. If the unit limit were 4, "abc", a two-unit emoji and "d" would
// give "abc" and then the emoji with "d": at the emoji's end 5 units exceed 4, so the piece closes
// at `last`, which is 3. Joined again, the pieces give the whole text.
QStringList TelegramBridgeService::textPieces(const QString& text) {
  QStringList pieces;
  if (text.isEmpty()) return pieces;
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  qsizetype start = 0;  // start of the piece being gathered
  qsizetype last = 0;   // end of its last whole character
  int count = 0;        // its characters
  for (qsizetype next = finder.toNextBoundary(); next >= 0; next = finder.toNextBoundary()) {
    // A boundary at 0 ends no character and must not be counted.
    if (next == 0) continue;
    if (count == kPieceGraphemes || next - start > kPieceUnits) {
      if (last > start) {
        pieces.append(text.mid(start, last - start));
        start = last;
        count = 0;
      }
      // One character longer than a whole message (a letter with thousands
      // of marks) is cut by units, never inside a surrogate pair.
      while (next - start > kPieceUnits) {
        qsizetype cut = start + kPieceUnits;
        // A high surrogate just before the cut would lose its other half, so the cut moves back by
        // one unit.
        if (text.at(cut - 1).isHighSurrogate()) --cut;
        pieces.append(text.mid(start, cut - start));
        start = cut;
      }
    }
    ++count;
    // After an oversized character `start` lies inside it; its remainder opens the next piece and
    // counts as one character.
    last = next;
  }
  if (start < text.size()) pieces.append(text.mid(start));
  return pieces;
}

// Builds the form body for an upload: the chat id, the caption if there is one, then the file.
// `boundary` must be the one named in the request's Content-Type header, without the leading
// dashes added here.
QByteArray TelegramBridgeService::multipartBody(const QByteArray& boundary, const QString& chatID,
                                                const QString& fieldName, const QString& fileName,
                                                const QByteArray& fileBytes,
                                                const std::optional<QString>& caption) {
  const QByteArray crlf = "\r\n";
  QByteArray body;
  body.reserve(fileBytes.size() + 512);
  body += "--" + boundary + crlf;
  // The second line break makes the empty line that ends a part's headers; without it the value
  // would be read as a header.
  body += "Content-Disposition: form-data; name=\"chat_id\"" + crlf + crlf;
  body += chatID.toUtf8() + crlf;
  // A caption that is set but empty still gets its part; only an absent one is left out.
  if (caption) {
    body += "--" + boundary + crlf;
    body += "Content-Disposition: form-data; name=\"caption\"" + crlf + crlf;
    body += caption->toUtf8() + crlf;
  }
  body += "--" + boundary + crlf;
  body += "Content-Disposition: form-data; name=\"" + fieldName.toUtf8() + "\"; filename=\"" +
          fileName.toUtf8() + "\"" + crlf;
  body += "Content-Type: application/octet-stream" + crlf + crlf;
  body += fileBytes;
  // This first line break belongs to the delimiter, not to the file. The dashes after the boundary
  // mark the end of the form.
  body += crlf + "--" + boundary + "--" + crlf;
  return body;
}

// Of the commands listed here only /status is answered by this class; /agents and /agent reach the
// message handler as ordinary text.
QString TelegramBridgeService::startAnswer() {
  return QStringLiteral(
      "Korvantis connected.\n\nКоманды:\n/agents — список агентов\n/agent имя — выбрать агента\n"
      "/status — статус системы\n\nИли просто напиши задачу.");
}

QString TelegramBridgeService::statusAnswer() {
  return QStringLiteral("Running. ") + QSysInfo::prettyProductName();
}

}  // namespace korvantis
