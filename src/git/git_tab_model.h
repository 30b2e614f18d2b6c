#pragma once
// The git tab's state and its work on the working copy, without widgets:
// the branch, the changed files and which of them the tab treats as
// staged, the commit message, the log, the last result message and the
// diff being shown. Every change of a field is signalled; the tab's views
// observe them and start the operations.
#include "git/git_command_runner.h"
#include "git/git_diff_lines.h"
#include "git/git_file_entry.h"
#include "model/app_language.h"

#include <QObject>
#include <QSet>
#include <functional>

namespace korvantis {

class AppViewModel;

// Where the tab works, and the language it speaks; both asked at each use.
struct GitTabSource {
  std::function<QString()> repositoryFolder;
  std::function<AppLanguage()> language;
};
// The selected project's folder, else the home folder; the view model's language.
GitTabSource gitTabSource(const AppViewModel& viewModel);

class GitTabModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString branch READ branch NOTIFY branchChanged)
  Q_PROPERTY(QStringList branches READ branches NOTIFY branchesChanged)
  Q_PROPERTY(QString commitMessage READ commitMessage WRITE setCommitMessage NOTIFY commitMessageChanged)
  Q_PROPERTY(QStringList logEntries READ logEntries NOTIFY logEntriesChanged)
  Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
  Q_PROPERTY(QString statusMessage READ statusMessage NOTIFY statusMessageChanged)
  Q_PROPERTY(bool statusIsError READ statusIsError NOTIFY statusIsErrorChanged)
  Q_PROPERTY(bool showLog READ showLog WRITE setShowLog NOTIFY showLogChanged)
  Q_PROPERTY(QString diffFile READ diffFile NOTIFY diffFileChanged)
  Q_PROPERTY(QString diffRaw READ diffRaw NOTIFY diffRawChanged)
  Q_PROPERTY(bool showDiff READ showDiff WRITE setShowDiff NOTIFY showDiffChanged)

 public:
  explicit GitTabModel(GitTabSource source, Clock& clock = Clock::system(), QObject* parent = nullptr);

  // The folder every command runs in, read at each use.
  QString repositoryURL() const;
  AppLanguage language() const;
  GitCommandRunner& runner() { return runner_; }

  const QString& branch() const { return branch_; }
  const QStringList& branches() const { return branches_; }
  const QList<GitFileEntry>& files() const { return files_; }
  // The identities (GitFileEntry::id) of the files the tab treats as staged.
  const QSet<QByteArray>& stagedFiles() const { return stagedFiles_; }
  bool isStagedInTab(const GitFileEntry& entry) const { return stagedFiles_.contains(entry.id()); }
  const QString& commitMessage() const { return commitMessage_; }
  void setCommitMessage(const QString& message);
  const QStringList& logEntries() const { return logEntries_; }
  bool isLoading() const { return isLoading_; }
  const QString& statusMessage() const { return statusMessage_; }
  // The last operation that wrote the status message failed.
  bool statusIsError() const { return statusIsError_; }
  bool showLog() const { return showLog_; }
  void setShowLog(bool show);
  const GitDiffLines& diffLines() const { return diffLines_; }
  const QString& diffFile() const { return diffFile_; }
  const QString& diffRaw() const { return diffRaw_; }
  bool showDiff() const { return showDiff_; }
  // Closing the sheet lets the diff go: its file, text and lines are emptied.
  void setShowDiff(bool show);

  // The entries of `files` in conflict (left unmerged, or staged with their
  // markers), those staged otherwise, and the others, each in order.
  QList<GitFileEntry> conflictedChanges() const;
  QList<GitFileEntry> stagedChanges() const;
  QList<GitFileEntry> unstagedChanges() const;

  // Reloads branch, files, staged set, log and branch list: five loads at
  // once (the fifth lists the files whose conflict was resolved in the
  // index, to find those still in conflict), applied in that order when all
  // have returned. A load whose output passed the runner's limit gives what
  // came before the cut, and the status message says so.
  QCoro::Task<> refresh();
  // Reloads only the branch list.
  QCoro::Task<> refreshBranches();
  // Switches to the branch (nothing when it is the current one), then refreshes.
  QCoro::Task<> checkoutBranch(QString name);
  // Stages or unstages the entry's paths, as the staged set says.
  QCoro::Task<> toggleStage(GitFileEntry entry);
  // Adds the staged paths in the order of `files`, commits, then refreshes.
  // While git lists a file as unmerged (asked afresh first) nothing is added
  // or committed, and while a merge, rebase, cherry-pick or revert is under
  // way and a file resolved in it still holds a whole conflict block in its
  // staged text (asked after the adds) nothing is committed: the status
  // message names the conflicts, and the commit message stays. Any other
  // text commits as git commits it.
  QCoro::Task<> commit();
  // Loads the entry's unstaged, then staged diff and opens the diff sheet;
  // a diff cut at the limit ends with a line that says so, and so does the
  // status message. The text is decoded and parsed off the window's thread;
  // a diff asked for later wins over one still loading.
  QCoro::Task<> showDiff(GitFileEntry entry);
  // Runs a whole line ("git push", ...), shows its output, then refreshes.
  QCoro::Task<> runShellCommand(QString line);

  // The status text of a whole-line command: its first 200 characters and
  // "..." when it is longer.
  static QString shellStatusText(const QString& output);

 Q_SIGNALS:
  void branchChanged();
  void branchesChanged();
  void filesChanged();
  void stagedFilesChanged();
  void commitMessageChanged();
  void logEntriesChanged();
  void isLoadingChanged();
  void statusMessageChanged();
  void statusIsErrorChanged();
  void showLogChanged();
  void diffLinesChanged();
  void diffFileChanged();
  void diffRawChanged();
  void showDiffChanged();

 private:
  void setBranch(const QString& branch);
  void setBranches(const QStringList& branches);
  void setFiles(QList<GitFileEntry> files);
  void setStagedFiles(QSet<QByteArray> staged);
  void setLogEntries(const QStringList& entries);
  void setIsLoading(bool loading);
  void setStatus(const QString& message, bool isError);
  void setDiff(const QString& file, const QString& raw, GitDiffLines lines);
  QString timedOutText(const QString& command, qint64 timeoutMs) const;
  QString outputCutText(const QString& command) const;

  // The files still in conflict though git no longer lists them as
  // unmerged: with an operation under way, those resolved in the index
  // (listed by resolvedConflictsCommand()) whose staged text still holds a
  // whole conflict block. A command that timed out is named instead.
  struct ConflictCheck {
    QList<QByteArray> paths;
    std::optional<QString> timedOutCommand;
  };
  static QStringList resolvedConflictsCommand();
  QCoro::Task<ConflictCheck> conflictsLeftInIndex(GitCommandResult resolved);

  GitTabSource source_;
  GitCommandRunner runner_;
  QString branch_;
  QStringList branches_;
  QList<GitFileEntry> files_;
  QSet<QByteArray> stagedFiles_;
  QString commitMessage_;
  QStringList logEntries_;
  bool isLoading_ = false;
  QString statusMessage_;
  bool statusIsError_ = false;
  bool showLog_ = false;
  GitDiffLines diffLines_;
  quint64 diffLoads_ = 0;  // counts the diffs asked for
  QString diffFile_;
  QString diffRaw_;
  bool showDiff_ = false;
};

}  // namespace korvantis
