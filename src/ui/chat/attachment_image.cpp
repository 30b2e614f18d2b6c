/*
 * Turns an attachment into its bytes, a MIME type and a decoded picture, or nothing at the first
 * check that fails. Bytes in memory win over a path, and a path goes through readInside, which
 * compares resolved paths before opening the file. Both routes end at one decoder reading the
 * result's own bytes.
 */
#include "attachment_image.h"

#include "model/app_support.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QMimeDatabase>

namespace korvantis {

namespace {

std::optional<QByteArray> readInside(const QString& path, const QString& folder) {
  const QString root = QFileInfo(folder).canonicalFilePath();
  const QFileInfo info(path);
  const QString canonical = info.canonicalFilePath();
  if (root.isEmpty() || canonical.isEmpty()) return std::nullopt;
  // Both sides are canonical, so links and ".." are already resolved. The added slash keeps
  // siblings out: for root /a/att, /a/att2/x.png fails and /a/att/x.png passes.
  if (!canonical.startsWith(root + QLatin1Char('/'))) return std::nullopt;
  const QFileInfo target(canonical);
  if (!target.isFile() || target.size() > kAttachmentImageMaxBytes) return std::nullopt;
  QFile file(canonical);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  // Asks for one byte past the limit, so a file that grew after the size check is refused, not cut
  // short.
  QByteArray bytes = file.read(kAttachmentImageMaxBytes + 1);
  if (bytes.size() > kAttachmentImageMaxBytes) return std::nullopt;
  return bytes;
}

}  // namespace

std::optional<AttachmentImage> loadAttachmentImage(const AttachedFile& file, const QString& folder) {
  AttachmentImage result;
  if (file.imageData) {
    if (file.imageData->size() > kAttachmentImageMaxBytes) return std::nullopt;
    result.bytes = *file.imageData;
  } else if (file.imagePath) {
    const std::optional<QByteArray> bytes =
        readInside(*file.imagePath, folder.isEmpty() ? appSupportFileURL(QStringLiteral("attachments")) : folder);
    if (!bytes) return std::nullopt;
    result.bytes = *bytes;
  } else {
    return std::nullopt;
  }
  QBuffer buffer(&result.bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  // Refuse pictures whose decoded size would exhaust memory.
  reader.setAllocationLimit(256);
  if (!reader.read(&result.image)) return std::nullopt;
  result.mimeType = QMimeDatabase().mimeTypeForData(result.bytes).name();
  return result;
}

}  // namespace korvantis
