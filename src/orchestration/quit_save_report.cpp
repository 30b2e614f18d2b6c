#include "quit_save_report.h"

namespace korvantis {

namespace {

QString quotedEn(const QString& title) { return QLatin1Char('"') + title + QLatin1Char('"'); }
QString quotedRu(const QString& title) { return QStringLiteral("«") + title + QStringLiteral("»"); }

}  // namespace

bool QuitSaveReport::complete() const {
  return (working == Working::saved || working == Working::nothingToKeep) && archivesLost.isEmpty() &&
         archiveChangesLost.isEmpty();
}

bool QuitSaveReport::lossless() const {
  return working != Working::changesLost && working != Working::lost && archivesLost.isEmpty() &&
         archiveChangesLost.isEmpty();
}

QString QuitSaveReport::heading(AppLanguage language) const {
  return lossless() ? bilingual(language, QStringLiteral("The disk is full: the sessions were saved where they fit"),
                                QStringLiteral("Диск заполнен: сессии сохранены туда, где нашлось место"))
                    : bilingual(language, QStringLiteral("Not everything could be saved"),
                                QStringLiteral("Не всё удалось сохранить"));
}

QString QuitSaveReport::details(AppLanguage language) const {
  const bool en = language == AppLanguage::en;
  QStringList paragraphs;
  if (!reason.isEmpty())
    paragraphs << (en ? QStringLiteral("The disk refused the write: ") : QStringLiteral("Диск отказал в записи: ")) +
                          reason + QLatin1Char('.');
  for (const QString& title : keptAsSaved)
    paragraphs << (en ? quotedEn(title) +
                            QStringLiteral(" stays the saved session (its archive could not be written): it opens at "
                                           "the next start.")
                      : QStringLiteral("Сессия ") + quotedRu(title) +
                            QStringLiteral(" остаётся сохранённой сессией (её архив не удалось записать): она "
                                           "откроется при следующем запуске."));
  switch (working) {
    case Working::keptInHistory:
      paragraphs << (en ? QStringLiteral("The session you were in is kept in History as ") +
                              quotedEn(keptInHistoryAs) + QLatin1Char('.')
                        : QStringLiteral("Сессия, в которой вы работали, сохранена в истории как ") +
                              quotedRu(keptInHistoryAs) + QLatin1Char('.'));
      break;
    case Working::changesLost:
      paragraphs << (en ? QStringLiteral("Not saved: the latest changes of the session you were in; the copy saved "
                                         "earlier is kept.")
                        : QStringLiteral("Не сохранены последние изменения сессии, в которой вы работали; "
                                         "сохранённая ранее копия не тронута."));
      break;
    case Working::lost:
      paragraphs << (en ? QStringLiteral("Not saved: the session you were in, with its messages, tasks and unsent "
                                         "text.")
                        : QStringLiteral("Не сохранена сессия, в которой вы работали: её сообщения, задачи и "
                                         "неотправленный текст."));
      break;
    case Working::saved:
    case Working::nothingToKeep:
      break;
  }
  for (const QString& title : archivesLost)
    paragraphs << (en ? QStringLiteral("Not saved: the archived session ") + quotedEn(title) +
                            QStringLiteral(", listed in History.")
                      : QStringLiteral("Не сохранена архивная сессия ") + quotedRu(title) +
                            QStringLiteral(" из истории."));
  for (const QString& title : archiveChangesLost)
    paragraphs << (en ? QStringLiteral("Not saved: the latest changes of the archived session ") + quotedEn(title) +
                            QStringLiteral("; its earlier copy is kept.")
                      : QStringLiteral("Не сохранены последние изменения архивной сессии ") + quotedRu(title) +
                            QStringLiteral("; прежняя копия не тронута."));
  if (lossless())
    paragraphs << (en ? QStringLiteral("Nothing is lost. To save everything in its usual place, free some space "
                                       "and press \"Try again\"; or quit.")
                      : QStringLiteral("Ничего не потеряно. Чтобы сохранить всё на обычных местах, освободите место "
                                       "и нажмите «Повторить»; или выйдите."));
  else
    paragraphs << (en ? QStringLiteral("Free some space and press \"Try again\", or quit: what was not saved will be "
                                       "lost.")
                      : QStringLiteral("Освободите место и нажмите «Повторить» или выйдите: то, что не сохранено, "
                                       "будет потеряно."));
  return paragraphs.join(QStringLiteral("\n\n"));
}

QString QuitSaveReport::retryLabel(AppLanguage language) {
  return bilingual(language, QStringLiteral("Try again"), QStringLiteral("Повторить"));
}

QString QuitSaveReport::quitLabel(AppLanguage language) const {
  return lossless() ? bilingual(language, QStringLiteral("Quit"), QStringLiteral("Выйти"))
                    : bilingual(language, QStringLiteral("Quit without saving"),
                                QStringLiteral("Выйти без сохранения"));
}

}  // namespace korvantis
