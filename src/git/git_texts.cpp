/*
 * Supplies the git tab's wording in English or Russian, chosen on each call by the language
 * argument. Fixed texts go through pick(), while sentences with placeholders go to bilingual() as
 * templates and are filled afterwards. Nothing is stored, so after a language change the caller
 * has to ask for its texts again. Paths, branches and commands come from outside and may contain
 * percent signs, so the order in which placeholders are filled matters.
 */
#include "git_texts.h"

#include "artifacts/text_lines.h"

namespace korvantis::GitTexts {

QString oneLinePath(const QString& path) {
  // A file name may hold line breaks; each shows as a mark of its own
  // (CR LF as one), not as a blank that would hide it.
  const QChar mark(0x21B5);  // ↵
  QString line;
  // The result is never longer than the path, since each character yields one character or none.
  line.reserve(path.size());
  for (qsizetype i = 0; i < path.size(); ++i) {
    const QChar c = path.at(i);
    // Skips the CR of a CR LF pair and lets the LF produce the single mark: "a", CR, LF, "b"
    // becomes "a↵b". The bounds check covers a CR at the very end, which is handled below like a
    // lone one.
    if (c == QLatin1Char('\r') && i + 1 < path.size() && path.at(i + 1) == QLatin1Char('\n')) continue;
    line += isLineBreak(c) ? mark : c;
  }
  return line;
}

namespace {

// The literals are decoded as UTF-8, which the Russian texts need, so this source must stay in
// that encoding.
QString pick(AppLanguage language, const char* english, const char* russian) {
  return bilingual(language, QString::fromUtf8(english), QString::fromUtf8(russian));
}

}  // namespace

// The branch is appended and not filled into a template, so a "%1" in its name stays as typed.
QString switchedTo(AppLanguage language, const QString& branch) {
  return pick(language, "Switched to", "Переключено на") + QLatin1Char(' ') + branch;
}
QString commitCreated(AppLanguage language) { return pick(language, "Commit created", "Коммит создан"); }
QString noDiff(AppLanguage language) {
  return pick(language, "No diff (new or binary file)", "Нет различий (новый файл или бинарный)");
}
QString unresolvedConflicts(AppLanguage language, const QStringList& paths) {
  // The first few files by name; a long list would fill the tab.
  constexpr qsizetype kNamed = 5;
  QStringList named;
  // Line breaks in names are made visible here, so that one file cannot look like several lines of
  // the message.
  for (qsizetype i = 0; i < paths.size() && i < kNamed; ++i) named.append(oneLinePath(paths.at(i)));
  QString files = named.join(QStringLiteral(", "));
  // With 7 paths the first five are named and " and 2 more" follows; with exactly 5 there is no
  // tail. The count is filled into the tail before it is joined on, so percent signs in the file
  // names are not touched.
  if (paths.size() > kNamed)
    files += bilingual(language, QStringLiteral(" and %1 more"), QStringLiteral(" и ещё %1")).arg(paths.size() - kNamed);
  return bilingual(language,
                   QStringLiteral("Cannot commit: unresolved conflicts in %1. Resolve them, stage the files and "
                                  "commit again."),
                   QStringLiteral("Коммит невозможен: не разрешены конфликты в %1. Разрешите их, добавьте файлы "
                                  "в индекс и повторите коммит."))
      .arg(files);
}

// The order of the two arg() calls matters. The minutes go in first and the command last; the
// other way round, a "%1" inside the command would be taken for the place of the minutes.
QString timedOut(AppLanguage language, const QString& command, int minutes) {
  return bilingual(language, QStringLiteral("Stopped after %1 min without an end: %2"),
                   QStringLiteral("Остановлено через %1 мин без завершения: %2"))
      .arg(minutes)
      .arg(command);
}

// Picks the largest unit that divides the limit exactly, so the number shown is never rounded:
// 1048576 gives "1 MiB", 1572864 gives "1536 KiB" and 1500 gives "1500 B".
QString outputCut(AppLanguage language, const QString& command, qsizetype limitBytes) {
  constexpr qsizetype kKiB = 1024;
  QString size;
  if (limitBytes % (kKiB * kKiB) == 0)
    size = QString::number(limitBytes / (kKiB * kKiB)) + pick(language, " MiB", " МиБ");
  else if (limitBytes % kKiB == 0)
    size = QString::number(limitBytes / kKiB) + pick(language, " KiB", " КиБ");
  else
    size = QString::number(limitBytes) + pick(language, " B", " Б");
  // The two-argument arg() fills both places in one pass, so markers inside the command are not
  // replaced.
  return bilingual(language, QStringLiteral("Output cut at %1, the rest is not shown: %2"),
                   QStringLiteral("Вывод обрезан на %1, остальное не показано: %2"))
      .arg(size, command);
}

QString changesTitle(AppLanguage language) { return pick(language, "Changes", "Изменения"); }
QString conflictsGroup(AppLanguage language) { return pick(language, "Conflicts", "Конфликты"); }
QString stagedGroup(AppLanguage language) { return pick(language, "Staged", "Подготовлено"); }
QString unstagedGroup(AppLanguage language) { return pick(language, "Unstaged", "Не подготовлено"); }
QString loading(AppLanguage language) { return pick(language, "Loading…", "Загрузка…"); }
QString commitTitle(AppLanguage language) { return pick(language, "Commit", "Коммит"); }
QString commitPlaceholder(AppLanguage language) { return pick(language, "Commit message...", "Сообщение коммита..."); }
QString commitFieldLabel(AppLanguage language) { return pick(language, "Commit message", "Сообщение коммита"); }
QString commitButton(AppLanguage language) { return pick(language, "Commit", "Коммит"); }
QString commitButtonLabel(AppLanguage language) { return pick(language, "Create commit", "Создать коммит"); }

QString branchSelector(AppLanguage language) { return pick(language, "Branch selector", "Выбор ветки"); }
QString refreshBranches(AppLanguage language) { return pick(language, "Refresh branches", "Обновить ветки"); }
QString refresh(AppLanguage language) { return pick(language, "Refresh", "Обновить"); }
QString refreshRepository(AppLanguage language) { return pick(language, "Refresh repository", "Обновить репозиторий"); }
QString stage(AppLanguage language) { return pick(language, "Stage", "Добавить в индекс"); }
QString unstage(AppLanguage language) { return pick(language, "Unstage", "Убрать из индекса"); }
QString showDiff(AppLanguage language) { return pick(language, "Show diff", "Показать diff"); }
QString noChanges(AppLanguage language) { return pick(language, "No changes", "Нет изменений"); }
QString workingDirectoryClean(AppLanguage language) {
  return pick(language, "Working directory is clean", "Рабочая директория чистая");
}

QString push(AppLanguage language) { return pick(language, "Push", "Отправить"); }
QString pull(AppLanguage language) { return pick(language, "Pull", "Получить"); }
QString pullRequest(AppLanguage language) { return pick(language, "Pull Request", "Пул-реквест"); }
QString commitLog(AppLanguage language) { return pick(language, "Commit Log", "Лог коммитов"); }

// The English texts of this and the next function are equal but the Russian ones differ, so the
// two cannot be merged.
QString copyDiffLabel(AppLanguage language) { return pick(language, "Copy diff", "Скопировать"); }
QString copyDiff(AppLanguage language) { return pick(language, "Copy diff", "Скопировать diff"); }
QString close(AppLanguage language) { return pick(language, "Close", "Закрыть"); }
QString closeDiff(AppLanguage language) { return pick(language, "Close diff", "Закрыть diff"); }

}  // namespace korvantis::GitTexts
