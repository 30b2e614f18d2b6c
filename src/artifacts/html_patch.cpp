/*
 * Finds marked find-and-replace sections in a text, applies them to an HTML string and works out
 * which lines changed. replyPatchText and livePatchText select the part of a text that holds the
 * sections, and parsePatchBlocks turns such a part into blocks. applyPatchSection then takes one
 * block at a time and edits the string in place, so later blocks see the result of earlier ones.
 * The functions keep no state between calls and report a miss as nullopt, false or an empty list.
 */
#include "html_patch.h"

#include "artifacts/text_lines.h"
#include "base/text.h"

namespace korvantis {

namespace {
const QLatin1String kFind("<!--FIND-->");
const QLatin1String kReplace("<!--REPLACE-->");
const QLatin1String kEnd("<!--END-->");
const QLatin1String kFence("```");
const QLatin1String kPatchFence("```htmlpatch");
const QLatin1String kHtmlFence("```html");

QString leadingIndent(const QString& line) {
  qsizetype n = 0;
  while (n < line.size() && (line.at(n) == QLatin1Char(' ') || line.at(n) == QLatin1Char('\t'))) ++n;
  return line.left(n);
}
}  // namespace

// Each piece after a FIND marker is one candidate section; piece 0 is whatever precedes the first
// marker and is skipped. FIND a REPLACE b END gives find "a", replace "b" and ended true.
QList<HTMLPatchBlock> parsePatchBlocks(const QString& text) {
  QList<HTMLPatchBlock> blocks;
  const QStringList pieces = text.split(kFind);
  for (qsizetype i = 1; i < pieces.size(); ++i) {
    const QString& piece = pieces.at(i);
    const qsizetype marker = piece.indexOf(kReplace);
    if (marker < 0) continue;
    HTMLPatchBlock block;
    block.find = trimmedWhitespace(piece.left(marker));
    QString second = piece.mid(marker + kReplace.size());
    // Must be read before the truncation below, which removes the END marker. Without that marker
    // the replacement runs to the end of the piece.
    block.ended = second.contains(kEnd);
    const qsizetype nextReplace = second.indexOf(kReplace);
    if (nextReplace >= 0) second.truncate(nextReplace);
    const qsizetype end = second.indexOf(kEnd);
    if (end >= 0) second.truncate(end);
    block.replace = trimmedWhitespace(second);
    // An empty search text could not be located in the HTML, so the section is dropped.
    if (!block.find.isEmpty()) blocks.append(block);
  }
  return blocks;
}

std::optional<TextRange> findHTMLBlockRange(const QString& text) {
  qsizetype from = 0;
  for (;;) {
    const qsizetype open = text.indexOf(kHtmlFence, from);
    if (open < 0) return std::nullopt;
    const qsizetype afterOpen = open + kHtmlFence.size();
    // The html fence is also the start of the htmlpatch fence; a following p marks such a block,
    // and the search moves past it.
    if (afterOpen < text.size() && text.at(afterOpen) == QLatin1Char('p')) {
      from = afterOpen;
      continue;
    }
    const qsizetype lineFeed = text.indexOf(QLatin1Char('\n'), afterOpen);
    if (lineFeed < 0) return std::nullopt;
    const qsizetype close = text.indexOf(kFence, lineFeed + 1);
    if (close < 0) return std::nullopt;
    const qsizetype afterClose = close + kFence.size();
    // Backticks followed directly by a letter open another block rather than close this one, so
    // the search starts over behind them.
    if (afterClose < text.size() && text.at(afterClose).isLetter()) {
      from = afterClose;
      continue;
    }
    qsizetype end = close;
    const qsizetype start = lineFeed + 1;
    // Leaves trailing blanks and line feeds out of the range. A block of nothing else ends with
    // end equal to start, an empty range.
    while (end > start) {
      const QChar c = text.at(end - 1);
      if (c != QLatin1Char(' ') && c != QLatin1Char('\t') && c != QLatin1Char('\n')) break;
      --end;
    }
    return TextRange{start, end};
  }
}

// Prefers the body of the first patch fence. If that fence is never closed, or there is none, the
// whole reply serves, provided it contains a FIND marker.
std::optional<QString> replyPatchText(const QString& reply) {
  const qsizetype fence = reply.indexOf(kPatchFence);
  if (fence < 0 && !reply.contains(kFind)) return std::nullopt;
  if (fence >= 0) {
    const qsizetype lineFeed = reply.indexOf(QLatin1Char('\n'), fence + kPatchFence.size());
    const qsizetype close = lineFeed < 0 ? -1 : reply.indexOf(kFence, lineFeed + 1);
    if (close >= 0) return reply.mid(lineFeed + 1, close - lineFeed - 1);
  }
  if (reply.contains(kFind)) return reply;
  return std::nullopt;
}

// Works on output that may still be growing: one FIND and one END are enough, and an open fence
// yields everything after its first line.
std::optional<QString> livePatchText(const QString& liveOutput) {
  if (!liveOutput.contains(kFind) || !liveOutput.contains(kEnd)) return std::nullopt;
  const qsizetype fence = liveOutput.indexOf(kPatchFence);
  if (fence < 0) return liveOutput;
  const qsizetype lineFeed = liveOutput.indexOf(QLatin1Char('\n'), fence + kPatchFence.size());
  if (lineFeed < 0) return liveOutput;
  const qsizetype close = liveOutput.indexOf(QLatin1String("\n```"), lineFeed);
  // In an empty block close equals lineFeed and the length comes to -1, which mid would take as
  // "all the rest"; the maximum makes it 0.
  return close < 0 ? liveOutput.mid(lineFeed + 1)
                   : liveOutput.mid(lineFeed + 1, std::max<qsizetype>(0, close - lineFeed - 1));
}

// Turns each run of whitespace into one space and drops it at both ends: a gap is noted only once
// there is output, and written only before a further character.
QString normalizeWhitespace(const QString& text) {
  QString out;
  out.reserve(text.size());
  bool gap = false;
  for (const QChar c : text) {
    if (c.isSpace() || isLineBreak(c)) {
      gap = !out.isEmpty();
      continue;
    }
    if (gap) out += QLatin1Char(' ');
    gap = false;
    out += c;
  }
  return out;
}

// Tries the exact text first, replacing every occurrence, then looks for one run of up to
// windowLines lines that matches with whitespace normalised. On false the HTML is unchanged.
bool applyPatchSection(QString& html, const HTMLPatchBlock& section, int windowLines) {
  if (section.find.isEmpty()) return false;
  if (html.contains(section.find)) {
    html.replace(section.find, section.replace);
    return true;
  }
  const QString wanted = normalizeWhitespace(section.find);
  if (wanted.isEmpty()) return false;
  QStringList lines = html.split(QLatin1Char('\n'));
  QStringList normalized;
  normalized.reserve(lines.size());
  for (const QString& line : lines) normalized.append(normalizeWhitespace(line));
  const qsizetype count = lines.size();
  // The normalised text of a window is a prefix of that of every longer
  // window with the same start, so a start whose longest window misses the
  // text has no match at all.
  auto windowText = [&](qsizetype s, qsizetype e) {
    QString joined;
    for (qsizetype i = s; i <= e; ++i) {
      // Blank lines are skipped because they would add a second space that the normalised search
      // text cannot contain.
      if (normalized.at(i).isEmpty()) continue;
      if (!joined.isEmpty()) joined += QLatin1Char(' ');
      joined += normalized.at(i);
    }
    return joined;
  };
  for (qsizetype s = 0; s < count; ++s) {
    // Both ends are inclusive: a start at 4 with three lines ends at 6, or at the last line if
    // that comes sooner.
    const qsizetype last = std::min<qsizetype>(s + windowLines - 1, count - 1);
    if (!windowText(s, last).contains(wanted)) continue;
    qsizetype e = s;
    while (e < last && !windowText(s, e).contains(wanted)) ++e;
    // Lines before the text found are not part of the match: leave them.
    while (s < e && windowText(s + 1, e).contains(wanted)) ++s;
    const QString indent = leadingIndent(lines.at(s));
    QStringList replacement;
    for (const QString& line : section.replace.split(QLatin1Char('\n')))
      replacement.append(indent + trimBlanksAndTabs(line));
    // Removal comes first, so the new lines can go in from s onwards even when their number
    // differs from the old.
    lines.remove(s, e - s + 1);
    for (qsizetype i = 0; i < replacement.size(); ++i) lines.insert(s + i, replacement.at(i));
    html = lines.join(QLatin1Char('\n'));
    return true;
  }
  return false;
}

// Strips the common head and tail and reports the middle as removed, then added, with up to two
// context lines on each side. Old a b c d against new a x c d has p = 1 and q = 2, giving context
// a, removed b, added x, context c and d.
QList<PatchHighlight::DiffLine> patchDiffLines(const QStringList& oldLines,
                                               const QStringList& newLines) {
  using Kind = PatchHighlight::DiffLine::Kind;
  const qsizetype o = oldLines.size(), n = newLines.size();
  qsizetype p = 0;
  while (p < o && p < n && oldLines.at(p) == newLines.at(p)) ++p;
  qsizetype q = 0;
  // Keeps the tail from overlapping the head: for old a a and new a, p is 1 and the limit 0, so
  // the single new line is not matched twice.
  const qsizetype maxQ = std::min(o - p, n - p);
  while (q < maxQ && oldLines.at(o - 1 - q) == newLines.at(n - 1 - q)) ++q;
  QList<PatchHighlight::DiffLine> result;
  for (qsizetype i = std::max<qsizetype>(0, p - 2); i < p; ++i)
    result.append({Kind::context, newLines.at(i)});
  for (qsizetype i = p; i < o - q; ++i) result.append({Kind::removed, oldLines.at(i)});
  for (qsizetype i = p; i < n - q; ++i) result.append({Kind::added, newLines.at(i)});
  for (qsizetype i = n - q; i < std::min(n, n - q + 2); ++i)
    result.append({Kind::context, newLines.at(i)});
  return result;
}

}  // namespace korvantis
