#pragma once
// The lines of one file's diff as the git tab's diff sheet shows them:
// typed, with the line's number in the old and in the new file.
#include <QList>
#include <QString>
#include <QUuid>
#include <optional>

namespace korvantis {

enum class GitDiffLineKind { added, removed, context, hunk, meta };

struct GitDiffLine {
  QUuid id;  // one per line, new for every parse
  GitDiffLineKind kind = GitDiffLineKind::context;
  // For added and removed lines the line without its sign; for context
  // lines without a leading blank; hunk and meta lines whole.
  QString content;
  std::optional<qint64> oldLine;  // removed and context lines
  std::optional<qint64> newLine;  // added and context lines
};

// One element per line of the text (split at every line feed, empty lines
// kept), in order. Inside a hunk body, as far as its header's counts
// reach, a line's first character alone decides its kind, and git's
// "\ No newline at end of file" is a meta line without numbers. Numbers
// stop at the top of the 64-bit range: a line past it has none. The
// compact form of the same lines is GitDiffLines::parse().
QList<GitDiffLine> parseUnifiedDiff(const QString& text);

}  // namespace korvantis
