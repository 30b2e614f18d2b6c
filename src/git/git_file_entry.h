#pragma once
// One changed file of the working copy, as the git tab lists it, and the
// readers of git's output that the tab's refresh uses: the status in its
// NUL-separated machine form, the branch list and the one-line log.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace korvantis {

struct GitFileEntry {
  // The path as the list shows it: relative to the repository's top,
  // decoded as UTF-8 with replacement characters; a rename or copy reads
  // "old -> new".
  QString path;
  // One status character: the index column when staged, else the
  // work-tree column; "?" for an untracked file; "U" for a conflict.
  QString status;
  // The index holds a change to commit: the index column holds neither a
  // blank nor "?", and the file is not unmerged.
  bool isStaged = false;
  // A conflict not resolved yet: unmerged (the pairs DD, AU, UD, UA, DU, AA,
  // UU; never staged), or, in a merge, rebase, cherry-pick or revert under
  // way, staged after its conflict with a whole conflict block still in it
  // (staged all the same: it is ticked, and stays a conflict until the
  // block is gone).
  bool isConflicted = false;
  // The path as git wrote it, relative to the repository's top, and a
  // rename's or copy's old path (empty otherwise).
  QByteArray rawPath;
  QByteArray rawOriginalPath;

  // The identity of the entry: its raw path, a rename's two paths apart.
  QByteArray id() const;
  // The paths handed to git for this entry: the old one first for a rename.
  QList<QByteArray> gitPaths() const;

  bool operator==(const GitFileEntry& other) const = default;
};

// The status of "git status --porcelain=v1 -z": one entry per record, in
// git's order. A rename or copy whose old path is missing (output cut
// after its record) gives none.
QList<GitFileEntry> parseGitStatusOutput(const QByteArray& output);
// The start of an output cut off at its end that holds only whole records:
// up to and including the last `terminator` (NUL for the status, a line
// feed for lines); what follows it is part of a record cut in two.
QByteArray wholeRecords(const QByteArray& output, char terminator);
// One record ("XY path", without its NUL) and, for a rename or copy, the
// old path that follows it; nothing for a record shorter than four bytes.
std::optional<GitFileEntry> parseGitStatusRecord(const QByteArray& record,
                                                 const QByteArray& originalPath = QByteArray());

// The files of "git ls-files --resolve-undo -z": those whose conflict was
// resolved in the index (added or removed) since it was last rebuilt, each
// once, in git's order.
QList<QByteArray> parseGitResolveUndoPaths(const QByteArray& output);
// The files that still hold a whole conflict block, read from the lines
// "git grep -z -n" gives for lines that begin with seven or more "<", "="
// or ">": an opening line of N "<" (alone, or before a blank and a name),
// later a line of exactly N "=", later a closing line of N ">". Each file
// once, in its order.
QList<QByteArray> parseGitConflictBlockPaths(const QByteArray& output);
// The staged entries among `paths` become conflicts: status "U", still staged.
void markStagedConflicts(QList<GitFileEntry>& entries, const QList<QByteArray>& paths);

// The local branch names of "git branch --list", in git's order, the
// current branch's "* " mark removed.
QStringList parseGitBranchList(const QString& output);
// The lines of "git log --oneline", whole and in git's order, empty ones left out.
QStringList parseGitLogLines(const QString& output);
// The current branch of "git rev-parse --abbrev-ref HEAD", trimmed.
QString parseGitBranchName(const QString& output);

}  // namespace korvantis
