// Files attached to the draft and the clean-up of unreferenced copies.
#include "orchestration/app_view_model.h"
#include "base/background_pool.h"
#include "orchestration/attachments.h"

#include <QtConcurrent>

namespace korvantis {

void AppViewModel::attachFiles(const QString& filePath) {
  const std::optional<AttachedFile> file = readAttachment(filePath);
  if (!file || isDuplicateAttachment(chat().attachedFiles(), *file)) return;
  QList<AttachedFile> files = chat().attachedFiles();
  files.append(*file);
  chat().setAttachedFiles(std::move(files));
}

void AppViewModel::removeAttachment(QUuid id) {
  chat().setAttachedFiles(withoutAttachment(chat().attachedFiles(), id));
}

std::optional<QString> AppViewModel::saveAttachmentData(const QByteArray& data,
                                                        const QString& extension) {
  return korvantis::saveAttachmentData(data, extension);
}

void AppViewModel::cleanupOrphanedAttachments() {
  // Every archived session is read and decoded to learn what it refers to,
  // which is too long for the main thread: the clean-up runs on a worker
  // with the messages and folders as they are now.
  QFuture<void> cleanup =
      QtConcurrent::run(&backgroundPool(), [messages = chat().messages(), folder = attachmentsFolder(),
                         archives = sessionArchiveStore_->directoryURL()] {
        korvantis::cleanupOrphanedAttachments(messages, folder, archives);
      });
  Q_UNUSED(cleanup);
}

}  // namespace korvantis
