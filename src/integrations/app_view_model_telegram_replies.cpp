// What goes back to the Telegram chat: screenshots, photos of image files an
// answer names, HTML pages (a link to the LAN preview server, or the page as
// a document) and plain text, and the settings' test message.
#include "agents/api_http_exchange.h"
#include "base/files.h"
#include "base/paths.h"
#include "base/text.h"
#include "integrations/telegram_texts.h"
#include "model/keychain.h"
#include "orchestration/app_view_model.h"
#include "process/service_provider.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <unistd.h>

namespace korvantis {

namespace {

constexpr int kCaptionCharacters = 200;
constexpr qint64 kMinScreenshotBytes = 1000;
constexpr qint64 kFreshImageMs = 30000;

std::optional<TelegramReply> photoWithCaption(const QString& path, const QString& answer) {
  return TelegramReply::makePhoto(
      path, firstGraphemes(AppViewModel::telegramPlainText(answer), kCaptionCharacters));
}

// The newest image file of the shared folder that this user owns: regular
// files only (no symbolic links), so another user's file or link is never
// sent. A file whose date cannot be read is never the newest.
std::optional<QFileInfo> newestOwnImage(const QString& folder) {
  const QDir dir(folder);
  if (!dir.exists() || !dir.isReadable()) return std::nullopt;
  const uint uid = ::getuid();
  std::optional<QFileInfo> newest;
  const QFileInfoList entries =
      dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks);
  for (const QFileInfo& entry : entries) {
    if (entry.isSymLink() || !entry.isFile() || entry.ownerId() != uid ||
        !hasTelegramImageExtension(entry.fileName()))
      continue;
    const QDateTime modified = entry.lastModified();
    if (!modified.isValid()) continue;
    if (!newest || modified > newest->lastModified()) newest = entry;
  }
  return newest;
}

}  // namespace

QString AppViewModel::telegramPlainText(const QString& text) { return korvantis::telegramPlainText(text); }

TelegramPreviewServer& AppViewModel::telegramPreviewServer() const {
  return environment_.telegramPreviewServer ? *environment_.telegramPreviewServer
                                            : TelegramPreviewServer::shared();
}

std::optional<TelegramReply> AppViewModel::captureTelegramScreenshot(const QString& lowerRequest) {
  ScreenCapture* capture = environment_.screenCapture.get();
  const QString folder = privateTempFolder();
  if (!capture || folder.isEmpty()) return std::nullopt;
  const QString path = folder + QStringLiteral("/tg_screenshot_") +
                       QString::number(clock_->now().toSecsSinceEpoch()) + QStringLiteral(".png");
  // A picture from an earlier request in the same second is not this one.
  QFile::remove(path);
  const std::optional<TelegramScreenshotRow> row = telegramScreenshotRow(lowerRequest);
  // A window that is not found gives the whole screen, still with the
  // row's label.
  if (row) {
    if (!capture->captureWindow(row->owner, path)) capture->captureScreen(path);
  } else {
    capture->captureScreen(path);
  }
  const QFileInfo file(path);
  if (!file.isFile() || file.size() <= kMinScreenshotBytes) return std::nullopt;
  return TelegramReply::makePhoto(
      path, QStringLiteral("Скриншот ") + (row ? row->label : QStringLiteral("рабочего стола")));
}

std::optional<TelegramReply> AppViewModel::makeTelegramReply(const QString& answer) const {
  // 1. An image file the answer names.
  for (const QString& path : telegramImagePaths(answer)) {
    const QFileInfo file(path);
    if (file.isFile() && hasTelegramImageExtension(path)) return photoWithCaption(path, answer);
  }
  // 2. A screenshot the agent says it took: the newest image of the shared
  // folder, when it is younger than 30 seconds.
  const QString lower = answer.toLower();
  if (!lower.contains(QStringLiteral("скриншот")) && !lower.contains(QLatin1String("screenshot")) &&
      !lower.contains(QLatin1String("screen capture")))
    return std::nullopt;
  const QString folder = environment_.sharedImageFolder.isEmpty() ? QStringLiteral("/tmp")
                                                                  : environment_.sharedImageFolder;
  const std::optional<QFileInfo> newest = newestOwnImage(folder);
  if (!newest) return std::nullopt;
  const QDateTime modified = newest->lastModified();
  if (!modified.isValid() || modified.msecsTo(clock_->now()) >= kFreshImageMs) return std::nullopt;
  return photoWithCaption(newest->absoluteFilePath(), answer);
}

std::optional<TelegramReply> AppViewModel::makeTelegramHTMLReply(const QString& answer) {
  const std::optional<QString> page = telegramHTMLPage(answer);
  if (!page) return std::nullopt;
  TelegramPreviewServer& server = telegramPreviewServer();
  server.setCurrentHTML(*page);
  if (!server.isRunning()) server.start();
  previewManager_->setPreviewHTML(*page);
  if (server.isRunning()) {
    const std::optional<QString> address = environment_.localIPAddress
                                               ? environment_.localIPAddress()
                                               : TelegramPreviewServer::localIPAddress();
    if (address && !address->isEmpty()) {
      return TelegramReply::makeText(QStringLiteral("✅ Готово! Открой (WiFi):\nhttp://") + *address +
                                     QLatin1Char(':') + QString::number(server.port()) +
                                     server.pagePath());
    }
  }
  const QString folder = privateTempFolder();
  const QString path = folder + QStringLiteral("/preview.html");
  if (folder.isEmpty() || !writeFileAtomically(path, page->toUtf8()))
    return TelegramReply::makeText(QStringLiteral("Failed to save HTML preview"));
  return TelegramReply::makeDocument(path, QStringLiteral("Открой в браузере"));
}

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
