/*
 * Turns local files into attachments and removes stored copies that nothing refers to.
 * readAttachment chooses by extension: an image is read and copied through saveAttachmentData,
 * while text is decoded into the entry itself. The copy's absolute path, kept in imagePath, ties
 * the two halves together, because cleanupOrphanedAttachments gathers these paths from the given
 * messages and the archives and deletes the folder entries not among them. An image named only
 * elsewhere is not protected, so the caller must pass every current message that matters.
 */
#include "attachments.h"

#include "base/files.h"
#include "base/ids.h"
#include "base/json.h"
#include "model/app_support.h"
#include "model/archived_session.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStringDecoder>

namespace korvantis {

namespace {

// Only regular files: a pipe or device would block the read.
std::optional<QByteArray> readWhole(const QString& path) {
  QByteArray bytes;
  if (readStoredFile(path, &bytes) != StoredFileState::read) return std::nullopt;
  return bytes;
}

// With the Stateless flag the bytes count as the complete input, so a character cut off at the
// very end is an error too instead of being held back for a next call.
std::optional<QString> decodeUtf8Strictly(const QByteArray& bytes) {
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = decoder.decode(bytes);
  if (decoder.hasError()) return std::nullopt;
  return text;
}

void addImagePaths(const QList<ChatMessage>& messages, QSet<QString>& paths) {
  for (const ChatMessage& message : messages)
    for (const AttachedFile& file : message.attachments)
      if (file.imagePath) paths.insert(*file.imagePath);
}

}  // namespace

const QStringList& attachmentImageExtensions() {
  static const QStringList list{QStringLiteral("png"), QStringLiteral("jpg"),
                                QStringLiteral("jpeg"), QStringLiteral("webp"),
                                QStringLiteral("gif")};
  return list;
}

const QStringList& attachmentTextExtensions() {
  static const QStringList list = QStringLiteral(
                                      "txt md swift py js ts json yaml yml sh csv html css xml log "
                                      "ini toml rs go kt java c cpp h rb php sql")
                                      .split(QLatin1Char(' '));
  return list;
}

QString attachmentsFolder() { return appSupportFileURL(QStringLiteral("attachments")); }
QString sessionsFolder() { return appSupportFileURL(QStringLiteral("sessions")); }

std::optional<QString> saveAttachmentData(const QByteArray& bytes, const QString& extension,
                                          const QString& folder) {
  if (!QDir().mkpath(folder)) return std::nullopt;
  // A fresh UUID as the name keeps two images with the same original name apart. The path has to
  // be absolute because the clean-up compares it with absolute paths.
  const QString path =
      QDir(folder).absoluteFilePath(uuidText(newUuid()) + QLatin1Char('.') + extension);
  if (!writeFileAtomically(path, bytes)) return std::nullopt;
  return path;
}

std::optional<AttachedFile> readAttachment(const QString& path, const QString& folder) {
  const QFileInfo info(path);
  // The extension is what follows the last dot of the last path component.
  const QString name = info.fileName();
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  // A dot at position 0 starts a hidden name, not an extension: ".env" has none and is read as
  // text. "Photo.PNG" gives "png" and "a.tar.gz" gives "gz".
  const QString extension = dot > 0 ? name.mid(dot + 1).toLower() : QString();
  AttachedFile file;
  file.id = newUuid();
  file.name = name;
  file.size = info.exists() ? info.size() : 0;
  if (attachmentImageExtensions().contains(extension)) {
    const std::optional<QByteArray> bytes = readWhole(path);
    if (!bytes) return std::nullopt;
    file.imageData = *bytes;
    // A failed copy does not reject the image: the entry is still returned with its bytes, only
    // without an imagePath.
    file.imagePath = saveAttachmentData(*bytes, extension, folder);
    return file;
  }
  // A name without an extension says nothing about the content, so the strict decoding below
  // decides: bytes that are not valid UTF-8 are refused.
  if (extension.isEmpty() || attachmentTextExtensions().contains(extension)) {
    const std::optional<QByteArray> bytes = readWhole(path);
    if (!bytes) return std::nullopt;
    const std::optional<QString> text = decodeUtf8Strictly(*bytes);
    if (!text) return std::nullopt;
    file.content = *text;
    return file;
  }
  return std::nullopt;
}

bool isDuplicateAttachment(const QList<AttachedFile>& files, const AttachedFile& file) {
  for (const AttachedFile& existing : files)
    if (existing.name == file.name && existing.size == file.size) return true;
  return false;
}

QList<AttachedFile> withoutAttachment(QList<AttachedFile> files, const QUuid& id) {
  files.removeIf([&id](const AttachedFile& file) { return file.id == id; });
  return files;
}

int cleanupOrphanedAttachments(const QList<ChatMessage>& currentMessages, const QString& folder,
                               const QString& archiveFolder) {
  const QDir dir(folder);
  if (!dir.exists()) return 0;
  // Listed before the archives are read, so an entry that appears in the meantime is not a
  // candidate for deletion. Hidden entries are included.
  const QFileInfoList entries = dir.entryInfoList(
      QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Unsorted);

  QSet<QString> referenced;
  addImagePaths(currentMessages, referenced);

  const QDir archives(archiveFolder);
  if (archives.exists()) {
    // An unreadable folder would list as empty and make every archived image look unreferenced, so
    // nothing is deleted. A folder that does not exist simply means there are no archives.
    if (!QFileInfo(archiveFolder).isReadable()) return 0;
    const QFileInfoList files = archives.entryInfoList(
        QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Unsorted);
    for (const QFileInfo& entry : files) {
      if (entry.suffix() != QLatin1String("json")) continue;
      // An archive that cannot be read may still name files: keep everything
      // this time rather than delete what it refers to.
      if (entry.isSymLink() || !entry.isFile()) return 0;
      const std::optional<QByteArray> bytes = readWhole(entry.absoluteFilePath());
      if (!bytes) return 0;
      const std::optional<QJsonObject> object = parseJsonObject(*bytes);
      const std::optional<ArchivedSession> session =
          object ? ArchivedSession::fromJson(*object) : std::nullopt;
      if (!session) return 0;
      addImagePaths(session->snapshot->messages, referenced);
    }
  }

  int deleted = 0;
  for (const QFileInfo& entry : entries) {
    const QString path = entry.absoluteFilePath();
    // An exact string comparison: the path stored in a message must be spelled just as this
    // listing spells it, or the file counts as an orphan.
    if (referenced.contains(path)) continue;
    bool ok = false;
    // isDir follows links, so the link test has to come first. Without it, a link to a directory
    // would reach the recursive removal.
    if (entry.isSymLink() || !entry.isDir()) {
      ok = QFile::remove(path);  // a link goes, never what it points to
    } else {
      ok = QDir(path).removeRecursively();
    }
    // An entry that cannot be removed is left out of the count and does not stop the loop.
    if (ok) ++deleted;
  }
  return deleted;
}

}  // namespace korvantis
