#pragma once
// The git tab's texts in both interface languages.
#include "model/app_language.h"

#include <QString>

namespace korvantis::GitTexts {

QString switchedTo(AppLanguage language, const QString& branch);  // "Switched to main"
QString commitCreated(AppLanguage language);
QString noDiff(AppLanguage language);  // the empty diff; also the sheet's empty state
// A commit refused while git lists these files as unmerged.
QString unresolvedConflicts(AppLanguage language, const QStringList& paths);
// A command stopped because it did not end within `minutes`.
QString timedOut(AppLanguage language, const QString& command, int minutes);
// A command's output passed `limitBytes` and was cut there: only its start shows.
QString outputCut(AppLanguage language, const QString& command, qsizetype limitBytes);

// A path as drawn on one line: its line breaks show as "↵".
QString oneLinePath(const QString& path);

QString changesTitle(AppLanguage language);
QString conflictsGroup(AppLanguage language);
QString stagedGroup(AppLanguage language);
QString unstagedGroup(AppLanguage language);
QString loading(AppLanguage language);
QString commitTitle(AppLanguage language);
QString commitPlaceholder(AppLanguage language);
QString commitFieldLabel(AppLanguage language);
QString commitButton(AppLanguage language);
QString commitButtonLabel(AppLanguage language);

QString branchSelector(AppLanguage language);
QString refreshBranches(AppLanguage language);
QString refresh(AppLanguage language);
QString refreshRepository(AppLanguage language);
QString stage(AppLanguage language);
QString unstage(AppLanguage language);
QString showDiff(AppLanguage language);
QString noChanges(AppLanguage language);
QString workingDirectoryClean(AppLanguage language);

QString push(AppLanguage language);
QString pull(AppLanguage language);
QString pullRequest(AppLanguage language);
QString commitLog(AppLanguage language);

QString copyDiffLabel(AppLanguage language);  // the copy button's text
QString copyDiff(AppLanguage language);       // its accessibility label
QString close(AppLanguage language);
QString closeDiff(AppLanguage language);

}  // namespace korvantis::GitTexts
