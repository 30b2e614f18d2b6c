/*
 * Keeps the git tab's state and tells observers when it changes. The operations await git, then
 * write what they learned through the setters here, which store a value first and signal after, so
 * a slot reads the new value. Nearly all setters return silently on an equal value, so a refresh
 * that finds nothing new causes no signals from them; the diff's lines are the exception. Folder
 * and language are asked of the source at each use.
 */
#include "git_tab_model.h"

#include "base/dispose.h"
#include "base/paths.h"
#include "orchestration/app_view_model.h"

namespace korvantis {

GitTabSource gitTabSource(const AppViewModel& viewModel) {
  // Both functions keep this bare pointer, so the view model must outlive the returned source and
  // any model holding it.
  const AppViewModel* vm = &viewModel;
  return GitTabSource{
      [vm] {
        const std::optional<DetectedProject>& project = vm->selectedProject();
        return project ? project->path : homeFolder();
      },
      [vm] { return vm->appLanguage(); },
  };
}

// The runner's callback reads source_ through this model, so a project selected later is picked up
// without rebuilding the runner.
GitTabModel::GitTabModel(GitTabSource source, Clock& clock, QObject* parent)
    : QObject(parent),
      source_(std::move(source)),
      runner_([this] { return repositoryURL(); }, clock) {}

QString GitTabModel::repositoryURL() const {
  return source_.repositoryFolder ? source_.repositoryFolder() : homeFolder();
}

AppLanguage GitTabModel::language() const { return source_.language ? source_.language() : AppLanguage::ru; }

QList<GitFileEntry> GitTabModel::conflictedChanges() const {
  QList<GitFileEntry> conflicted;
  for (const GitFileEntry& entry : files_)
    if (entry.isConflicted) conflicted.append(entry);
  return conflicted;
}

// Goes by the entry's own flag, not stagedFiles_: toggleStage() changes only that set, so this
// list follows at the next refresh. An entry both staged and conflicted appears only in
// conflictedChanges(), which keeps the three lists disjoint.
QList<GitFileEntry> GitTabModel::stagedChanges() const {
  QList<GitFileEntry> staged;
  for (const GitFileEntry& entry : files_)
    if (entry.isStaged && !entry.isConflicted) staged.append(entry);
  return staged;
}

QList<GitFileEntry> GitTabModel::unstagedChanges() const {
  QList<GitFileEntry> unstaged;
  for (const GitFileEntry& entry : files_)
    if (!entry.isStaged && !entry.isConflicted) unstaged.append(entry);
  return unstaged;
}

void GitTabModel::setBranch(const QString& branch) {
  if (branch_ == branch) return;
  branch_ = branch;
  Q_EMIT branchChanged();
}

void GitTabModel::setBranches(const QStringList& branches) {
  if (branches_ == branches) return;
  branches_ = branches;
  Q_EMIT branchesChanged();
}

void GitTabModel::setFiles(QList<GitFileEntry> files) {
  if (files_ == files) return;
  files_ = std::move(files);
  Q_EMIT filesChanged();
}

void GitTabModel::setStagedFiles(QSet<QByteArray> staged) {
  if (stagedFiles_ == staged) return;
  stagedFiles_ = std::move(staged);
  Q_EMIT stagedFilesChanged();
}

void GitTabModel::setCommitMessage(const QString& message) {
  if (commitMessage_ == message) return;
  commitMessage_ = message;
  Q_EMIT commitMessageChanged();
}

void GitTabModel::setLogEntries(const QStringList& entries) {
  if (logEntries_ == entries) return;
  logEntries_ = entries;
  Q_EMIT logEntriesChanged();
}

void GitTabModel::setIsLoading(bool loading) {
  if (isLoading_ == loading) return;
  isLoading_ = loading;
  Q_EMIT isLoadingChanged();
}

// The flag is stored before the text, so a slot on statusMessageChanged already sees the matching
// error state.
void GitTabModel::setStatus(const QString& message, bool isError) {
  if (statusIsError_ != isError) {
    statusIsError_ = isError;
    Q_EMIT statusIsErrorChanged();
  }
  if (statusMessage_ != message) {
    statusMessage_ = message;
    Q_EMIT statusMessageChanged();
  }
}

void GitTabModel::setShowLog(bool show) {
  if (showLog_ == show) return;
  showLog_ = show;
  Q_EMIT showLogChanged();
}

void GitTabModel::setShowDiff(bool show) {
  if (showDiff_ == show) return;
  showDiff_ = show;
  Q_EMIT showDiffChanged();
  if (show) return;
  // The sheet is gone: a long diff's text and lines go with it, freed off
  // the window's thread.
  const bool hadFile = !diffFile_.isEmpty(), hadRaw = !diffRaw_.isEmpty(), hadLines = !diffLines_.isEmpty();
  // The exchange empties both members, which is why the three flags are taken beforehand; all
  // fields are empty before the first of these signals goes out.
  disposeOffThread(std::make_pair(std::exchange(diffRaw_, QString()), std::exchange(diffLines_, GitDiffLines())));
  diffFile_.clear();
  if (hadFile) Q_EMIT diffFileChanged();
  if (hadRaw) Q_EMIT diffRawChanged();
  if (hadLines) Q_EMIT diffLinesChanged();
}

void GitTabModel::setDiff(const QString& file, const QString& raw, GitDiffLines lines) {
  if (diffFile_ != file) {
    diffFile_ = file;
    Q_EMIT diffFileChanged();
  }
  if (diffRaw_ != raw) {
    diffRaw_ = raw;
    Q_EMIT diffRawChanged();
  }
  // Every load gives new line identities.
  diffLines_ = std::move(lines);
  Q_EMIT diffLinesChanged();
}

}  // namespace korvantis
