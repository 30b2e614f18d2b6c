/*
 * Keeps one earlier text per path in a hash that is read and changed only inside jobs on the
 * worker. As jobs run one after another, no lock is needed, and a look followed by a change within
 * one job cannot be split by another call.
 */
#include "diff_backup_store.h"

namespace korvantis {

DiffBackupStore& DiffBackupStore::shared() {
  static DiffBackupStore store;
  return store;
}

QFuture<void> DiffBackupStore::storeBackup(const QString& text, const QString& path) {
  return worker_.run([this, text, path] { backups_.insert(path, text); });
}

QFuture<std::optional<QString>> DiffBackupStore::takeBackup(const QString& path) {
  return worker_.run([this, path]() -> std::optional<QString> {
    const auto it = backups_.find(path);
    if (it == backups_.end()) return std::nullopt;
    // Copied out first, since erasing ends the iterator's validity.
    QString text = it.value();
    backups_.erase(it);
    return text;
  });
}

QFuture<std::optional<QString>> DiffBackupStore::backup(const QString& path) {
  return worker_.run([this, path]() -> std::optional<QString> {
    const auto it = backups_.constFind(path);
    if (it == backups_.constEnd()) return std::nullopt;
    return it.value();
  });
}

QFuture<bool> DiffBackupStore::discardBackup(const QString& path, const QString& text) {
  return worker_.run([this, path, text] {
    const auto it = backups_.find(path);
    // Comparing and erasing share one job, so no newer backup can slip in between.
    if (it == backups_.end() || it.value() != text) return false;
    backups_.erase(it);
    return true;
  });
}

}  // namespace korvantis
