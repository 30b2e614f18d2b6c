// The Telegram bridge of the central view model.
#include "orchestration/app_view_model.h"

namespace korvantis {

void AppViewModel::startTelegramBridge(const QString& token, const QString& chatID) {
  if (token.isEmpty() || chatID.isEmpty()) return;
  setTelegramBridgeActive(telegramBridge_->start(token, chatID));
}

}  // namespace korvantis
