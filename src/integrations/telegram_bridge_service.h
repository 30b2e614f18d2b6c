#pragma once
// The bridge to one Telegram chat. Made with no credentials and not running;
// the update offset is read from "tg_offset.txt" when it is made.
#include <QObject>
#include <QString>

namespace korvantis {

class TelegramBridgeService {
 public:
  TelegramBridgeService() : updateOffset_(loadOffset()) {}

  // The trimmed integer in "tg_offset.txt" of the data folder; 0 when the
  // file is missing or holds no number.
  static qint64 loadOffset();

  const QString& token() const { return token_; }
  const QString& allowedChatID() const { return allowedChatID_; }
  bool isRunning() const { return isRunning_; }
  qint64 updateOffset() const { return updateOffset_; }

  // Keeps the credentials. The long-polling bridge is not part of this
  // build, so the bridge does not run and this answers false.
  bool start(const QString& token, const QString& chatID);
  void stop() { isRunning_ = false; }

 private:
  QString token_;
  QString allowedChatID_;
  bool isRunning_ = false;
  qint64 updateOffset_ = 0;
};

}  // namespace korvantis
