#pragma once
// One past session kept in the archive, with the counts shown in the history.
#include "model/session_snapshot.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QUuid>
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

 private:
  struct State;
  std::shared_ptr<State> state_;
};

struct ArchivedSession {
  QUuid id;
  QString title;
  QDateTime createdAt;
  qint64 messageCount = 0;
  qint64 taskCount = 0;
  ArchivedSnapshot snapshot;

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
