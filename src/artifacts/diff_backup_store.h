#pragma once
// The text each file had before the last patch written to it, so that the
// diff card can undo that patch. In memory only, shared by every card of the
// process. Its jobs run one at a time on a worker thread of its own, in the
// order they were asked for; await the futures (QCoroFuture) for the results.
#include "model/serial_worker.h"

#include <QFuture>
#include <QHash>
#include <QString>
#include <optional>

namespace korvantis {

class DiffBackupStore {
 public:
  DiffBackupStore() = default;
  static DiffBackupStore& shared();

  // Sets the backup of `path`, replacing an earlier one.
  QFuture<void> storeBackup(const QString& text, const QString& path);
  // Removes the backup of `path` and gives its text; absent when none.
  QFuture<std::optional<QString>> takeBackup(const QString& path);
  // The backup of `path`, left in place.
  QFuture<std::optional<QString>> backup(const QString& path);
  // Removes the backup of `path` when it still holds `text` (a later patch
  // may have replaced it meanwhile); true when removed.
  QFuture<bool> discardBackup(const QString& path, const QString& text);

 private:
  QHash<QString, QString> backups_;  // touched only by jobs on the worker
  SerialWorker worker_;              // last: finishes its jobs before backups_ goes
};

}  // namespace korvantis
