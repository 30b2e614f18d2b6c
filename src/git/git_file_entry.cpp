#include "git_file_entry.h"

#include "base/text.h"

#include <QSet>
#include <algorithm>

namespace korvantis {

QByteArray GitFileEntry::id() const {
  if (rawOriginalPath.isEmpty()) return rawPath;
  // A path never holds a NUL, so the pair cannot be taken for one path.
  return rawOriginalPath + '\0' + rawPath;
}

QList<QByteArray> GitFileEntry::gitPaths() const {
  if (rawOriginalPath.isEmpty()) return {rawPath};
  return {rawOriginalPath, rawPath};
}

namespace {

// The record's two columns name a rename or a copy, which carries its old
// path in the record after it.
bool hasOriginalPath(char x, char y) { return x == 'R' || x == 'C' || y == 'R' || y == 'C'; }

// The pairs git writes for a path whose merge stopped on a conflict: both
// sides deleted, added or changed it, or one deleted what the other changed.
bool isUnmerged(char x, char y) {
  return (x == 'D' && y == 'D') || (x == 'A' && y == 'A') || x == 'U' || y == 'U';
}

}  // namespace

std::optional<GitFileEntry> parseGitStatusRecord(const QByteArray& record, const QByteArray& originalPath) {
  if (record.size() < 4) return std::nullopt;
  const char x = record.at(0);
  const char y = record.at(1);
  GitFileEntry entry;
  entry.rawPath = record.mid(3);
  entry.rawOriginalPath = originalPath;
  entry.path = originalPath.isEmpty()
                   ? QString::fromUtf8(entry.rawPath)
                   : QString::fromUtf8(originalPath) + QStringLiteral(" -> ") + QString::fromUtf8(entry.rawPath);
  if (x == '?') {
    entry.status = QStringLiteral("?");
  } else if (isUnmerged(x, y)) {
    // The index holds the conflict's stages, not a change to commit.
    entry.status = QStringLiteral("U");
    entry.isConflicted = true;
  } else if (x != ' ') {
    entry.status = QString::fromLatin1(&x, 1);
    entry.isStaged = true;
  } else {
    entry.status = QString::fromLatin1(&y, 1);
  }
  return entry;
}

QList<GitFileEntry> parseGitStatusOutput(const QByteArray& output) {
  QList<GitFileEntry> entries;
  qsizetype at = 0;
  auto nextField = [&output, &at]() {
    const qsizetype end = output.indexOf('\0', at);
    const qsizetype stop = end < 0 ? output.size() : end;
    QByteArray field = output.mid(at, stop - at);
    at = stop + 1;
    return field;
  };
  while (at < output.size()) {
    const QByteArray record = nextField();
    if (record.isEmpty()) continue;
    QByteArray original;
    if (record.size() >= 2 && hasOriginalPath(record.at(0), record.at(1))) {
      if (at >= output.size()) break;  // its old path was cut off
      original = nextField();
    }
    if (std::optional<GitFileEntry> entry = parseGitStatusRecord(record, original))
      entries.append(std::move(*entry));
  }
  return entries;
}

QByteArray wholeRecords(const QByteArray& output, char terminator) {
  return output.first(output.lastIndexOf(terminator) + 1);
}

QList<QByteArray> parseGitConflictMarkerPaths(const QByteArray& output) {
  static const QByteArray kReport = QByteArrayLiteral(": leftover conflict marker");
  // A white-space finding ("path:line: trailing whitespace.") is followed by
  // the line it found, "+" and the text, which may read like a report; one
  // at the end of a file ("new blank line at EOF.") is not.
  static const QByteArray kAtEnd = QByteArrayLiteral(": new blank line at EOF.");
  QList<QByteArray> paths;
  QSet<QByteArray> seen;
  bool foundLineFollows = false;
  for (const QByteArray& line : output.split('\n')) {
    if (foundLineFollows) {
      foundLineFollows = false;
      continue;
    }
    if (!line.endsWith(kReport)) {
      foundLineFollows = line.endsWith('.') && !line.endsWith(kAtEnd);
      continue;
    }
    // "path:line": the path may hold colons, the line number does not.
    const QByteArray place = line.first(line.size() - kReport.size());
    const qsizetype colon = place.lastIndexOf(':');
    if (colon <= 0 || colon + 1 == place.size()) continue;
    const QByteArray number = place.mid(colon + 1);
    if (!std::all_of(number.cbegin(), number.cend(), [](char c) { return c >= '0' && c <= '9'; })) continue;
    const QByteArray path = place.first(colon);
    if (!seen.contains(path)) {
      seen.insert(path);
      paths.append(path);
    }
  }
  return paths;
}

void markStagedConflicts(QList<GitFileEntry>& entries, const QList<QByteArray>& paths) {
  if (paths.isEmpty()) return;
  const QSet<QByteArray> marked(paths.cbegin(), paths.cend());
  for (GitFileEntry& entry : entries) {
    if (!entry.isStaged || entry.isConflicted || !marked.contains(entry.rawPath)) continue;
    entry.isConflicted = true;
    entry.status = QStringLiteral("U");
  }
}

QStringList parseGitBranchList(const QString& output) {
  QStringList names;
  for (const QString& piece : output.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
    const QString trimmed = trimmedSpacesAndTabs(piece);
    if (trimmed.startsWith(QLatin1String("* ")))
      names.append(trimmed.mid(2));
    else if (!trimmed.isEmpty())
      names.append(trimmed);
  }
  return names;
}

QStringList parseGitLogLines(const QString& output) {
  return output.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QString parseGitBranchName(const QString& output) { return trimmedWhitespace(output); }

}  // namespace korvantis
