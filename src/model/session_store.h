#pragma once
// Keeps the current session in "session.json", sealed. Saves and loads run
// one at a time on the store's own worker thread, in the order asked, so the
// main thread never waits for encoding, sealing, the secret store or the
// disk. Each save and load asks the secret store for the session key on
// that thread as it begins.
#include "model/serial_worker.h"
#include "model/session_snapshot.h"

#include <QByteArray>
#include <QFuture>
#include <QObject>
#include <QString>
#include <optional>

namespace korvantis {

class SessionStore : public QObject {
  Q_OBJECT
 public:
  // The file is "session.json" in the data folder unless given. Touches no file.
  explicit SessionStore(QString fileURL = QString());
  // Waits for the saves still queued.
  ~SessionStore();
  SessionStore(const SessionStore&) = delete;
  SessionStore& operator=(const SessionStore&) = delete;

  const QString& fileURL() const { return fileURL_; }

  // Queues a save: encode, seal (plain JSON when sealing fails), write
  // atomically. Never fails toward the caller; a failed save leaves the
  // previous file as it was, is logged and is told by saveFinished. The
  // future finishes when the file is written (or the save given up).
  QFuture<void> save(SessionSnapshot snapshot);

  // Reads the file back: a sealed box opened with the session key, or plain
  // JSON. Absent when there is no file or it does not read; such a file is
  // moved aside so that no later save overwrites it.
  QFuture<std::optional<SessionSnapshot>> load();

  // Blocks until every queued save and load has finished.
  void waitForIdle();

  // Writes `snapshot` as a session file at `path`, atomically: sealed under
  // `key`, or plain JSON when sealing fails. The text is sealed and written
  // part by part while the next parts are encoded. False on failure (the
  // reason in *error), the old file then left whole.
  // With a cache, what it holds is not encoded again (see SessionEncodingCache).
  static bool writeFile(const QString& path, const SessionSnapshot& snapshot,
                        const QByteArray& key, QString* error = nullptr,
                        SessionEncodingCache* cache = nullptr);

  // The snapshot held in the bytes of a session file, sealed under `key` or plain.
  static std::optional<SessionSnapshot> readFileBytes(const QByteArray& bytes,
                                                      const QByteArray& key,
                                                      QString* error = nullptr);
  // The same for the file at `path`, read, opened and decoded at once: each
  // piece read is deciphered, and the lists' elements are decoded on the
  // other cores as soon as they are complete. Absent when no regular file
  // is there or it does not read.
  static std::optional<SessionSnapshot> readFile(const QString& path, const QByteArray& key,
                                                 QString* error = nullptr);

 Q_SIGNALS:
  // After every save, from the store's thread: whether the file was written,
  // and if not, why.
  void saveFinished(bool written, const QString& reason);

 private:
  void writeNow(const SessionSnapshot& snapshot, const QByteArray& key);
  std::optional<SessionSnapshot> loadNow(const QByteArray& key);
  void checkExistingFileOnce(const QByteArray& key);

  QString fileURL_;
  bool existingFileChecked_ = false;  // touched on the worker only
  SessionEncodingCache encodingCache_;  // touched on the worker only
  SerialWorker worker_;               // last: drained before the fields above go
};

}  // namespace korvantis
