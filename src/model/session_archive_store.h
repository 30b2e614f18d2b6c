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

namespace korvantis {

class SessionArchiveStore {
 public:
  // Success, or the platform's reason.
  struct Result {
    QString error;
    bool ok() const { return error.isEmpty(); }
  };

  // The folder is "sessions" in the data folder unless given. Touches no file.
  explicit SessionArchiveStore(QString directoryURL = QString());
  ~SessionArchiveStore();
  SessionArchiveStore(const SessionArchiveStore&) = delete;
  SessionArchiveStore& operator=(const SessionArchiveStore&) = delete;

  const QString& directoryURL() const { return directoryURL_; }
  QString fileFor(const QUuid& id) const;

  // Writes the record atomically, replacing a file of the same id.
  QFuture<Result> save(ArchivedSession session);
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
  QList<ArchivedSession> listNow() const;
  Result removeNow(const QUuid& id) const;

  QString directoryURL_;
  SerialWorker worker_;
};

}  // namespace korvantis
