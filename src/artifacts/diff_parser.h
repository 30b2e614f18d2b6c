#pragma once
// Unified diffs as agents write them: split into one record per file, with
// hunks and numbered lines, and applied to a file's text.
#include <QList>
#include <QRegularExpressionMatch>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <optional>
#include <utility>

namespace korvantis {

enum class DiffLineKind { added, removed, context };

struct DiffHunkLine {
  QUuid id;
  DiffLineKind kind = DiffLineKind::context;
  std::optional<int> oldLine;  // absent for an added line
  std::optional<int> newLine;  // absent for a removed line
  QString content;             // the line without its one-character prefix
};

struct DiffHunk {
  QUuid id;
  QString header;  // the whole "@@ ... @@" line, unchanged
  QList<DiffHunkLine> lines;
  // A "\ No newline at end of file" marker followed the last old / new line.
  bool oldMissingNewline = false;
  bool newMissingNewline = false;
};

struct ParsedDiff {
  QString rawText;   // the section's lines joined with "\n"
  QString filename;  // last path component of the target path
  QString fromPath;  // "--- " path, cleaned, a/ kept
  QString toPath;    // "+++ " path, cleaned, b/ kept; empty when missing
  QList<DiffHunk> hunks;

  int addedCount() const;
  int removedCount() const;
  // toPath when not empty, else fromPath, without a leading a/ or b/.
  QString targetPath() const;
  // The text ends in the "..." that a diff cut short when it was kept as an
  // artifact ends in, inside a last hunk that holds fewer lines than its
  // header counts: the rest of the diff is missing, and applying what is
  // there would write a cut file.
  bool isCutShort() const;
};

struct PatchApplyResult {
  QString text;  // the patched text, or the input unchanged on failure
  bool success = false;
  QString message;
};

namespace DiffParser {

// Messages of apply (English only).
QString appliedMessage();                         // "Patch applied successfully"
QString exceedsBoundariesMessage();               // "Patch exceeds file boundaries."
QString headerFailureMessage(const QString& header);  // "Failed to parse hunk header: …"
QString contextMismatchMessage(int line);         // the hunk that does not fit the file
QString newFileExistsMessage();                   // a new file's diff onto a file with text

QList<ParsedDiff> parse(const QString& text);
QStringList splitFileSections(const QString& text);
std::optional<ParsedDiff> parseFileSection(const QString& section);
// The hunk at `index` (a header line) and the index of the first line after it.
std::pair<std::optional<DiffHunk>, int> parseHunk(const QStringList& lines, int index);
int captureNumber(int group, const QRegularExpressionMatch& match);
QString cleanHeaderPath(const QString& line);
// The index after the body of the hunk whose header is at `index`, bounded
// by the header's line counts; absent when that line is not a hunk header
// whose counts can be read. With `exactCounts` (a diff that git wrote) the
// counts alone bound it; else as agents' diffs are read.
std::optional<int> hunkBodyEndAt(const QStringList& lines, int index, bool exactCounts = false);

// The numbers of a hunk header; a count is absent when the header leaves it
// out (it then means one line).
struct HunkRange {
  int oldStart = 1;
  std::optional<int> oldCount;
  int newStart = 1;
  std::optional<int> newCount;
};
// None when the header has no "@@ -N… +N" part or one of its numbers is not
// a number that fits an int (a header is never read with a wrapped number).
std::optional<HunkRange> parseHunkRange(const QString& header);
// Old and new start numbers of a hunk header.
std::optional<std::pair<int, int>> parseHunkStart(const QString& header);

// Applies every hunk, or none: when any hunk does not fit the text (its
// context differs, it reaches past the end, its header has no start), the
// text comes back unchanged with success false. A hunk goes where git apply
// puts a diff that fits it exactly, or nowhere:
// - a hunk whose old count is 0 inserts after old line N ("@@ -N,0 …");
// - a hunk with context lines, but none after its changes, must end at the
//   end of the text; a hunk without any context is read as git reads a diff
//   made with -U0, and one that only inserts must agree with its new start,
//   which is the only thing that places it;
// - a hunk that says the old text lacks its final newline must meet the end
//   of a text without one;
// - a diff from /dev/null (a new file) fits only the empty text;
// - a text that begins with a byte order mark keeps it, also when the hunks
//   that touch the first line were written without it.
PatchApplyResult apply(const ParsedDiff& diff, const QString& text);

// The file on disk that the diff is meant for: the target path inside the
// home folder, its "Documents" or its "Developer" folder, else the file-name
// search of the automatic diffs. Only relative paths without ".." or hidden
// components are taken, and the result (links resolved) stays inside the
// folder it was found in. Empty when nothing fits.
QString resolveTargetURL(const ParsedDiff& diff);

}  // namespace DiffParser

}  // namespace korvantis
