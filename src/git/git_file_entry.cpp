#include "git_file_entry.h"

#include "base/text.h"

#include <QByteArrayView>
#include <QHash>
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

QList<QByteArray> parseGitResolveUndoPaths(const QByteArray& output) {
  // Records "mode object stage<TAB>path", one per stage of each file.
  QList<QByteArray> paths;
  QSet<QByteArray> seen;
  for (const QByteArray& record : output.split('\0')) {
    const qsizetype tab = record.indexOf('\t');
    if (tab < 0 || tab + 1 == record.size()) continue;
    const QByteArray path = record.mid(tab + 1);
    if (seen.contains(path)) continue;
    seen.insert(path);
    paths.append(path);
  }
  return paths;
}

namespace {

// The marker a line begins with: its character and its length (seven or
// more), when what follows fits the marker ("<" and ">" alone or before a
// blank, "=" alone; a carriage return may end any).
std::optional<std::pair<char, qsizetype>> conflictMarker(QByteArrayView line) {
  if (line.endsWith('\r')) line.chop(1);
  if (line.isEmpty()) return std::nullopt;
  const char sign = line.front();
  if (sign != '<' && sign != '=' && sign != '>') return std::nullopt;
  qsizetype size = 0;
  while (size < line.size() && line.at(size) == sign) ++size;
  if (size < 7) return std::nullopt;
  if (size < line.size() && (sign == '=' || line.at(size) != ' ')) return std::nullopt;
  return std::make_pair(sign, size);
}

}  // namespace

QList<QByteArray> parseGitConflictBlockPaths(const QByteArray& output) {
  // Records "path<NUL>line number<NUL>text<LF>": the path ends at its NUL
  // (it may hold line feeds), the text at its line feed (it holds none).
  struct Block {
    qsizetype size = 0;  // of the opening marker; 0 before one
    int step = 0;        // 1: opened, 2: divided
  };
  QList<QByteArray> paths;
  QSet<QByteArray> found;
  QHash<QByteArray, Block> open;
  qsizetype at = 0;
  while (at < output.size()) {
    const qsizetype pathEnd = output.indexOf('\0', at);
    if (pathEnd < 0) break;
    const qsizetype numberEnd = output.indexOf('\0', pathEnd + 1);
    if (numberEnd < 0) break;
    qsizetype textEnd = output.indexOf('\n', numberEnd + 1);
    if (textEnd < 0) textEnd = output.size();
    const QByteArray path = output.mid(at, pathEnd - at);
    const QByteArrayView text(output.constData() + numberEnd + 1, textEnd - numberEnd - 1);
    at = textEnd + 1;
    const std::optional<std::pair<char, qsizetype>> marker = conflictMarker(text);
    if (!marker || found.contains(path)) continue;
    Block& block = open[path];
    const auto [sign, size] = *marker;
    if (sign == '<') {
      block = Block{size, 1};
    } else if (block.step == 1 && sign == '=' && size == block.size) {
      block.step = 2;
    } else if (block.step == 2 && sign == '>' && size == block.size) {
      found.insert(path);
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
