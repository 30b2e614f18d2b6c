// The git tab's operations on the working copy. Each runs on the main
// thread between its waits for git; the tab may go away meanwhile, so
// nothing of it is touched after a wait before `self` is checked.
#include "git_tab_model.h"

#include "git/git_texts.h"
#include "base/background_pool.h"
#include "base/dispose.h"
#include "base/ids.h"
#include "base/text.h"
#include "base/thread_priority.h"

#include <QCoroFuture>
#include <QPointer>
#include <QtConcurrent>
#include <algorithm>

namespace korvantis {

namespace {

// Reads that take no lock on the repository, so that they never make a
// command that writes the index fail on its lock.
QStringList readOnly(QStringList words) {
  words.prepend(QStringLiteral("--no-optional-locks"));
  return words;
}

// The command's own standard output when it ended well, as far as it holds
// whole records (an output cut at the limit ends inside one); nothing
// otherwise, as a failed command writes only its error.
QByteArray wholeOutputOf(const GitCommandResult& result, char terminator) {
  if (!result.succeeded) return QByteArray();
  return result.outputCut ? wholeRecords(result.output, terminator) : result.output;
}

QString outputOf(const GitCommandResult& result) { return QString::fromUtf8(wholeOutputOf(result, '\n')); }

QStringList statusCommand() {
  return readOnly({QStringLiteral("status"), QStringLiteral("--porcelain=v1"), QStringLiteral("-z")});
}

// The loads of a refresh: branch, status, log, branch list, and the files
// whose conflict was resolved in the index, some of which may still be in
// conflict.
QList<QStringList> refreshCommands(const QStringList& resolvedConflicts) {
  return {readOnly({QStringLiteral("rev-parse"), QStringLiteral("--abbrev-ref"), QStringLiteral("HEAD")}),
          statusCommand(),
          readOnly({QStringLiteral("log"), QStringLiteral("--oneline"), QStringLiteral("-15")}),
          readOnly({QStringLiteral("branch"), QStringLiteral("--list")}),
          resolvedConflicts};
}

QStringList branchListCommand() { return readOnly({QStringLiteral("branch"), QStringLiteral("--list")}); }

QStringList conflictedPaths(const QList<GitFileEntry>& files) {
  QStringList paths;
  for (const GitFileEntry& entry : files)
    if (entry.isConflicted) paths.append(entry.path);
  return paths;
}

// The files the check names, as the list shows them where it lists them.
QStringList shownPaths(const QList<QByteArray>& paths, const QList<GitFileEntry>& files) {
  QStringList shown;
  for (const QByteArray& path : paths) {
    const auto listed = std::find_if(files.cbegin(), files.cend(),
                                     [&path](const GitFileEntry& entry) { return entry.rawPath == path; });
    shown.append(listed != files.cend() ? listed->path : QString::fromUtf8(path));
  }
  return shown;
}

// The sheet's text and lines of one file's unstaged and staged diffs.
struct PreparedDiff {
  QString raw;
  GitDiffLines lines;
};

PreparedDiff prepareDiff(const GitCommandResult& unstaged, const GitCommandResult& staged,
                         const std::optional<QString>& cut, const QString& noDiff) {
  PreparedDiff prepared;
  prepared.raw = trimmedWhitespace(QString::fromUtf8(wholeOutputOf(unstaged, '\n') + wholeOutputOf(staged, '\n')));
  if (prepared.raw.isEmpty() && !cut) {
    prepared.raw = noDiff;
    return prepared;
  }
  if (!prepared.raw.isEmpty()) prepared.lines = GitDiffLines::parse(prepared.raw);
  if (cut) prepared.lines.append(GitDiffLine{newUuid(), GitDiffLineKind::meta, *cut, std::nullopt, std::nullopt});
  return prepared;
}

}  // namespace

QString GitTabModel::shellStatusText(const QString& output) {
  return truncateGraphemes(output, 200, QStringLiteral("..."));
}

QString GitTabModel::outputCutText(const QString& command) const {
  return GitTexts::outputCut(language(), command, runner_.outputLimit());
}

QString GitTabModel::timedOutText(const QString& command, qint64 timeoutMs) const {
  return GitTexts::timedOut(language(), command, int(timeoutMs / 60'000));
}

QCoro::Task<> GitTabModel::refresh() {
  QPointer<GitTabModel> self(this);
  setIsLoading(true);
  const QList<QStringList> commands = refreshCommands(resolvedConflictsCommand());
  // The commands run at the same time; only the waiting is ordered.
  QCoro::Task<GitCommandResult> branchLoad = runner_.runGit(commands[0]);
  QCoro::Task<GitCommandResult> statusLoad = runner_.runGit(commands[1]);
  QCoro::Task<GitCommandResult> logLoad = runner_.runGit(commands[2]);
  QCoro::Task<GitCommandResult> branchesLoad = runner_.runGit(commands[3]);
  QCoro::Task<GitCommandResult> resolvedLoad = runner_.runGit(commands[4]);
  QList<GitCommandResult> loads(commands.size());
  loads[0] = co_await std::move(branchLoad);
  loads[1] = co_await std::move(statusLoad);
  loads[2] = co_await std::move(logLoad);
  loads[3] = co_await std::move(branchesLoad);
  loads[4] = co_await std::move(resolvedLoad);
  if (!self) co_return;
  const ConflictCheck conflicts = co_await conflictsLeftInIndex(loads[4]);
  if (!self) co_return;

  setBranch(parseGitBranchName(outputOf(loads[0])));
  QList<GitFileEntry> files = parseGitStatusOutput(wholeOutputOf(loads[1], '\0'));
  // A conflict added with a whole block still in it stays a conflict.
  markStagedConflicts(files, conflicts.paths);
  QSet<QByteArray> staged;
  for (const GitFileEntry& entry : files)
    if (entry.isStaged) staged.insert(entry.id());
  setFiles(std::move(files));
  setStagedFiles(std::move(staged));
  setLogEntries(parseGitLogLines(outputOf(loads[2])));
  setBranches(parseGitBranchList(outputOf(loads[3])));
  bool timedOut = false;
  for (qsizetype i = 0; i < loads.size() && !timedOut; ++i) {
    if (!loads[i].timedOut) continue;
    setStatus(timedOutText(GitCommandRunner::commandLine(commands[i]), GitCommandRunner::kCommandTimeoutMs), true);
    timedOut = true;
  }
  if (!timedOut && conflicts.timedOutCommand) {
    setStatus(timedOutText(*conflicts.timedOutCommand, GitCommandRunner::kCommandTimeoutMs), true);
    timedOut = true;
  }
  if (!timedOut) {
    // An output cut at the limit lists only what came before the cut.
    for (qsizetype i = 0; i < loads.size(); ++i) {
      if (!loads[i].succeeded || !loads[i].outputCut) continue;
      setStatus(outputCutText(GitCommandRunner::commandLine(commands[i])), true);
      break;
    }
  }
  setIsLoading(false);
}

QCoro::Task<> GitTabModel::refreshBranches() {
  QPointer<GitTabModel> self(this);
  const GitCommandResult result = co_await runner_.runGit(branchListCommand());
  if (!self) co_return;
  setBranches(parseGitBranchList(outputOf(result)));
}

QCoro::Task<> GitTabModel::checkoutBranch(QString name) {
  if (name == branch_) co_return;
  QPointer<GitTabModel> self(this);
  setIsLoading(true);
  // "--" makes git take the name as a branch only, never as a file to restore.
  const QStringList words{QStringLiteral("checkout"), name, QStringLiteral("--")};
  const GitCommandResult result = co_await runner_.runGit(words, {}, true);
  if (!self) co_return;
  if (result.timedOut)
    setStatus(timedOutText(GitCommandRunner::commandLine(words), GitCommandRunner::kCommandTimeoutMs), true);
  else if (result.succeeded)
    setStatus(GitTexts::switchedTo(language(), name), false);
  else
    setStatus(trimmedWhitespace(result.text), true);
  setIsLoading(false);
  co_await refresh();
}

QCoro::Task<> GitTabModel::toggleStage(GitFileEntry entry) {
  QPointer<GitTabModel> self(this);
  const QByteArray id = entry.id();
  if (stagedFiles_.contains(id)) {
    const QStringList restore{QStringLiteral("restore"), QStringLiteral("--staged")};
    co_await runner_.runGit(restore, entry.gitPaths(), true);
    if (!self) co_return;
    QSet<QByteArray> staged = stagedFiles_;
    staged.remove(id);
    setStagedFiles(std::move(staged));
  } else {
    const QStringList add{QStringLiteral("add")};
    co_await runner_.runGit(add, entry.gitPaths(), true);
    if (!self) co_return;
    QSet<QByteArray> staged = stagedFiles_;
    staged.insert(id);
    setStagedFiles(std::move(staged));
  }
}

QCoro::Task<> GitTabModel::commit() {
  QPointer<GitTabModel> self(this);
  setIsLoading(true);
  // A file still unmerged would be committed with its conflict markers once
  // added: git is asked now, since the list may be older than a pull or a
  // merge made elsewhere (the list answers when git cannot).
  const GitCommandResult status = co_await runner_.runGit(statusCommand());
  if (!self) co_return;
  const QStringList conflicts = conflictedPaths(status.succeeded ? parseGitStatusOutput(wholeOutputOf(status, '\0'))
                                                                 : files_);
  if (!conflicts.isEmpty()) {
    setStatus(GitTexts::unresolvedConflicts(language(), conflicts), true);
    setIsLoading(false);
    co_await refresh();
    co_return;
  }
  const QList<GitFileEntry> snapshot = files_;
  const QStringList add{QStringLiteral("add")};
  for (const GitFileEntry& entry : snapshot) {
    // The staged set is read again before each file: a toggle meanwhile counts.
    if (!stagedFiles_.contains(entry.id())) continue;
    co_await runner_.runGit(add, entry.gitPaths(), true);
    if (!self) co_return;
  }
  // A conflict that was added unresolved is no longer unmerged, but its
  // block is still in the text about to be committed.
  const GitCommandResult resolved = co_await runner_.runGit(resolvedConflictsCommand());
  if (!self) co_return;
  const ConflictCheck left = co_await conflictsLeftInIndex(resolved);
  if (!self) co_return;
  if (left.timedOutCommand || !left.paths.isEmpty()) {
    if (left.timedOutCommand)
      setStatus(timedOutText(*left.timedOutCommand, GitCommandRunner::kCommandTimeoutMs), true);
    else
      setStatus(GitTexts::unresolvedConflicts(language(), shownPaths(left.paths, snapshot)), true);
    setIsLoading(false);
    co_await refresh();
    co_return;
  }
  const QStringList words{QStringLiteral("commit"), QStringLiteral("-m"), commitMessage_};
  const GitCommandResult result = co_await runner_.runGit(words, {}, true);
  if (!self) co_return;
  if (result.timedOut) {
    setStatus(timedOutText(QStringLiteral("git commit"), GitCommandRunner::kCommandTimeoutMs), true);
  } else if (result.succeeded) {
    setStatus(GitTexts::commitCreated(language()), false);
    setCommitMessage(QString());
  } else {
    // The message stays, to be corrected and committed again.
    setStatus(result.text, true);
  }
  setIsLoading(false);
  co_await refresh();
}

QCoro::Task<> GitTabModel::showDiff(GitFileEntry entry) {
  QPointer<GitTabModel> self(this);
  const quint64 load = ++diffLoads_;
  const QList<QByteArray> paths = entry.gitPaths();
  const QStringList unstagedDiff = readOnly({QStringLiteral("diff")});
  const QStringList stagedDiff = readOnly({QStringLiteral("diff"), QStringLiteral("--cached")});
  // A diff may run to tens of megabytes: read off the window's thread.
  GitCommandResult unstaged = co_await runner_.runGitReadingOffThread(unstagedDiff, paths);
  if (!self) co_return;
  GitCommandResult staged = co_await runner_.runGitReadingOffThread(stagedDiff, paths);
  if (!self) co_return;
  // A diff cut at the limit shows its whole lines, and says so after them
  // and in the status line (naming the command without the file, which the
  // sheet's title names: a long path would widen the status line).
  std::optional<QString> cut;
  if (unstaged.succeeded && unstaged.outputCut)
    cut = outputCutText(GitCommandRunner::commandLine(unstagedDiff));
  else if (staged.succeeded && staged.outputCut)
    cut = outputCutText(GitCommandRunner::commandLine(stagedDiff));
  // Tens of megabytes are joined, decoded and parsed off the window's
  // thread. (The work is started outside the co_await expression: g++ 12
  // mishandles a lambda's captures inside one.)
  QFuture<PreparedDiff> preparing = QtConcurrent::run(
      &backgroundPool(),
      [unstaged = std::move(unstaged), staged = std::move(staged), cut, noDiff = GitTexts::noDiff(language())] {
        runThisThreadInBackground(kAwaitedWorkNiceSteps);
        return prepareDiff(unstaged, staged, cut, noDiff);
      });
  PreparedDiff prepared = co_await preparing;
  // The tab went away, or another file's diff was asked for meanwhile.
  if (!self || load != diffLoads_) {
    disposeOffThread(std::move(prepared));
    co_return;
  }
  if (cut) setStatus(*cut, true);
  setDiff(entry.path, prepared.raw, std::move(prepared.lines));
  setShowDiff(true);
}

QCoro::Task<> GitTabModel::runShellCommand(QString line) {
  QPointer<GitTabModel> self(this);
  setIsLoading(true);
  const GitCommandResult result = co_await runner_.runLine(line, GitCommandRunner::kRemoteTimeoutMs);
  if (!self) co_return;
  if (result.timedOut)
    setStatus(timedOutText(line, GitCommandRunner::kRemoteTimeoutMs), true);
  else
    setStatus(shellStatusText(result.text), !result.succeeded);
  setIsLoading(false);
  co_await refresh();
}

}  // namespace korvantis
