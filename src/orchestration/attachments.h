#pragma once
// Files attached to the draft: which files are taken, how an image's copy is
// kept in the attachments folder, and the clean-up of copies that no
// conversation refers to any more.
#include "model/attached_file.h"
#include "model/chat_message.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace korvantis {

// Compared with the lower-cased extension.
const QStringList& attachmentImageExtensions();
const QStringList& attachmentTextExtensions();

// "attachments" and "sessions" in the data folder.
QString attachmentsFolder();
QString sessionsFolder();

// Writes the bytes atomically as "<UPPER-UUID>.<extension>" in the folder
// (created with its parents when missing); the file's absolute path, or
// absent when the folder or the file cannot be written.
std::optional<QString> saveAttachmentData(const QByteArray& bytes, const QString& extension,
                                          const QString& folder = attachmentsFolder());

// The entry for one local file: an image (its bytes and a copy in the
// folder), a text file or a file without extension (its UTF-8 text), or
// absent for any other type, an unreadable file or text that is not UTF-8.
std::optional<AttachedFile> readAttachment(const QString& path,
                                           const QString& folder = attachmentsFolder());

// True when the list already holds a file of the same name (case-sensitive)
// and size.
bool isDuplicateAttachment(const QList<AttachedFile>& files, const AttachedFile& file);

// The list without every entry of that id, the others in order.
QList<AttachedFile> withoutAttachment(QList<AttachedFile> files, const QUuid& id);

// Deletes every entry of the attachments folder whose absolute path no
// message of the current conversation or of any archived session names as
// an image path. When an archive file cannot be read or decoded, nothing is
// deleted (its references are unknown). Links are removed, never followed.
// Returns the number of entries deleted.
int cleanupOrphanedAttachments(const QList<ChatMessage>& currentMessages,
                               const QString& folder = attachmentsFolder(),
                               const QString& archiveFolder = sessionsFolder());

}  // namespace korvantis
