// What the stores report, told in the chat: a save that failed, and a
// damaged file set aside. And the views that go back to what the disk holds
// when a change of theirs could not be saved.
#include "app_view_model.h"

#include "base/ids.h"
#include "base/text.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>

namespace korvantis {

namespace {

// Worked out for the language of the moment of posting, like the notice it heads, so author and
// text agree even when a notice was held over a language change.
QString storeNoticeAuthor(AppLanguage language) {
  return bilingual(language, QStringLiteral("System"), QStringLiteral("Система"));
}

// `subject` is what the store's report names: an agent's name for a memory,
// a session's title for History.
QString saveFailureNotice(AppLanguage language, StoreKind kind, const QString& reason, const QString& subject) {
  // Both values go into one arg call where the text names them: a reason that itself holds "%2" is
  // then left alone, which two chained calls would replace. Texts without %2 take the single form,
  // since Qt warns about an argument that has no marker. The numbers decide, not the order: the
  // memory text puts %2 before %1.
  const auto text = [&](const char* english, const char* russian) {
    const QString chosen = bilingual(language, QString::fromUtf8(english), QString::fromUtf8(russian));
    return chosen.contains(QLatin1String("%2")) ? chosen.arg(reason, subject) : chosen.arg(reason);
  };
  // There is no default branch, so a compiler that checks enum switches can point at a StoreKind
  // without a text.
  switch (kind) {
    case StoreKind::cliAgents:
      return text("The command-line agents could not be saved: %1. The list shows what is saved.",
                  "Не удалось сохранить CLI-агентов: %1. В списке показано то, что сохранено.");
    case StoreKind::apiAgents:
      return text("The API agents could not be saved: %1. The list shows what is saved.",
                  "Не удалось сохранить API-агентов: %1. В списке показано то, что сохранено.");
    case StoreKind::prompts:
      return text("The agents' instructions could not be saved: %1. The saved instructions are kept.",
                  "Не удалось сохранить инструкции агентов: %1. Оставлены сохранённые инструкции.");
    case StoreKind::persistentAgents:
      return text("The autonomous agents could not be saved: %1. The list shows what is saved.",
                  "Не удалось сохранить автономных агентов: %1. В списке показано то, что сохранено.");
    case StoreKind::agentMemory:
      return text("The memory of the agent \"%2\" could not be saved: %1. Its new entries are kept while the "
                  "program runs and are saved again with the agent's next result.",
                  "Не удалось сохранить память агента «%2»: %1. Новые записи хранятся, пока программа "
                  "работает, и будут сохранены снова со следующим результатом агента.");
    case StoreKind::history:
      // A session without a title would otherwise be told as a pair of empty quotes.
      if (subject.isEmpty())
        return text("A session could not be deleted from History: %1. It stays in History.",
                    "Не удалось удалить сессию из истории: %1. Она остаётся в истории.");
      return text("The session \"%2\" could not be deleted from History: %1. It stays in History.",
                  "Не удалось удалить сессию «%2» из истории: %1. Она остаётся в истории.");
    case StoreKind::settings:
      return text("The settings could not be saved: %1. They apply until the program is closed, and saving "
                  "is tried again at the next change.",
                  "Не удалось сохранить настройки: %1. Они действуют до закрытия программы, а сохранение "
                  "повторится при следующем изменении.");
  }
  // Reached only by a kind without a case; postStoreNotice does not check for an empty text and
  // would post it.
  return QString();
}

// Two questions choose among four texts: whether the file was set aside (keptAs is not empty) and
// whether anything of it was read (entriesKept is not negative). With entriesKept at 0 the file
// still counts as damaged and the text says "entries read: 0"; at -1 it counts as not readable at
// all.
QString setAsideNotice(AppLanguage language, const SetAsideFile& file) {
  const QString name = QFileInfo(file.path).fileName();
  const QString folder = QDir::toNativeSeparators(QFileInfo(file.path).absolutePath());
  const QString keptAs = QFileInfo(file.keptAs).fileName();
  const QString kept = QString::number(file.entriesKept);
  const bool whole = file.entriesKept < 0;
  if (!keptAs.isEmpty() && whole)
    return bilingual(language,
                     QStringLiteral("\"%1\" could not be read and was kept as \"%2\" in %3; the program goes on "
                                    "without it."),
                     QStringLiteral("Файл «%1» не удалось прочитать; он сохранён как «%2» в папке %3, программа "
                                    "продолжает без него."))
        .arg(name, keptAs, folder);
  // The count is made a QString beforehand so that all the values fit the one-pass arg, and a file
  // name with a percent sign stays as it is. It is %4 here but %3 in the last text, which has no
  // kept name.
  if (!keptAs.isEmpty())
    return bilingual(language,
                     QStringLiteral("\"%1\" is damaged: what could not be read was left out (entries read: %4). "
                                    "The file as it was is kept as \"%2\" in %3."),
                     QStringLiteral("Файл «%1» повреждён: то, что не удалось прочитать, пропущено (прочитано "
                                    "записей: %4). Файл целиком сохранён как «%2» в папке %3."))
        .arg(name, keptAs, folder, kept);
  if (whole)
    return bilingual(language,
                     QStringLiteral("\"%1\" in %2 could not be read, nor set aside; the program goes on without "
                                    "it and leaves the file as it is."),
                     QStringLiteral("Файл «%1» в папке %2 не удалось ни прочитать, ни отложить; программа "
                                    "продолжает без него и оставляет файл как есть."))
        .arg(name, folder);
  return bilingual(language,
                   QStringLiteral("\"%1\" in %2 is damaged: what could not be read was left out (entries read: "
                                  "%3); the file could not be set aside and is left as it is."),
                   QStringLiteral("Файл «%1» в папке %2 повреждён: то, что не удалось прочитать, пропущено "
                                  "(прочитано записей: %3); файл не удалось отложить, он оставлен как есть."))
      .arg(name, folder, kept);
}

// One bit of storeSaveFailing_ for each kind: a kind of value 3 gives 8. The values must stay
// below 32, or the shift is undefined.
quint32 storeBit(StoreKind kind) { return 1u << unsigned(kind); }

// Nobody awaits this task, so the id is taken by value: it lives in the coroutine's own frame, and
// the caller may erase the element it came from straight after the call.
QCoro::Task<> deleteTokenLater(ApiAgentStore* store, QUuid id) { co_await store->deleteToken(id); }

}  // namespace

// The connections are made before the waiting files are taken, so that a file set aside in between
// is not missed. One that comes both ways is still told once, as noteStoreFileSetAside drops
// repeats.
void AppViewModel::setupStoreReports() {
  StoreReports& reports = StoreReports::shared();
  // Told on a later turn, also when reported on this thread: after the change
  // that was being saved (a new language) has been made.
  cancellables_.push_back(connect(&reports, &StoreReports::saveOutcome, this, &AppViewModel::noteStoreSaveOutcome,
                                  Qt::QueuedConnection));
  cancellables_.push_back(
      connect(&reports, &StoreReports::setAside, this, &AppViewModel::noteStoreFileSetAside, Qt::QueuedConnection));
  // postHeldStoreNotices does not look at isRestoringSession itself: it relies on this signal
  // coming when the restored chat and language are in place.
  cancellables_.push_back(connect(this, &AppViewModel::launchRestoreFinished, this, &AppViewModel::postHeldStoreNotices));
  // Files set aside before the window's view model was there (the settings
  // file, the command-line agents).
  for (const SetAsideFile& file : reports.takeWaiting()) noteStoreFileSetAside(file);
}

// Tells the first failure of a row, not each one. The outcomes failed, failed, saved, failed give
// two notices: the second finds the bit set, the success clears it, and the last one is news
// again. The row is counted by kind, whatever the subject.
void AppViewModel::noteStoreSaveOutcome(StoreKind kind, const QString& error, const QString& subject) {
  if (error.isEmpty()) {
    storeSaveFailing_ &= ~storeBit(kind);
    return;
  }
  if (storeSaveFailing_ & storeBit(kind)) return;
  storeSaveFailing_ |= storeBit(kind);
  QString named = subject;
  // A memory is reported under its agent's id, while the user knows the name. It is looked up now,
  // so a held notice keeps the name of this moment; an id that does not parse or is not found is
  // shown as it came.
  if (kind == StoreKind::agentMemory) {
    const std::optional<QUuid> id = parseUuid(subject);
    const std::optional<PersistentAgentConfig> agent = id ? findPersistentAgent(*id, false) : std::nullopt;
    if (agent) named = agent->name;
  }
  postStoreNotice([kind, error, named](AppLanguage language) { return saveFailureNotice(language, kind, error, named); });
}

void AppViewModel::noteStoreFileSetAside(const SetAsideFile& file) {
  // The kept name tells one incident from another: the same file damaged again and kept under a
  // new name is told again, while one that could not be set aside is told once for its path.
  const QString key = file.keptAs.isEmpty() ? file.path : file.keptAs;
  if (setAsideTold_.contains(key)) return;
  setAsideTold_.insert(key);
  postStoreNotice([file](AppLanguage language) { return setAsideNotice(language, file); });
}

void AppViewModel::postStoreNotice(std::function<QString(AppLanguage)> notice) {
  // The launch's restore puts the saved conversation and language in place:
  // what is told before it would be lost, or told in the language before.
  if (isRestoringSession) {
    // The function is held, not its text, so the language is chosen only when it is posted. It
    // must therefore own what it captures.
    heldStoreNotices_.append(std::move(notice));
    return;
  }
  postSystemMessage(storeNoticeAuthor(appLanguage_), notice(appLanguage_));
}

void AppViewModel::postHeldStoreNotices() {
  // The list is emptied before the first notice is posted, so a repeated signal posts nothing
  // twice, and a notice held meanwhile does not change the list being walked.
  for (const auto& notice : std::exchange(heldStoreNotices_, {}))
    postSystemMessage(storeNoticeAuthor(appLanguage_), notice(appLanguage_));
}

// ----- views that follow the disk -----

void AppViewModel::apiAgentsSaved(quint64 ticket, const QList<ApiAgentConfig>& configs, const SaveOutcome& outcome) {
  // Tokens wait for a successful save because a failed one can bring a removed agent back into the
  // list, where it still needs its token.
  if (outcome.ok()) {
    // The tokens of removed agents go once a saved list no longer holds them.
    for (auto it = tokensToDelete_.begin(); it != tokensToDelete_.end();) {
      // The list just saved may still hold the agent, for instance when it was handed over before
      // the removal. The id then waits for a later save.
      if (std::any_of(configs.cbegin(), configs.cend(), [&](const ApiAgentConfig& c) { return c.id == *it; })) {
        ++it;
        continue;
      }
      deleteTokenLater(apiAgentStore_.get(), *it);
      it = tokensToDelete_.erase(it);
    }
  }
  // No value means that the shown list stays as it is, and the remaining steps are skipped with
  // it.
  const std::optional<QList<ApiAgentConfig>> shown = savedApiAgents_.finished(ticket, configs, outcome.ok());
  if (!shown) return;
  // Agents added meanwhile are not on the disk: their tokens go too.
  for (const ApiAgentConfig& config : configs) {
    // With A and C in the list handed over and only A in the one shown, C's token is deleted. Ids
    // already in tokensToDelete_ are left to the loop above, which deletes them after a successful
    // save.
    if (std::none_of(shown->cbegin(), shown->cend(), [&](const ApiAgentConfig& c) { return c.id == config.id; }) &&
        !tokensToDelete_.contains(config.id))
      deleteTokenLater(apiAgentStore_.get(), config.id);
  }
  // An agent that is shown again counts as removed no longer, so its token is not due for
  // deletion.
  for (const ApiAgentConfig& config : *shown) tokensToDelete_.remove(config.id);
  agentVM_->setApiAgents(*shown);
  refreshApiAgentStatuses();
}

// An empty map is a value too and clears the shown prompts; only a missing value leaves them
// alone.
void AppViewModel::agentPromptsSaved(quint64 ticket, const QMap<QString, QString>& prompts, const SaveOutcome& outcome) {
  if (const std::optional<QMap<QString, QString>> shown = savedAgentPrompts_.finished(ticket, prompts, outcome.ok()))
    agentVM_->setAgentPrompts(*shown);
}

// The result tells whether this save succeeded, not whether the shown list was changed.
bool AppViewModel::persistentAgentsSaved(quint64 ticket, const QList<PersistentAgentConfig>& agents,
                                         const SaveOutcome& outcome) {
  if (const std::optional<QList<PersistentAgentConfig>> shown =
          savedPersistentAgents_.finished(ticket, agents, outcome.ok()))
    persistentAgentManager_->setPersistentAgents(*shown);
  return outcome.ok();
}

// Takes the whole record, since the list may no longer hold it. When the list does hold the id,
// nothing is inserted and nothing is told.
void AppViewModel::archiveDeletionFailed(const ArchivedSession& session, const QString& error) {
  QList<ArchivedSession> sessions = archivedSessions_;
  if (std::any_of(sessions.cbegin(), sessions.cend(), [&](const ArchivedSession& s) { return s.id == session.id; }))
    return;
  // Newest first, as listed.
  const auto place = std::find_if(sessions.begin(), sessions.end(),
                                  [&](const ArchivedSession& s) { return s.createdAt < session.createdAt; });
  // The place is before the first strictly older session: one of 11:00 goes between 12:00 and
  // 10:00. An equal time puts it after its equals, and with none older it goes to the end.
  sessions.insert(place, session);
  setArchivedSessions(std::move(sessions));
  // Reported after the session is back in the list, as the notice says that it stays in History.
  StoreReports::shared().saveFinished(StoreKind::history, SaveOutcome::failed(error), session.title);
}

}  // namespace korvantis
