// What goes back to the Telegram chat: screenshots, photos of image files an
// answer names, HTML pages (a link to the LAN preview server, or the page as
// a document) and plain text, and the settings' test message.
#include "agents/api_http_exchange.h"
#include "base/background_pool.h"
#include "base/files.h"
#include "base/paths.h"
#include "base/text.h"
#include "integrations/telegram_answer.h"
#include "integrations/telegram_texts.h"
#include "model/keychain.h"
#include "orchestration/app_view_model.h"
#include "process/service_provider.h"

#include <QCoroFuture>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtConcurrent>

namespace korvantis {

namespace {

// The size test is exclusive: 1000 bytes count as no picture, 1001 as one.
constexpr qint64 kMinScreenshotBytes = 1000;

}  // namespace

// The qualified name reaches the free function; unqualified, the member would call itself without
// end.
QString AppViewModel::telegramPlainText(const QString& text) { return korvantis::telegramPlainText(text); }

TelegramPreviewServer& AppViewModel::telegramPreviewServer() const {
  return environment_.telegramPreviewServer ? *environment_.telegramPreviewServer
                                            : TelegramPreviewServer::shared();
}

QString AppViewModel::telegramImageFolder() const {
  return environment_.sharedImageFolder.isEmpty() ? QStringLiteral("/tmp")
                                                  : environment_.sharedImageFolder;
}

// None means no usable picture; handleTelegramMessage then carries on and gives the request to the
// agent.
QCoro::Task<std::optional<TelegramReply>> AppViewModel::captureTelegramScreenshot(QString lowerRequest) {
  // The local shared_ptr keeps the capture object alive while the coroutine is suspended, whatever
  // happens to the view model; after the first wait no member is used.
  const std::shared_ptr<ScreenCapture> capture = environment_.screenCapture;
  const QString folder = privateTempFolder();
  if (!capture || folder.isEmpty()) co_return std::nullopt;
  const QString path = folder + QStringLiteral("/tg_screenshot_") +
                       QString::number(clock_->now().toSecsSinceEpoch()) + QStringLiteral(".png");
  // A picture from an earlier request in the same second is not this one.
  QFile::remove(path);
  const std::optional<TelegramScreenshotRow> row = telegramScreenshotRow(lowerRequest);
  // A window that is not found gives the whole screen, still with the
  // row's label.
  bool taken = false;
  if (row) taken = co_await capture->captureWindow(row->owner, path);
  if (!taken) co_await capture->captureScreen(path);
  // Success is judged by the file on disk, not by what captureScreen reports: a missing, empty or
  // tiny file gives none.
  const QFileInfo file(path);
  if (!file.isFile() || file.size() <= kMinScreenshotBytes) co_return std::nullopt;
  co_return TelegramReply::makePhoto(
      path, QStringLiteral("Скриншот ") + (row ? row->label : QStringLiteral("рабочего стола")));
}

std::optional<TelegramReply> AppViewModel::makeTelegramReply(const QString& answer) const {
  return telegramPhotoReply(answer, telegramImageFolder(), clock_->now());
}

QCoro::Task<std::optional<TelegramReply>> AppViewModel::makeTelegramHTMLReply(QString answer) {
  const std::optional<QString> page = telegramHTMLPage(answer);
  if (!page) co_return std::nullopt;
  co_return co_await telegramPageReply(*page);
}

// Tries the link first and falls back to a document when the server is not running or no local
// address is known. The page is taken by value, so the coroutine owns its text across the wait
// below.
QCoro::Task<TelegramReply> AppViewModel::telegramPageReply(QString page) {
  TelegramPreviewServer& server = telegramPreviewServer();
  // The page is set before the server starts, so that a first request cannot meet a running server
  // without it.
  server.setCurrentHTML(page);
  if (!server.isRunning()) server.start();
  previewManager_->setPreviewHTML(page);
  // No result of start() is used, so the state is asked again; a failed start leads to the
  // document.
  if (server.isRunning()) {
    const std::optional<QString> address = environment_.localIPAddress
                                               ? environment_.localIPAddress()
                                               : TelegramPreviewServer::localIPAddress();
    if (address && !address->isEmpty()) {
      co_return TelegramReply::makeText(QStringLiteral("✅ Готово! Открой (WiFi):\nhttp://") + *address +
                                        QLatin1Char(':') + QString::number(server.port()) +
                                        server.pagePath());
    }
  }
  const QString folder = privateTempFolder();
  // The name is fixed, so each new page replaces the file of the one before.
  const QString path = folder + QStringLiteral("/preview.html");
  bool written = false;
  if (!folder.isEmpty()) {
    // Encoding and writing run on a pool thread with their own copies of path and page, so the
    // calling thread is not held up by the disk.
    QFuture<bool> writing =
        QtConcurrent::run(&backgroundPool(), [path, page] { return writeFileAtomically(path, page.toUtf8()); });
    written = co_await writing;
  }
  if (!written) co_return TelegramReply::makeText(QStringLiteral("Failed to save HTML preview"));
  co_return TelegramReply::makeDocument(path, QStringLiteral("Открой в браузере"));
}

// Posts straight to the Bot API without going through the bridge object, so it does not depend on
// the bridge being switched on. Missing credentials, an unusable URL, a failed exchange and a
// status other than 200 all give the same false.
QCoro::Task<bool> AppViewModel::sendTelegramTestMessage() {
  const QString token = keychainRead(QStringLiteral("tg_bot_token")).value_or(QString());
  const QString chatID = keychainRead(QStringLiteral("tg_chat_id")).value_or(QString());
  if (token.isEmpty() || chatID.isEmpty()) co_return false;
  const std::optional<QUrl> url = TelegramBridgeService::methodUrl(token, QStringLiteral("sendMessage"));
  if (!url) co_return false;
  QJsonObject object;
  object.insert(QStringLiteral("chat_id"), chatID);
  object.insert(QStringLiteral("text"), QStringLiteral("✅ Korvantis connected"));
  ProviderRequest request;
  request.url = *url;
  request.method = "POST";
  request.timeoutMs = TelegramBridgeService::kRequestTimeoutMs;
  request.setHeader("Content-Type", "application/json");
  request.body = QJsonDocument(object).toJson(QJsonDocument::Compact);
  const ApiResult<HttpData> answer =
      co_await httpData(sharedNetworkSession(), std::move(request), clock_);
  co_return answer.ok() && answer->status == 200;
}

}  // namespace korvantis
