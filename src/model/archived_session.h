#pragma once
// One past session kept in the archive, with the counts shown in the history.
#include "model/session_snapshot.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>

namespace korvantis {

// The snapshot of an archived session. One listed from a file is read from
// that file again and decoded when first used, so that listing the archive
// costs little more than reading it and holds no snapshot it does not need.
// Copies share the decoded value; changing one through operator-> leaves the
// others as they were.
class ArchivedSnapshot {
 public:
  ArchivedSnapshot() = default;
  ArchivedSnapshot(SessionSnapshot snapshot);  // NOLINT: stands for the snapshot itself
  ArchivedSnapshot& operator=(SessionSnapshot snapshot);

  // Identifies the file's contents as listed: a file replaced or changed
  // since then no longer matches.
  struct FileStamp {
    quint64 device = 0, inode = 0;
    qint64 size = 0, modifiedNs = 0;
    bool operator==(const FileStamp&) const = default;
    static std::optional<FileStamp> of(int fd);
  };
  // The snapshot object written at [offset, offset + length) of the file,
  // read and decoded when first used.
  static ArchivedSnapshot fromFile(QString path, FileStamp stamp, qsizetype offset, qsizetype length);
  // The snapshot of the archive file at `path` that was just written with
  // `bytes` (SessionArchiveStore::encode), read from there when used.
  // Absent when the file does not hold them.
  static std::optional<ArchivedSnapshot> fromWrittenFile(QString path, const QByteArray& bytes);

  // The snapshot, decoded now if it was not yet. When the file no longer
  // holds what was listed, or its text does not decode, it reads as an empty
  // snapshot and error() says why.
  const SessionSnapshot& value() const;
  operator const SessionSnapshot&() const { return value(); }  // NOLINT
  const SessionSnapshot* operator->() const { return &value(); }
  SessionSnapshot* operator->();

  QString error() const;
  // Whether the value exists yet (false only for text not used so far).
  bool isDecoded() const;

  // The snapshot, from memory when it is there, else read and decoded from
  // its file now without being kept (so that nothing of a long session
  // stays in memory after its use). Absent, the reason in *error, when it
  // does not read. Any thread.
  std::optional<SessionSnapshot> read(QString* error = nullptr) const;
  // Hands the snapshot's messages to `each` in conversation order, one at
  // a time, until it returns false; from a file, each is decoded on its own
  // and let go after `each`, and nothing else of the snapshot is decoded.
  // False, the reason in *error, when the messages do not read. Any thread.
  bool forEachMessage(const std::function<bool(const ChatMessage&)>& each, QString* error = nullptr) const;

  // Where the snapshot's text is written, while it is read from its file
  // (absent once it is in memory): the bytes [offset, offset + length) of
  // the file at `path`, as long as the file still matches `stamp`.
  struct Place {
    QString path;
    FileStamp stamp;
    qsizetype offset = 0;
    qsizetype length = 0;
  };
  std::optional<Place> filePlace() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// Of the first messages of an archived conversation that are not system
// messages: what the history shows of each, its text cut short.
struct ArchivedMessagePreview {
  QUuid id;
  MessageRole role = MessageRole::user;
  QString author;
  QDateTime timestamp;
  QString text;  // the first kArchivedPreviewCharacters characters
};
inline constexpr int kArchivedPreviewMessages = 20;
inline constexpr int kArchivedPreviewCharacters = 200;

// What the history shows of an archived conversation besides the record's
// own keys: small, whatever the snapshot holds.
struct ArchivedSessionSummary {
  QList<ArchivedMessagePreview> firstMessages;  // up to kArchivedPreviewMessages
  qint64 conversationMessages = 0;  // the messages that are not system messages

  // Adds the next message of the conversation; `head` holds at least the
  // first kArchivedPreviewCharacters characters of its text.
  void add(const ChatMessage& head);
  static ArchivedSessionSummary of(const QList<ChatMessage>& messages);
  // Of the snapshot object written in `text`, reading only the heads of the
  // messages' texts; absent when its messages do not read.
  static std::optional<ArchivedSessionSummary> ofSnapshotText(const QByteArray& text);
};

struct ArchivedSession {
  QUuid id;
  QString title;
  QDateTime createdAt;
  qint64 messageCount = 0;
  qint64 taskCount = 0;
  ArchivedSnapshot snapshot;
  // Made when the record is listed from its file or made from the working
  // session; shared by the copies.
  std::shared_ptr<const ArchivedSessionSummary> summary;

  // The summary, or when none was made, one made now from the snapshot if
  // that is in memory (else an empty one: the snapshot is not read for it).
  ArchivedSessionSummary conversationSummary() const;

  // All six keys are written and required.
  QJsonObject toJson() const;
  static std::optional<ArchivedSession> fromJson(const QJsonObject& object,
                                                 QString* error = nullptr);
  // The record in an archive file. Only the snapshot's place is found here
  // (a JSON object); it is read and decoded when first used. The other keys
  // are read with the same rules as fromJson. Only regular files are read.
  static std::optional<ArchivedSession> readFile(const QString& path, QString* error = nullptr);
};

}  // namespace korvantis
