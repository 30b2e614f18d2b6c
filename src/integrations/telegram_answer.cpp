#include "telegram_answer.h"

#include "base/text.h"
#include "integrations/telegram_texts.h"

#include <QDir>
#include <QFileInfo>
#include <unistd.h>

namespace korvantis {

namespace {

constexpr int kCaptionCharacters = 200;
constexpr int kHistoryCharacters = 2000;
constexpr qint64 kFreshImageMs = 30000;

TelegramReply photoWithCaption(const QString& path, const QString& answer) {
  return TelegramReply::makePhoto(path, firstGraphemes(telegramPlainText(answer), kCaptionCharacters));
}

// The newest image file of the folder that this user owns: regular files
// only (no symbolic links), so another user's file or link is never sent.
// A file whose date cannot be read is never the newest.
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

std::optional<TelegramReply> telegramPhotoReply(const QString& answer, const QString& sharedFolder,
                                                const QDateTime& now) {
  // 1. An image file the answer names.
  for (const QString& path : telegramImagePaths(answer)) {
    if (QFileInfo(path).isFile() && hasTelegramImageExtension(path))
      return photoWithCaption(path, answer);
  }
  // 2. A screenshot the agent says it took: the newest image of the shared
  // folder, when it is younger than 30 seconds.
  const QString lower = answer.toLower();
  if (!lower.contains(QStringLiteral("скриншот")) && !lower.contains(QLatin1String("screenshot")) &&
      !lower.contains(QLatin1String("screen capture")))
    return std::nullopt;
  const std::optional<QFileInfo> newest = newestOwnImage(sharedFolder);
  if (!newest || newest->lastModified().msecsTo(now) >= kFreshImageMs) return std::nullopt;
  return photoWithCaption(newest->absoluteFilePath(), answer);
}

PreparedTelegramAnswer prepareTelegramAnswer(const QString& stdoutText, const QString& stderrText,
                                             const QString& sharedFolder, const QDateTime& now) {
  PreparedTelegramAnswer prepared;
  prepared.output = telegramCleanOutput(stdoutText.isEmpty() ? stderrText : stdoutText);
  if (prepared.output.isEmpty()) return prepared;
  prepared.historyText = firstGraphemes(prepared.output, kHistoryCharacters);
  prepared.photo = telegramPhotoReply(prepared.output, sharedFolder, now);
  if (!prepared.photo) prepared.page = telegramHTMLPage(prepared.output);
  if (!prepared.photo && !prepared.page) prepared.plainText = telegramPlainText(prepared.output);
  return prepared;
}

}  // namespace korvantis
