#pragma once
// Keeps the current session in "session.json", sealed. Saves and loads run
// one at a time on the store's own worker thread, in the order asked, so the
// main thread never waits for encoding, sealing, the secret store or the
// disk. Each save and load asks the secret store for the session key on
// that thread as it begins (see SessionEncryption::sealingKey and
// openingKeys for the keys used when it cannot be asked).
#include "model/serial_worker.h"
#include "model/session_encryption.h"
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
  // The same save, whose future tells whether the file was written.
  struct Saved {
    bool written = false;
    QString reason;  // why not
  };
  QFuture<Saved> saveTelling(SessionSnapshot snapshot);

  // Reads the file back: a sealed box opened with one of the session keys,
  // or plain JSON. Absent when there is no file or it does not read; such a
  // file is moved aside so that no later save overwrites it (see openFile).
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

  // The snapshot held in the bytes of a session file, sealed under `key`
  // (or the first of `keys` it opens under) or plain.
  static std::optional<SessionSnapshot> readFileBytes(const QByteArray& bytes,
                                                      const QByteArray& key,
                                                      QString* error = nullptr);
  static std::optional<SessionSnapshot> readFileBytes(const QByteArray& bytes,
                                                      const QList<QByteArray>& keys,
                                                      QString* error = nullptr);
  // The same for the file at `path`, read, opened and decoded at once: each
  // piece read is deciphered (under the first key), and the lists' elements
  // are decoded on the other cores as soon as they are complete. Absent
  // when no regular file is there or it does not read.
  static std::optional<SessionSnapshot> readFile(const QString& path, const QByteArray& key,
                                                 QString* error = nullptr);
  static std::optional<SessionSnapshot> readFile(const QString& path, const QList<QByteArray>& keys,
                                                 QString* error = nullptr);

  // What reading a session file found.
  struct Opened {
    std::optional<SessionSnapshot> snapshot;
    // Where a file that did not read was moved: "<name>.unreadable-<time>"
    // when none of the keys opens it (damaged, or sealed under a key the
    // store no longer holds), "<name>.locked-<time>" when the secret store
    // could not be asked (the file may be sealed under the key it keeps).
    QString keptAsidePath;
    bool waitsForStore = false;
  };
  static Opened openFile(const QString& path, const SessionEncryption::OpeningKeys& keys);

  // A session kept as "<name>.locked-<time>" that opens now.
  struct KeptSession {
    QString path;
    SessionSnapshot snapshot;
  };
  // What a launch finds: the session file, and the sessions kept while the
  // secret store could not be asked. Those are tried only when it answers
  // now; one that still does not open is moved aside as unreadable. When
  // the session file holds no message of the user (nothing of theirs is
  // lost), the newest kept session takes its place, renamed back to `path`;
  // the others are left in `recovered`, for the caller to keep elsewhere
  // and then remove.
  struct LaunchFiles : Opened {
    bool storeAnswered = false;
    QList<KeptSession> recovered;
  };
  static LaunchFiles openAtLaunch(const QString& path, const SessionEncryption::OpeningKeys& keys);

 Q_SIGNALS:
  // After every save, from the store's thread: whether the file was written,
  // and if not, why.
  void saveFinished(bool written, const QString& reason);
  // At every save and load, from the store's thread: whether the secret
  // store could be asked for the session key.
  void secretStoreChecked(bool answered);

 private:
  Saved writeNow(const SessionSnapshot& snapshot, const QByteArray& key);
  std::optional<SessionSnapshot> loadNow(const SessionEncryption::OpeningKeys& keys);
  void checkExistingFileOnce();

  QString fileURL_;
  bool existingFileChecked_ = false;  // touched on the worker only
  SessionEncodingCache encodingCache_;  // touched on the worker only
  SerialWorker worker_;               // last: drained before the fields above go
};

}  // namespace korvantis
