#include "telegram_bridge_service.h"

#include "model/app_support.h"

#include <QFile>

namespace korvantis {

qint64 TelegramBridgeService::loadOffset() {
  QFile file(appSupportFileURL(QStringLiteral("tg_offset.txt")));
  if (!file.open(QIODevice::ReadOnly)) return 0;
  bool ok = false;
  const qint64 value = QString::fromUtf8(file.readAll()).trimmed().toLongLong(&ok);
  return ok ? value : 0;
}

bool TelegramBridgeService::start(const QString& token, const QString& chatID) {
  token_ = token;
  allowedChatID_ = chatID;
  isRunning_ = false;
  return false;
}

}  // namespace korvantis
