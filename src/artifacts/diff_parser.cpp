#include "diff_parser.h"

#include "base/ids.h"
#include "base/regex.h"
#include "base/text.h"

#include <algorithm>
#include <limits>

namespace korvantis {

int ParsedDiff::addedCount() const {
  int count = 0;
  for (const DiffHunk& hunk : hunks)
    for (const DiffHunkLine& line : hunk.lines) count += line.kind == DiffLineKind::added ? 1 : 0;
  return count;
}

bool ParsedDiff::isCutShort() const {
  if (hunks.isEmpty() || !trimmedWhitespace(rawText).endsWith(QLatin1String("..."))) return false;
  const DiffHunk& last = hunks.constLast();
  const std::optional<DiffParser::HunkRange> range = DiffParser::parseHunkRange(last.header);
  if (!range) return false;
  qint64 oldLines = 0, newLines = 0;
  for (const DiffHunkLine& line : last.lines) {
    if (line.kind != DiffLineKind::added) ++oldLines;
    if (line.kind != DiffLineKind::removed) ++newLines;
  }
  return oldLines < range->oldCount.value_or(1) || newLines < range->newCount.value_or(1);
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
  static const QRegularExpression re =
      makeRegex(QStringLiteral("@@ -(\\d+)(?:,(\\d+))? \\+(\\d+)(?:,(\\d+))?"));
  return re;
}

// A header number: its digits read as an int. None when they do not fit one,
// or are digits of another script (which \d also takes): such a number is
// refused, never wrapped or read as 1.
std::optional<int> headerNumber(const QString& digits) {
  bool ok = false;
  const int value = digits.toInt(&ok);
  if (!ok || value < 0) return std::nullopt;
  return value;
}

// Numbers the lines of one side of a hunk, counted wide so that a start near
// the top of the int range cannot wrap: past that range, or when the
// header's start was refused, a line has no number.
class LineCounter {
 public:
  explicit LineCounter(std::optional<int> start)
      : next_(start.value_or(0)), numbered_(start.has_value()) {}
  std::optional<int> take() {
    const qint64 value = next_++;
    if (!numbered_ || value > std::numeric_limits<int>::max()) return std::nullopt;
    return int(value);
  }

