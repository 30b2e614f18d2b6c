#pragma once
// The image of a message attachment, read safely: the bytes in memory, or a
// regular file inside the attachments folder up to a size limit, decoded
// once.
#include "model/attached_file.h"

#include <QByteArray>
#include <QImage>
#include <QString>
#include <optional>

namespace korvantis {

struct AttachmentImage {
  QByteArray bytes;  // as stored, unchanged
  QString mimeType;  // "image/png", "image/jpeg", …
  QImage image;      // decoded
};

inline constexpr qint64 kAttachmentImageMaxBytes = 32 * 1024 * 1024;

// Absent for an attachment that is no image, a file outside `folder` (the
// attachments folder by default) or not a regular file, one larger than the
// limit, or bytes that do not decode.
std::optional<AttachmentImage> loadAttachmentImage(const AttachedFile& file,
                                                   const QString& folder = QString());

}  // namespace korvantis
