// Files attached to the draft and the clean-up of unreferenced copies.
#include "orchestration/app_view_model.h"
#include "orchestration/attachments.h"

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
  korvantis::cleanupOrphanedAttachments(chat().messages());
}

}  // namespace korvantis
