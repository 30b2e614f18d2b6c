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

// What the chat says when an archive could not be written: the first write
// of a session left (which session.json keeps, or which only History holds
// now), or a later one.
QString archiveFailureText(AppLanguage language, const QString& title, const QString& reason, bool unwritten,
                           bool holdsSession) {
  if (unwritten && holdsSession)
    return bilingual(language,
                     QStringLiteral("The session \"") + title + QStringLiteral("\" could not be archived: ") + reason +
                         QStringLiteral(". It stays the saved session until its archive is written; that is tried "
                                        "again at the next save and at the quit."),
                     QStringLiteral("Не удалось архивировать сессию «") + title + QStringLiteral("»: ") + reason +
                         QStringLiteral(". Она остаётся сохранённой сессией, пока архив не записан; запись "
                                        "повторится при следующем сохранении и при выходе."));
  if (unwritten)
    return bilingual(language,
                     QStringLiteral("The session \"") + title + QStringLiteral("\" could not be archived: ") + reason +
                         QStringLiteral(". It is kept here, in History, until its archive is written; that is tried "
                                        "again at the next save and at the quit, which says so if it cannot."),
                     QStringLiteral("Не удалось архивировать сессию «") + title + QStringLiteral("»: ") + reason +
                         QStringLiteral(". Она хранится здесь, в истории, пока архив не записан; запись повторится "
                                        "при следующем сохранении и при выходе, который скажет, если не сможет."));
  return bilingual(language,
                   QStringLiteral("The archived session \"") + title + QStringLiteral("\" could not be saved again: ") +
                       reason +
                       QStringLiteral(". Its archive on the disk is as it was; the save is tried again at the next "
                                      "save and at the quit."),
                   QStringLiteral("Не удалось заново сохранить архивную сессию «") + title + QStringLiteral("»: ") +
                       reason +
                       QStringLiteral(". Архив на диске остался прежним; сохранение повторится при следующем "
                                      "сохранении и при выходе."));
}

}  // namespace

ArchivedSession* AppViewModel::findArchive(const QUuid& id) {
  for (ArchivedSession& session : archivedSessions_)
    if (session.id == id) return &session;
  return nullptr;
}

void AppViewModel::writeArchive(const QUuid& id, bool firstWrite, bool holdsSession) {
  const ArchivedSession* session = findArchive(id);
  if (!session) {
    pendingArchives_.remove(id);
    return;
  }
  PendingArchive& pending = pendingArchives_[id];
  // An archive whose first write is still to land keeps holding its session.
  if (firstWrite) {
    pending.unwritten = true;
    pending.holdsSession = holdsSession;
  }
  pending.failed = false;
  pending.generation = ++archiveWriteGeneration_;
  pending.write = sessionArchiveStore_->save(*session);
  awaitArchiveWrite(id, pending.generation, pending.write);
}

QCoro::Task<> AppViewModel::awaitArchiveWrite(QUuid id, quint64 generation,
                                              QFuture<SessionArchiveStore::Result> write) {
  QPointer<AppViewModel> self(this);
  // A write that has already ended resumes here at once, inside the call
  // that started it; a new session or a restore then goes on to empty the
  // chat, and a failure's notice (told only once) would go with it. So the
  // outcome is always taken on a later turn of the event loop.
  SessionArchiveStore::Result result = co_await write;
  if (!self) co_return;
  QMetaObject::invokeMethod(
      this,
      [this, id, generation, result = std::move(result)] { noteArchiveWritten(id, generation, result); },
      Qt::QueuedConnection);
}

void AppViewModel::noteArchiveWritten(const QUuid& id, quint64 generation, const SessionArchiveStore::Result& result) {
  // The quit's save waits for the writes itself and decides what follows.
  if (quitSaving_) return;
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
    pending->unwritten = false;
    pending->holdsSession = false;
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
  noteArchiveFailure(id, result.error);
  // Nothing holds the saves for this one: the working file goes on.
  saveHeldSession();
}

void AppViewModel::noteArchiveFailure(const QUuid& id, const QString& reason) {
  // Told once per archive: the notice is itself a change to save, which
  // tries the write again, so it cannot repeat itself while the disk stays
  // full. Every other archive that fails is told in its turn.
  const auto pending = pendingArchives_.find(id);
  const ArchivedSession* session = findArchive(id);
  if (pending == pendingArchives_.end() || !session || quitSaving_) return;
  if (std::exchange(pending->told, true)) return;
  postSystemMessage(sessionAuthor(appLanguage_), archiveFailureText(appLanguage_, session->title, reason,
                                                                    pending->unwritten, pending->holdsSession));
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
    writeArchive(id, /*firstWrite=*/false);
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
    postSystemMessage(sessionAuthor(appLanguage_),
                      archiveFailureText(appLanguage_, session->title, update.result.error, false, false));
    co_return;
  }
  if (archiveIsInMemory(id)) {
    // Kept in memory meanwhile (a failed write to be made again): the
    // change joins that copy.
    if (change(*session->snapshot.operator->())) writeArchive(id, /*firstWrite=*/false);
    co_return;
  }
  if (update.result.ok()) {
    if (update.result.written) session->snapshot = *update.result.written;
  } else {
    // Kept in memory as changed, and written again later.
    session->snapshot = update.record->snapshot;
    PendingArchive& pending = pendingArchives_[id];
    pending.generation = ++archiveWriteGeneration_;
    pending.failed = true;
    noteArchiveFailure(id, update.result.error);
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
  // An archive on its first way to the disk is waited for (the working file
  // is not replaced before it lands); one that failed only while the
  // working file holds its session.
  return std::any_of(pendingArchives_.cbegin(), pendingArchives_.cend(), [](const PendingArchive& pending) {
    return pending.holdsSession || (pending.unwritten && !pending.failed);
  });
}

void AppViewModel::retryFailedArchives() {
  QList<QUuid> failed;
  for (auto it = pendingArchives_.cbegin(); it != pendingArchives_.cend(); ++it)
    if (it->failed) failed.append(it.key());
  for (const QUuid& id : failed) writeArchive(id, /*firstWrite=*/false);
}

void AppViewModel::saveHeldSession() {
  if (!sessionSaveHeld_ || sessionWaitsForArchives() || quitSaving_) return;
  sessionSaveHeld_ = false;
  if (!isRestoringSession) startSessionSave(makeSessionSnapshotForSave());
}

}  // namespace korvantis
