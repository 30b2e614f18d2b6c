// The quit's save. Whatever fits on the disk is written: the archives not
// yet there, then session.json with the session the user was in. When
// session.json must keep a session left whose archive the disk refuses (or
// cannot take the session at all), the session the user was in goes into
// History instead. What could not be written is in the report, which the
// window tells before it goes; asked again, everything is tried again.
#include "app_view_model.h"

#include "base/log.h"
#include "base/text.h"

#include <QCoroFuture>
#include <QPointer>
#include <algorithm>

namespace korvantis {

namespace {

const QString kLogTag = QStringLiteral("[Session] ");

// Whether the session holds anything of the user's: a conversation, a task
// or an unsent text (the notices of a new session alone are not).
bool holdsWork(const SessionSnapshot& snapshot) {
  return !snapshot.taskQueue.isEmpty() || !trimmedWhitespace(snapshot.draftTask).isEmpty() ||
         std::any_of(snapshot.messages.cbegin(), snapshot.messages.cend(),
                     [](const ChatMessage& m) { return m.role != MessageRole::system; });
}

}  // namespace

QCoro::Task<QuitSaveReport> AppViewModel::saveSessionForQuit() {
  QPointer<AppViewModel> self(this);
  // From here on nothing else writes the session or tells the chat.
  quitSaving_ = true;
  if (persistWorkItem) {
    persistWorkItem->cancel();
    persistWorkItem.reset();
  }
  QuitSaveReport report;
  const auto refused = [&report](const QString& why) {
    if (report.reason.isEmpty()) report.reason = why;
  };

  // 1. Each archive not yet on the disk is waited for, and written once more
  // when its last write failed.
  const QList<QUuid> ids = pendingArchives_.keys();
  for (const QUuid& id : ids) {
    if (!pendingArchives_.contains(id)) continue;
    const ArchivedSession* session = findArchive(id);
    if (!session) {
      pendingArchives_.remove(id);
      continue;
    }
    SessionArchiveStore::Result result;
    const bool failedBefore = pendingArchives_[id].failed;
    if (!failedBefore) {
      QFuture<SessionArchiveStore::Result> write = pendingArchives_[id].write;
      if (write.isValid()) result = co_await write;
      if (!self) co_return report;
    }
    if (!pendingArchives_.contains(id) || !(session = findArchive(id))) continue;
    if (failedBefore || !result.ok() || !pendingArchives_[id].write.isValid()) {
      QFuture<SessionArchiveStore::Result> write = sessionArchiveStore_->save(*session);
      result = co_await write;
      if (!self) co_return report;
      if (!pendingArchives_.contains(id) || !(session = findArchive(id))) continue;
    }
    if (result.ok()) {
      pendingArchives_.remove(id);
      continue;
    }
    PendingArchive& pending = pendingArchives_[id];
    pending.failed = true;
    refused(result.error);
    logLine(kLogTag + QStringLiteral("Could not write the archived session ") + session->title +
            QStringLiteral(" at the quit: ") + result.error);
  }

  // 2. What is still not on the disk: a session left that session.json
  // keeps, and archives that only this process holds.
  bool fileHeld = false;
  for (auto it = pendingArchives_.cbegin(); it != pendingArchives_.cend(); ++it) {
    const ArchivedSession* session = findArchive(it.key());
    if (!session) continue;
    if (it->holdsSession) {
      fileHeld = true;
      report.keptAsSaved << session->title;
    } else if (it->unwritten) {
      report.archivesLost << session->title;
    } else {
      report.archiveChangesLost << session->title;
    }
  }

  // 3. The session the user was in: into session.json when nothing keeps it
  // there, else (or when that write fails) into History.
  const SessionSnapshot snapshot = makeSessionSnapshot();
  if (!fileHeld) {
    const SessionStore::Saved saved = co_await writeSessionFile(snapshot);
    if (!self) co_return report;
    if (saved.written) {
      report.working = QuitSaveReport::Working::saved;
      // A copy that an earlier try put into History is not needed now.
      if (!quitKeptArchive_.isNull()) {
        QFuture<SessionArchiveStore::Result> removing = sessionArchiveStore_->remove(quitKeptArchive_);
        co_await removing;
        if (!self) co_return report;
        quitKeptArchive_ = QUuid();
      }
      co_return report;
    }
    refused(saved.reason);
    logLine(kLogTag + QStringLiteral("Could not save the session at the quit: ") + saved.reason);
  } else {
    logLine(kLogTag + QStringLiteral("The saved session is kept: an archive of the session it holds is not on "
                                     "the disk"));
  }
  if (!holdsWork(snapshot)) {
    report.working = QuitSaveReport::Working::nothingToKeep;
    co_return report;
  }
  ArchivedSession kept = archiveOfWorkingSession(snapshot);
  // Tried again, the same record is written again.
  if (!quitKeptArchive_.isNull()) kept.id = quitKeptArchive_;
  QFuture<SessionArchiveStore::Result> write = sessionArchiveStore_->save(kept);
  const SessionArchiveStore::Result result = co_await write;
  if (!self) co_return report;
  if (result.ok()) {
    quitKeptArchive_ = kept.id;
    report.working = QuitSaveReport::Working::keptInHistory;
    report.keptInHistoryAs = kept.title;
    logLine(kLogTag + QStringLiteral("The session was put into History at the quit as ") + kept.title);
    co_return report;
  }
  refused(result.error);
  report.working = !fileHeld && sessionFileHolds_ == workingSession_ ? QuitSaveReport::Working::changesLost
                                                                      : QuitSaveReport::Working::lost;
  logLine(kLogTag + QStringLiteral("Could not keep the session in History at the quit: ") + result.error);
  co_return report;
}

}  // namespace korvantis