 private:
  qint64 next_;
  bool numbered_;
};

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
  // A count that is not a readable number counts for nothing: the body then
  // runs while its lines read as hunk lines.
  auto count = [&header](int group) {
    const QString text = header.captured(group);
    return text.isEmpty() ? 1 : headerNumber(text).value_or(0);
  };
  int oldLeft = count(2);
  int newLeft = count(4);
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
QString newFileExistsMessage() {
  return QStringLiteral("Patch creates a file that already has text; nothing was applied.");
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

std::optional<HunkRange> parseHunkRange(const QString& header) {
  const QRegularExpressionMatch match = hunkStartPattern().match(header);
  if (!match.hasMatch()) return std::nullopt;
  // An absent group keeps the default; a present one must read.
  auto read = [&match](int group, std::optional<int>& out) {
    const QString text = match.captured(group);
    if (text.isEmpty()) return true;
    out = headerNumber(text);
    return out.has_value();
  };
  std::optional<int> oldStart;
  std::optional<int> newStart;
  HunkRange range;
  if (!read(1, oldStart) || !read(2, range.oldCount) || !read(3, newStart) ||
      !read(4, range.newCount))
    return std::nullopt;
  range.oldStart = oldStart.value_or(1);
  range.newStart = newStart.value_or(1);
  return range;
}

std::optional<std::pair<int, int>> parseHunkStart(const QString& header) {
  const std::optional<HunkRange> range = parseHunkRange(header);
  if (!range) return std::nullopt;
  return std::make_pair(range->oldStart, range->newStart);
}

std::pair<std::optional<DiffHunk>, int> parseHunk(const QStringList& lines, int index) {
  const QRegularExpressionMatch match = hunkHeaderPattern().match(lines.at(index));
  if (!match.hasMatch()) return {std::nullopt, index + 1};
  LineCounter oldLine(headerNumber(match.captured(1)));
  LineCounter newLine(headerNumber(match.captured(3)));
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
      row.newLine = newLine.take();
    } else if (first == QLatin1Char('-')) {
      row.kind = DiffLineKind::removed;
      row.content = line.mid(1);
      row.oldLine = oldLine.take();
    } else {
      row.kind = DiffLineKind::context;
      row.content = first == QLatin1Char(' ') ? line.mid(1) : line;
      row.oldLine = oldLine.take();
      row.newLine = newLine.take();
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

namespace {

constexpr QChar kByteOrderMark(0xFEFF);

// What a hunk's body says of its place.
struct HunkShape {
  qsizetype span = 0;      // removed and context lines: the old lines it covers
  qsizetype trailing = 0;  // context lines after its last change
  qsizetype delta = 0;     // added lines minus removed lines
  bool context = false;    // it has a context line anywhere
  bool changes = false;
};

HunkShape shapeOf(const DiffHunk& hunk) {
  HunkShape shape;
  for (const DiffHunkLine& line : hunk.lines) {
    if (line.kind == DiffLineKind::context) {
      ++shape.span;
      shape.context = true;
      ++shape.trailing;
      continue;
    }
    shape.changes = true;
    shape.trailing = 0;
    if (line.kind == DiffLineKind::removed) {
      ++shape.span;
      --shape.delta;
    } else {
      ++shape.delta;
    }
  }
  return shape;
}

// The applier proper, without the byte order mark's second try.
PatchApplyResult applyExactly(const ParsedDiff& diff, const QString& text) {
  const QStringList lines = text.split(QLatin1Char('\n'));
  if (diff.hunks.isEmpty()) return {text, true, DiffParser::appliedMessage()};
  // A diff that creates its file fits no file that has text already (it was
  // applied before): its lines would stand twice.
  if (diff.fromPath == QLatin1String("/dev/null") && !text.isEmpty())
    return {text, false, DiffParser::newFileExistsMessage()};

  struct Plan {
    qsizetype position;
    qsizetype span;
    QStringList insert;
    const DiffHunk* hunk;
  };
  QList<Plan> plans(diff.hunks.size());
  const qsizetype n = lines.size();
  // The piece after a final newline is a line of the text for matching (the
  // automatic diffs number it), but never one to remove, to insert after or
  // to end at as git counts the end.
  const bool endsWithNewline = text.endsWith(QLatin1Char('\n'));
  const qsizetype realLines = text.isEmpty() ? 0 : endsWithNewline ? n - 1 : n;
  QList<HunkShape> shapes;
  QList<qsizetype> deltaBefore;  // lines that the earlier hunks add, less those they remove
  qsizetype delta = 0;
  for (const DiffHunk& hunk : diff.hunks) {
    shapes.append(shapeOf(hunk));
    deltaBefore.append(delta);
    delta += shapes.constLast().delta;
  }
  // Every hunk is checked against the text as given before any is applied,
  // from the last to the first, so the first failure found is the one that
  // the last-to-first application would meet.
  qsizetype nextStart = n;  // where the hunk after this one begins
  for (qsizetype h = diff.hunks.size() - 1; h >= 0; --h) {
    const DiffHunk& hunk = diff.hunks.at(h);
    const HunkShape& shape = shapes.at(h);
    const auto range = DiffParser::parseHunkRange(hunk.header);
    if (!range) return {text, false, DiffParser::headerFailureMessage(hunk.header)};
    // "-N,0" covers no old line: the hunk goes after old line N; otherwise
    // its first old line is line N.
    const qint64 oldPosition =
        range->oldCount == 0 ? qint64(range->oldStart) : qint64(range->oldStart) - 1;
    Plan plan;
    plan.hunk = &hunk;
    plan.span = shape.span;
    bool matches = true;
    if (shape.span == 0) {
      // Nothing of the old text confirms the place of a hunk that only
      // inserts: its new start, which git goes by, must say the same place.
      const qint64 newPosition =
          range->newCount == 0 ? qint64(range->newStart) : qint64(range->newStart) - 1;
      if (std::max<qint64>(newPosition, 0) != std::max<qint64>(oldPosition, 0) + deltaBefore.at(h))
        matches = false;
      plan.position = qsizetype(std::clamp<qint64>(oldPosition, 0, realLines));
    } else {
      plan.position = qsizetype(std::clamp<qint64>(oldPosition, 0, n));
    }
    qsizetype at = plan.position;
    for (const DiffHunkLine& line : hunk.lines) {
      if (line.kind != DiffLineKind::added) {
        if (at >= n || lines.at(at) != line.content) matches = false;
        if (line.kind == DiffLineKind::removed && endsWithNewline && at == n - 1) matches = false;
        ++at;
      }
      if (line.kind != DiffLineKind::removed) plan.insert.append(line.content);
    }
    if (plan.position + plan.span > n) return {text, false, DiffParser::exceedsBoundariesMessage()};
    const qsizetype end = plan.position + plan.span;
    const bool atEnd = end == n || end == realLines;
    // Context, but none after the changes: the hunk was cut by the end of
    // its file, and only the end of this text is its place (so a diff
    // applied a second time is refused, not written twice). A hunk without
    // any context is one of a diff made with -U0, which says nothing of ends.
    if (shape.changes && shape.context && shape.trailing == 0 && !atEnd) matches = false;
    // The old text's last line had no newline: so must this text's. A hunk
    // that ends the new text without one stands at the end too.
    if (hunk.oldMissingNewline && (end != n || endsWithNewline)) matches = false;
    if (hunk.newMissingNewline && !atEnd) matches = false;
    // Hunks that overlap cannot all apply to the same text.
    if (end > nextStart) matches = false;
    if (!matches) return {text, false, DiffParser::contextMismatchMessage(int(plan.position + 1))};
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
  return {out.join(QLatin1Char('\n')), true, DiffParser::appliedMessage()};
}

}  // namespace

PatchApplyResult apply(const ParsedDiff& diff, const QString& text) {
  PatchApplyResult result = applyExactly(diff, text);
  if (result.success || !text.startsWith(kByteOrderMark)) return result;
  // A diff written without the file's byte order mark (an agent never sees
  // it) may fit the text after it; the mark stays.
  PatchApplyResult withoutMark = applyExactly(diff, text.mid(1));
  if (!withoutMark.success) return result;
  if (!withoutMark.text.startsWith(kByteOrderMark)) withoutMark.text.prepend(kByteOrderMark);
  return withoutMark;
}

}  // namespace DiffParser

}  // namespace korvantis
