#pragma once
// What a command-line agent's output becomes on the Telegram road: the
// cleaned answer, what the history keeps of it, and the one reply it gives
// (a photo of an image file, an HTML page, or plain text). Pure work on
// texts and file attributes, safe on any thread, so that a large answer is
// worked out away from the main thread.
#include "integrations/telegram_reply.h"

#include <QDateTime>
#include <QString>
#include <optional>

namespace korvantis {

struct PreparedTelegramAnswer {
  // Standard output (standard error when it is empty), without noise
  // lines, trimmed; empty when nothing is left.
  QString output;
  // Its first 2000 characters.
  QString historyText;
  // The first of these that the answer gives.
  std::optional<TelegramReply> photo;
  std::optional<QString> page;
  QString plainText;
};

PreparedTelegramAnswer prepareTelegramAnswer(const QString& stdoutText, const QString& stderrText,
                                             const QString& sharedFolder, const QDateTime& now);

// A photo when the answer names an existing image file (a regular file),
// or speaks of a screenshot while the newest image of `sharedFolder` that
// the user owns (regular files, no links) is younger than 30 seconds at
// `now`. The caption is the first 200 characters of the answer as plain
// text.
std::optional<TelegramReply> telegramPhotoReply(const QString& answer, const QString& sharedFolder,
                                                const QDateTime& now);

}  // namespace korvantis
