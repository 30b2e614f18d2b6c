// Which files the git tab still takes for conflicts once git no longer
// lists them as unmerged: in a merge, rebase, cherry-pick or revert under
// way, a file whose conflict was resolved in the index (git keeps its
// conflict's stages for an undo) while a whole conflict block is still in
// its staged text. Any other text, a heading underlined with "=======" or
// a conflict shown as a sample, is committed as git commits it.
#include "git_tab_model.h"

#include "base/background_pool.h"

#include <QCoroFuture>
#include <QFileInfo>
#include <QPointer>
#include <QtConcurrent>

namespace korvantis {

namespace {

QStringList readOnly(QStringList words) {
  words.prepend(QStringLiteral("--no-optional-locks"));
  return words;
}

// The git folder's entries that say an operation is under way and stopped.
const QStringList& operationEntries() {
  static const QStringList entries{QStringLiteral("MERGE_HEAD"), QStringLiteral("CHERRY_PICK_HEAD"),
                                   QStringLiteral("REVERT_HEAD"), QStringLiteral("rebase-merge"),
                                   QStringLiteral("rebase-apply")};
  return entries;
}

bool operationUnderWay(const QByteArray& gitFolder) {
  const QString folder = QFile::decodeName(gitFolder);
  for (const QString& entry : operationEntries())
    if (QFileInfo::exists(folder + QLatin1Char('/') + entry)) return true;
  return false;
}

// Paths in groups whose command lines stay well below the length one
// argument may have (the shell gets the whole line as one).
QList<QList<QByteArray>> inGroups(const QList<QByteArray>& paths) {
  constexpr qsizetype kLineBudget = 64 * 1024;
  QList<QList<QByteArray>> groups;
  qsizetype length = 0;
  for (const QByteArray& path : paths) {
    const qsizetype cost = 4 * path.size() + 24;  // quoted, with its pathspec magic
    if (groups.isEmpty() || length + cost > kLineBudget) {
      groups.append(QList<QByteArray>());
      length = 0;
    }
    groups.last().append(path);
    length += cost;
  }
  return groups;
}

}  // namespace

QStringList GitTabModel::resolvedConflictsCommand() {
  return readOnly({QStringLiteral("ls-files"), QStringLiteral("--resolve-undo"), QStringLiteral("-z"),
                   QStringLiteral("--full-name"), QStringLiteral("--"), QStringLiteral(":(top)")});
}

QCoro::Task<GitTabModel::ConflictCheck> GitTabModel::conflictsLeftInIndex(GitCommandResult resolved) {
  ConflictCheck check;
  if (resolved.timedOut) {
    check.timedOutCommand = GitCommandRunner::commandLine(resolvedConflictsCommand());
    co_return check;
  }
  const QList<QByteArray> candidates = parseGitResolveUndoPaths(wholeRecords(resolved.output, '\0'));
  if (candidates.isEmpty()) co_return check;

  QPointer<GitTabModel> self(this);
  const QStringList gitFolderCommand = readOnly({QStringLiteral("rev-parse"), QStringLiteral("--absolute-git-dir")});
  const GitCommandResult folder = co_await runner_.runGit(gitFolderCommand);
  if (!self) co_return check;
  if (folder.timedOut) {
    check.timedOutCommand = GitCommandRunner::commandLine(gitFolderCommand);
    co_return check;
  }
  if (!folder.succeeded) co_return check;
  QByteArray gitFolder = folder.output;
  if (gitFolder.endsWith('\n')) gitFolder.chop(1);
  // The git folder may sit on a slow disk: looked at off the window's thread.
  QFuture<bool> lookingAt = QtConcurrent::run(&backgroundPool(), operationUnderWay, gitFolder);
  const bool underWay = co_await lookingAt;
  if (!self || !underWay) co_return check;

  const QStringList search{QStringLiteral("grep"),       QStringLiteral("--cached"),    QStringLiteral("-I"),
                           QStringLiteral("-n"),         QStringLiteral("-z"),          QStringLiteral("--full-name"),
                           QStringLiteral("--no-color"), QStringLiteral("--no-column"), QStringLiteral("-E"),
                           QStringLiteral("-e"),         QStringLiteral("^(<{7,}|={7,}|>{7,})")};
  for (const QList<QByteArray>& group : inGroups(candidates)) {
    const GitCommandResult found = co_await runner_.runGit(readOnly(search), group);
    if (!self) co_return check;
    if (found.timedOut) {
      check.timedOutCommand = GitCommandRunner::commandLine(readOnly(search));
      co_return check;
    }
    // Exit status 1: nothing matched.
    check.paths.append(parseGitConflictBlockPaths(wholeRecords(found.output, '\n')));
  }
  co_return check;
}

}  // namespace korvantis
