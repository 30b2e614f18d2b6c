// Archived sessions on their way to the disk: each is written (durably)
// before the working file may drop the session it holds; a write that fails
// is told in the chat and made again at the next save or at the quit.
#include "app_view_model.h"

#include "base/log.h"
#include "base/text.h"

#include <QCoroFuture>
#include <QPointer>
#include <algorithm>

namespace korvantis {

namespace {

const QString kLogTag = QStringLiteral("[Session] ");

QString sessionAuthor(AppLanguage language) {
  return bilingual(language, QStringLiteral("Session"), QStringLiteral("Сессия"));
}

// Puts the artifacts into the task of that id, when it has none yet.
bool attachToTask(QList<TaskItem>& queue, const QUuid& taskID, const QList<TaskArtifact>& artifacts) {
  for (TaskItem& task : queue) {
    if (task.id != taskID) continue;
    if (!task.artifacts.isEmpty()) return false;
    task.artifacts = artifacts;
    return true;
  }
  return false;
}

}  // namespace

ArchivedSession* AppViewModel::findArchive(const QUuid& id) {
  for (ArchivedSession& session : archivedSessions_)
    if (session.id == id) return &session;
  return nullptr;
}

void AppViewModel::writeArchive(const QUuid& id, bool holdsSession) {
  const ArchivedSession* session = findArchive(id);
  if (!session) {
    pendingArchives_.remove(id);
    return;
  }
  const bool known = pendingArchives_.contains(id);
  PendingArchive& pending = pendingArchives_[id];
  // An archive whose first write is still to land keeps holding its session.
  pending.holdsSession = known ? pending.holdsSession || holdsSession : holdsSession;
  pending.failed = false;
  pending.generation = ++archiveWriteGeneration_;
  pending.write = sessionArchiveStore_->save(*session);
  awaitArchiveWrite(id, pending.generation, pending.write);
}

QCoro::Task<> AppViewModel::awaitArchiveWrite(QUuid id, quint64 generation,
                                              QFuture<SessionArchiveStore::Result> write) {
  QPointer<AppViewModel> self(this);
  const SessionArchiveStore::Result result = co_await write;
  if (self) noteArchiveWritten(id, generation, result);
}

void AppViewModel::noteArchiveWritten(const QUuid& id, quint64 generation, const SessionArchiveStore::Result& result) {
  const auto pending = pendingArchives_.find(id);
  if (pending == pendingArchives_.end()) return;  // the archive went meanwhile
  ArchivedSession* session = findArchive(id);
  if (!session) {
    pendingArchives_.erase(pending);
    saveHeldSession();
    return;
  }
  if (result.ok()) {
    // The session is on the disk now, whatever is written after.
    pending->holdsSession = false;
    archiveSaveFailing_ = false;
    if (pending->generation == generation) {
      pendingArchives_.erase(pending);
      if (!archivedSessions_.isEmpty() && archivedSessions_.first().id == id) {
        keptArchive_ = id;
        keptArchiveFile_ = result.written;
      } else if (result.written) {
        // Read from there when used, and let go of here.
        session->snapshot = *result.written;
      }
    }
    saveHeldSession();
    return;
  }
  if (pending->generation != generation) return;  // a newer write decides
  pending->failed = true;
  logLine(kLogTag + QStringLiteral("Could not write the archived session ") + session->title +
          QStringLiteral(": ") + result.error);
  noteArchiveFailure(session->title, result.error, pending->holdsSession);
}

void AppViewModel::noteArchiveFailure(const QString& title, const QString& reason, bool holdsSession) {
  // The notice is itself a change to save, which tries the write again:
  // told once, it cannot repeat itself while the disk stays full.
  if (std::exchange(archiveSaveFailing_, true)) return;
  QString text;
  if (holdsSession) {
    text = bilingual(appLanguage_,
                     QStringLiteral("The session \"") + title + QStringLiteral("\" could not be archived: ") + reason +
                         QStringLiteral(". It stays the saved session until its archive is written; that is tried "
                                        "again at the next save and at the quit."),
                     QStringLiteral("Не удалось архивировать сессию «") + title + QStringLiteral("»: ") + reason +
                         QStringLiteral(". Она остаётся сохранённой сессией, пока архив не записан; запись "
                                        "повторится при следующем сохранении и при выходе."));
  } else {
    text = bilingual(appLanguage_,
                     QStringLiteral("The archived session \"") + title + QStringLiteral("\" could not be saved again: ") +
                         reason +
                         QStringLiteral(". Its archive on the disk is as it was; the save is tried again at the next "
                                        "save and at the quit."),
                     QStringLiteral("Не удалось заново сохранить архивную сессию «") + title + QStringLiteral("»: ") +
                         reason +
                         QStringLiteral(". Архив на диске остался прежним; сохранение повторится при следующем "
                                        "сохранении и при выходе."));
  }
  postSystemMessage(sessionAuthor(appLanguage_), text);
}

void AppViewModel::attachArtifactsToArchive(const QUuid& taskID, const QList<TaskArtifact>& artifacts) {
  const QUuid id = archiveOfTask_.value(taskID);
  if (id.isNull() || !findArchive(id)) return;
  changeArchive(id, [taskID, artifacts](SessionSnapshot& snapshot) {
    return attachToTask(snapshot.taskQueue, taskID, artifacts);
  });
}

void AppViewModel::changeArchive(const QUuid& id, std::function<bool(SessionSnapshot&)> change) {
  ArchivedSession* session = findArchive(id);
  if (!session) return;
  if (archiveIsInMemory(id) || session->snapshot.isDecoded()) {
    // In memory: changed there and written again (after the write under
    // way, which keeps the copy it had).
    if (!change(*session->snapshot.operator->())) return;
    Q_EMIT archivedSessionsChanged();
    writeArchive(id, false);
    return;
  }
  updateArchive(id, std::move(change));
}

QCoro::Task<> AppViewModel::updateArchive(QUuid id, std::function<bool(SessionSnapshot&)> change) {
  QPointer<AppViewModel> self(this);
  // Read, changed and written again in one step of the store's, so that
  // two changes of the same archive do not undo each other.
  // The future is made before the co_await, not in it: GCC 12 destroys
  // such temporaries of a co_await expression twice.
  QFuture<SessionArchiveStore::Update> updating = sessionArchiveStore_->update(id, change);
  SessionArchiveStore::Update update = co_await updating;
  if (!self) co_return;
  ArchivedSession* session = findArchive(id);
  // Gone meanwhile, or nothing to change.
  if (!session || (!update.changed && update.result.ok())) co_return;
  if (!update.changed || !update.record) {
    noteArchiveFailure(session->title, update.result.error, false);
    co_return;
  }
  if (archiveIsInMemory(id)) {
    // Kept in memory meanwhile (a failed write to be made again): the
    // change joins that copy.
    if (change(*session->snapshot.operator->())) writeArchive(id, false);
    co_return;
  }
  if (update.result.ok()) {
    archiveSaveFailing_ = false;
    if (update.result.written) session->snapshot = *update.result.written;
  } else {
    // Kept in memory as changed, and written again later.
    session->snapshot = update.record->snapshot;
    PendingArchive& pending = pendingArchives_[id];
    pending.generation = ++archiveWriteGeneration_;
    pending.failed = true;
    noteArchiveFailure(session->title, update.result.error, false);
  }
  Q_EMIT archivedSessionsChanged();
}

void AppViewModel::releaseKeptArchive() {
  const QUuid id = std::exchange(keptArchive_, QUuid());
  const std::optional<ArchivedSnapshot> file = std::exchange(keptArchiveFile_, std::nullopt);
  if (id.isNull() || !file || pendingArchives_.contains(id)) return;
  if (ArchivedSession* session = findArchive(id)) session->snapshot = *file;
}

void AppViewModel::forgetArchive(const QUuid& id) {
  pendingArchives_.remove(id);
  if (id == keptArchive_) {
    keptArchive_ = QUuid();
    keptArchiveFile_.reset();
  }
  for (auto it = archiveOfTask_.begin(); it != archiveOfTask_.end();)
    it = it.value() == id ? archiveOfTask_.erase(it) : std::next(it);
}

bool AppViewModel::sessionWaitsForArchives() const {
  return std::any_of(pendingArchives_.cbegin(), pendingArchives_.cend(),
                     [](const PendingArchive& pending) { return pending.holdsSession; });
}

void AppViewModel::retryFailedArchives() {
  QList<QUuid> failed;
  for (auto it = pendingArchives_.cbegin(); it != pendingArchives_.cend(); ++it)
    if (it->failed) failed.append(it.key());
  for (const QUuid& id : failed) writeArchive(id, false);
}

void AppViewModel::saveHeldSession() {
  if (!sessionSaveHeld_ || sessionWaitsForArchives()) return;
  sessionSaveHeld_ = false;
  if (!isRestoringSession) sessionStore_->save(makeSessionSnapshotForSave());
}

QFuture<void> AppViewModel::saveSessionForQuit() {
  // Each archive not yet on the disk is waited for, and written once more
  // when its last write failed.
  bool sessionArchived = true;
  for (auto it = pendingArchives_.begin(); it != pendingArchives_.end(); ++it) {
    const ArchivedSession* session = findArchive(it.key());
    if (!session) continue;
    SessionArchiveStore::Result result;
    if (!it->failed) result = it->write.result();
    if (it->failed || !result.ok()) result = sessionArchiveStore_->save(*session).result();
    if (result.ok()) continue;
    logLine(kLogTag + QStringLiteral("Could not write the archived session ") + session->title +
            QStringLiteral(" at the quit: ") + result.error);
    if (it->holdsSession) sessionArchived = false;
  }
  pendingArchives_.clear();
  if (!sessionArchived) {
    logLine(kLogTag + QStringLiteral("The saved session is kept: an archive holding it is not on the disk"));
    return {};
  }
  return sessionStore_->save(makeSessionSnapshot());
}

}  // namespace korvantis
