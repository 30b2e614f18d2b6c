#pragma once
// The archive of past sessions: one plain JSON file per session in the
// folder "sessions", named "<UPPER-CASE-UUID>.json", compact with sorted keys.
// Operations run one at a time on the store's own worker thread.
#include "model/archived_session.h"
#include "model/serial_worker.h"

#include <QFuture>
#include <QList>
#include <QString>
#include <QUuid>
#include <functional>
#include <optional>

namespace korvantis {

class SessionArchiveStore {
 public:
  // Success, or the platform's reason.
  struct Result {
    QString error;
    // After a save: the snapshot as the file now holds it, read from there
    // when used (absent when it cannot be told).
    std::optional<ArchivedSnapshot> written;
    bool ok() const { return error.isEmpty(); }
  };

  // Writes the bytes of an archive file atomically and durably (the file and
  // the folder's entry on the disk before it returns); false with the reason.
  using FileWriter = std::function<bool(const QString& path, const QByteArray& bytes, QString* error)>;

  // The folder is "sessions" in the data folder unless given. Touches no
  // file. Files are written with writeFileAtomically unless a writer is given.
  explicit SessionArchiveStore(QString directoryURL = QString(), FileWriter writer = {});
  ~SessionArchiveStore();
  SessionArchiveStore(const SessionArchiveStore&) = delete;
  SessionArchiveStore& operator=(const SessionArchiveStore&) = delete;

  const QString& directoryURL() const { return directoryURL_; }
  QString fileFor(const QUuid& id) const;

  // Writes the record atomically, replacing a file of the same id; the
  // file and its folder are on the disk when the future finishes.
  QFuture<Result> save(ArchivedSession session);

  // The snapshot of a listed or saved record, read from its file (never
  // kept in the record); a file changed since it was listed is read again
  // whole. Absent, with the reason, when it does not read.
  struct Read {
    std::optional<SessionSnapshot> snapshot;
    QString error;
  };
  QFuture<Read> read(ArchivedSession session);

  // Reads the id's file, lets `change` edit its snapshot and, when it says
  // it changed it, writes the file again as save does. `record` holds the
  // record as changed (also when its write failed), `result` the write's.
  struct Update {
    bool changed = false;
    std::optional<ArchivedSession> record;
    Result result;
  };
  QFuture<Update> update(QUuid id, std::function<bool(SessionSnapshot&)> change);
  // Every readable archive file, newest first (equal times keep listing
  // order). A missing folder gives an empty list; files that do not read
  // are left out, and left on disk. Each snapshot is decoded when first
  // used (see ArchivedSnapshot).
  QFuture<QList<ArchivedSession>> list();
  // Removes the id's file; a missing file is an error.
  QFuture<Result> remove(QUuid id);

  // The bytes of an archive file.
  static QByteArray encode(const ArchivedSession& session);

  void waitForIdle() { worker_.waitForIdle(); }

 private:
  Result saveNow(const ArchivedSession& session) const;
  Read readNow(const ArchivedSession& session) const;
  Update updateNow(const QUuid& id, const std::function<bool(SessionSnapshot&)>& change) const;
  QList<ArchivedSession> listNow() const;
  Result removeNow(const QUuid& id) const;

  QString directoryURL_;
  FileWriter writer_;
  SerialWorker worker_;
};

}  // namespace korvantis
