#include "diff_parser.h"

#include "auto_diff_service.h"
#include "user_files.h"

#include "base/ids.h"
#include "base/paths.h"
#include "base/regex.h"
#include "base/text.h"

#include <QDir>
#include <QFileInfo>

namespace korvantis {

int ParsedDiff::addedCount() const {
  int count = 0;
  for (const DiffHunk& hunk : hunks)
    for (const DiffHunkLine& line : hunk.lines) count += line.kind == DiffLineKind::added ? 1 : 0;
  return count;
}

int ParsedDiff::removedCount() const {
  int count = 0;
  for (const DiffHunk& hunk : hunks)
    for (const DiffHunkLine& line : hunk.lines) count += line.kind == DiffLineKind::removed ? 1 : 0;
  return count;
}

namespace {

QString stripSidePrefix(const QString& path) {
  if (path.startsWith(QLatin1String("a/")) || path.startsWith(QLatin1String("b/"))) return path.mid(2);
  return path;
}

const QRegularExpression& hunkHeaderPattern() {
  static const QRegularExpression re =
      makeRegex(QStringLiteral("@@ -(\\d+)(?:,(\\d+))? \\+(\\d+)(?:,(\\d+))? @@"));
  return re;
}

const QRegularExpression& hunkStartPattern() {
  static const QRegularExpression re = makeRegex(QStringLiteral("@@ -(\\d+)(?:,\\d+)? \\+(\\d+)"));
  return re;
}

// Uses up the header's line counts for one body line of a hunk: an added
// line counts for the new side, a removed line for the old one, anything
// else but a "\ No newline" marker for both.
void countBodyLine(const QString& line, int& oldLeft, int& newLeft) {
  const QChar first = line.isEmpty() ? QChar() : line.at(0);
  if (first == QLatin1Char('\\')) return;
  if (first != QLatin1Char('-')) --newLeft;
  if (first != QLatin1Char('+')) --oldLeft;
}

// A "--- " line directly followed by a "+++ " line: the next file's header.
bool startsNextFile(const QStringList& lines, int index) {
  return lines.at(index).startsWith(QLatin1String("--- ")) && index + 1 < lines.size() &&
         lines.at(index + 1).startsWith(QLatin1String("+++ "));
}

bool isBodyLine(const QString& line) {
  return line.startsWith(QLatin1Char('+')) || line.startsWith(QLatin1Char('-')) ||
         line.startsWith(QLatin1Char(' '));
}

// The index after the body of the hunk whose header (matched) is at `index`.
// The body runs while the header's line counts last, so that what follows it
// (the next file's header lines, blank lines) is not taken for context, and a
// removed line that reads "-- ..." stays a removed line; an absent count
// means one line, as the unified format says. Agents miscount: past the
// counts, lines that read as added, removed or context lines still belong to
// the hunk, and the next hunk or the next file's "--- "/"+++ " pair ends it
// early. Where the counts can be trusted (git's own output) they alone
// bound the body.
int hunkBodyEnd(const QStringList& lines, int index, const QRegularExpressionMatch& header,
                bool exactCounts = false) {
  int oldLeft = DiffParser::captureNumber(2, header);
  int newLeft = DiffParser::captureNumber(4, header);
  int i = index + 1;
  for (; i < lines.size(); ++i) {
    const QString& line = lines.at(i);
    if (!exactCounts && (line.startsWith(QLatin1String("@@")) || startsNextFile(lines, i))) break;
    if (line.startsWith(QLatin1Char('\\'))) continue;  // a "\ No newline" marker
    if (oldLeft <= 0 && newLeft <= 0 && (exactCounts || !isBodyLine(line))) break;
    countBodyLine(line, oldLeft, newLeft);
  }
  return i;
}

}  // namespace

QString ParsedDiff::targetPath() const { return stripSidePrefix(toPath.isEmpty() ? fromPath : toPath); }

namespace DiffParser {

QString appliedMessage() { return QStringLiteral("Patch applied successfully"); }
QString exceedsBoundariesMessage() { return QStringLiteral("Patch exceeds file boundaries."); }
QString headerFailureMessage(const QString& header) {
  return QStringLiteral("Failed to parse hunk header: ") + header;
}
QString contextMismatchMessage(int line) {
  return QStringLiteral("Patch does not match the file at line %1; nothing was applied.").arg(line);
}

QStringList splitFileSections(const QString& text) {
  QStringList result;
  QStringList current;
  auto close = [&] {
    const QString joined = current.join(QLatin1Char('\n'));
    if (joined.contains(QLatin1String("+++"))) result.append(joined);
    current.clear();
  };
  const QStringList lines = text.split(QLatin1Char('\n'));
  for (int i = 0; i < lines.size();) {
    const QString& line = lines.at(i);
    if (line.startsWith(QLatin1String("--- ")) && !current.isEmpty()) close();
    current.append(line);
    ++i;
    if (!line.startsWith(QLatin1String("@@"))) continue;
    const QRegularExpressionMatch match = hunkHeaderPattern().match(line);
    if (!match.hasMatch()) continue;
    // A hunk's body stays with its file, also a removed line reading "--- …".
    for (const int end = hunkBodyEnd(lines, i - 1, match); i < end; ++i)
      current.append(lines.at(i));
  }
  if (!current.isEmpty()) close();
  return result;
}

QString cleanHeaderPath(const QString& line) {
  QString rest = line;
  if (rest.startsWith(QLatin1String("--- ")) || rest.startsWith(QLatin1String("+++ "))) rest = rest.mid(4);
  const qsizetype tab = rest.indexOf(QLatin1Char('\t'));
  if (tab >= 0) rest.truncate(tab);
  return trimmedSpacesAndTabs(rest);
}

int captureNumber(int group, const QRegularExpressionMatch& match) {
  const QString text = match.captured(group);
  if (text.isEmpty()) return 1;
  bool ok = false;
  const int value = text.toInt(&ok);
  return ok ? value : 1;
}

std::optional<int> hunkBodyEndAt(const QStringList& lines, int index, bool exactCounts) {
  if (index < 0 || index >= lines.size()) return std::nullopt;
  const QRegularExpressionMatch match = hunkHeaderPattern().match(lines.at(index));
  if (!match.hasMatch()) return std::nullopt;
  return hunkBodyEnd(lines, index, match, exactCounts);
}

std::optional<std::pair<int, int>> parseHunkStart(const QString& header) {
  const QRegularExpressionMatch match = hunkStartPattern().match(header);
  if (!match.hasMatch()) return std::nullopt;
  return std::make_pair(captureNumber(1, match), captureNumber(2, match));
}

std::pair<std::optional<DiffHunk>, int> parseHunk(const QStringList& lines, int index) {
  const QRegularExpressionMatch match = hunkHeaderPattern().match(lines.at(index));
  if (!match.hasMatch()) return {std::nullopt, index + 1};
  int oldLine = captureNumber(1, match);
  int newLine = captureNumber(3, match);
  const int end = hunkBodyEnd(lines, index, match);

  DiffHunk hunk;
  hunk.id = newUuid();
  hunk.header = lines.at(index);
  for (int i = index + 1; i < end; ++i) {
    const QString& line = lines.at(i);
    if (line.startsWith(QLatin1Char('\\'))) {
      // A "\ No newline at end of file" marker speaks of the line before it.
      if (hunk.lines.isEmpty()) continue;
      const DiffLineKind kind = hunk.lines.constLast().kind;
      if (kind != DiffLineKind::added) hunk.oldMissingNewline = true;
      if (kind != DiffLineKind::removed) hunk.newMissingNewline = true;
      continue;
    }
    DiffHunkLine row;
    row.id = newUuid();
    const QChar first = line.isEmpty() ? QChar() : line.at(0);
    if (first == QLatin1Char('+')) {
      row.kind = DiffLineKind::added;
      row.content = line.mid(1);
      row.newLine = newLine++;
    } else if (first == QLatin1Char('-')) {
      row.kind = DiffLineKind::removed;
      row.content = line.mid(1);
      row.oldLine = oldLine++;
    } else {
      row.kind = DiffLineKind::context;
      row.content = first == QLatin1Char(' ') ? line.mid(1) : line;
      row.oldLine = oldLine++;
      row.newLine = newLine++;
    }
    hunk.lines.append(row);
  }
  return {hunk, end};
}

std::optional<ParsedDiff> parseFileSection(const QString& section) {
  QStringList lines = section.split(QLatin1Char('\n'));
  if (section.endsWith(QLatin1Char('\n'))) lines.removeLast();

  ParsedDiff diff;
  int start = 0;
  for (int i = 0; i < lines.size(); ++i) {
    if (!lines.at(i).startsWith(QLatin1String("--- "))) continue;
    diff.fromPath = cleanHeaderPath(lines.at(i));
    start = i + 1;
    if (i + 1 < lines.size() && lines.at(i + 1).startsWith(QLatin1String("+++ "))) {
      diff.toPath = cleanHeaderPath(lines.at(i + 1));
      start = i + 2;
    }
    break;
  }
  if (diff.fromPath.isEmpty() && diff.toPath.isEmpty()) return std::nullopt;

  int i = start;
  while (i < lines.size()) {
    if (!lines.at(i).startsWith(QLatin1String("@@"))) {
      ++i;
      continue;
    }
    auto [hunk, next] = parseHunk(lines, i);
    if (hunk) diff.hunks.append(std::move(*hunk));
    i = next;
  }
  if (diff.hunks.isEmpty()) return std::nullopt;

  const QString target = diff.targetPath();
  diff.filename = target.mid(target.lastIndexOf(QLatin1Char('/')) + 1);
  diff.rawText = section;
  return diff;
}

QList<ParsedDiff> parse(const QString& text) {
  QList<ParsedDiff> result;
  for (const QString& section : splitFileSections(text)) {
    if (auto diff = parseFileSection(section)) result.append(std::move(*diff));
  }
  return result;
}

PatchApplyResult apply(const ParsedDiff& diff, const QString& text) {
  const QStringList lines = text.split(QLatin1Char('\n'));
  if (diff.hunks.isEmpty()) return {text, true, appliedMessage()};

  struct Plan {
    qsizetype position;
    qsizetype span;
    QStringList insert;
    const DiffHunk* hunk;
  };
  QList<Plan> plans(diff.hunks.size());
  const qsizetype n = lines.size();
  // Every hunk is checked against the text as given before any is applied,
  // from the last to the first, so the first failure found is the one that
  // the last-to-first application would meet.
  qsizetype nextStart = n;  // where the hunk after this one begins
  for (qsizetype h = diff.hunks.size() - 1; h >= 0; --h) {
    const DiffHunk& hunk = diff.hunks.at(h);
    const auto start = parseHunkStart(hunk.header);
    if (!start) return {text, false, headerFailureMessage(hunk.header)};
    Plan plan;
    plan.hunk = &hunk;
    plan.position = std::clamp<qsizetype>(start->first - 1, 0, n);
    plan.span = 0;
    bool matches = true;
    qsizetype at = plan.position;
    for (const DiffHunkLine& line : hunk.lines) {
      if (line.kind != DiffLineKind::added) {
        ++plan.span;
        if (matches && (at >= n || lines.at(at) != line.content)) matches = false;
        ++at;
      }
      if (line.kind != DiffLineKind::removed) plan.insert.append(line.content);
    }
    if (plan.position + plan.span > n) return {text, false, exceedsBoundariesMessage()};
    // Hunks that overlap cannot all apply to the same text.
    if (plan.position + plan.span > nextStart) matches = false;
    if (!matches) return {text, false, contextMismatchMessage(int(plan.position + 1))};
    nextStart = plan.position;
    plans[h] = std::move(plan);
  }

  // One pass from the first hunk to the last; the hunks were found in
  // order and apart, so each keeps the line numbers of the text as given.
  QStringList out;
  out.reserve(n);
  qsizetype cursor = 0;
  for (qsizetype h = 0; h < plans.size(); ++h) {
    const Plan& plan = plans.at(h);
    for (qsizetype k = cursor; k < plan.position; ++k) out.append(lines.at(k));
    out.append(plan.insert);
    cursor = plan.position + plan.span;
    // The final newline follows the "\ No newline at end of file" markers
    // of a hunk that reaches the end of the text.
    const DiffHunk& hunk = *plan.hunk;
    if (hunk.oldMissingNewline == hunk.newMissingNewline) continue;
    if (hunk.newMissingNewline && cursor == n - 1 && lines.constLast().isEmpty()) {
      cursor = n;
    } else if (hunk.oldMissingNewline && cursor == n) {
      out.append(QString());
    }
  }
  for (qsizetype k = cursor; k < n; ++k) out.append(lines.at(k));
  return {out.join(QLatin1Char('\n')), true, appliedMessage()};
}

QString resolveTargetURL(const ParsedDiff& diff) {
  const QString path = diff.targetPath();
  if (!isSafeRelativePath(path)) return QString();
  const QString home = homeFolder();
  const QStringList folders = {home, home + QStringLiteral("/Documents"),
                               home + QStringLiteral("/Developer")};
  for (const QString& folder : folders) {
    const QString found = resolveInside(folder, path);
    if (!found.isEmpty()) return found;
  }
  return AutoDiffService::resolveFileURL(diff.filename);
}

}  // namespace DiffParser

}  // namespace korvantis
