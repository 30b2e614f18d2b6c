#include "text_lines.h"

#include <QTextBoundaryFinder>
#include <QVarLengthArray>

namespace korvantis {

QStringList splitAtNewlines(const QString& text) {
  QStringList lines;
  qsizetype start = 0;
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (!isLineBreak(text.at(i))) continue;
    lines.append(text.mid(start, i - start));
    start = i + 1;
  }
  lines.append(text.mid(start));
  return lines;
}

bool isDiffHeaderLine(QStringView line) {
  return line.startsWith(QLatin1String("diff ")) || line.startsWith(QLatin1String("--- ")) ||
         line.startsWith(QLatin1String("+++ "));
}

bool hasOtherLineBreaks(QStringView text) {
  const char16_t* d = text.utf16();
  const qsizetype n = text.size();
  auto other = [](unsigned u) -> unsigned {
    return (unsigned(char16_t(u - 0x0B)) <= 2u) | (u == 0x85u) | ((u | 1u) == 0x2029u);
  };
  // Blocks without an early exit, which the compiler vectorises.
  constexpr qsizetype kBlock = 64;
  qsizetype i = 0;
  for (; i + kBlock <= n; i += kBlock) {
    unsigned any = 0;
    for (qsizetype k = 0; k < kBlock; ++k) any |= other(d[i + k]);
    if (any) return true;
  }
  for (; i < n; ++i)
    if (other(d[i])) return true;
  return false;
}

QString trimLineBreaks(const QString& text) {
  qsizetype begin = 0, end = text.size();
  while (begin < end && isLineBreak(text.at(begin))) ++begin;
  while (end > begin && isLineBreak(text.at(end - 1))) --end;
  return begin == 0 && end == text.size() ? text : text.mid(begin, end - begin);
}

QString trimBlanksAndTabs(const QString& text) {
  auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
  qsizetype begin = 0, end = text.size();
  while (begin < end && blank(text.at(begin))) ++begin;
  while (end > begin && blank(text.at(end - 1))) --end;
  return begin == 0 && end == text.size() ? text : text.mid(begin, end - begin);
}

namespace {
inline bool isSimple(QChar c) { return isSimpleClusterUnit(c.unicode()); }

// ASCII and Cyrillic letters and CJK ideographs: simple units that also
// begin a run of their own script, so that no script-specific cluster rule
// reaches across them.
inline bool isPlainLetter(char16_t u) {
  return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= 0x400 && u <= 0x482) ||
         (u >= 0x48A && u <= 0x52F) || (u >= 0x4E00 && u <= 0x9FFF);
}

// Before a plain letter that follows a simple unit there is always a cluster
// boundary, and the clusters on either side do not depend on the text on
// the other. So the text falls apart there into pieces that can be
// segmented each on its own; and between two simple units lies a boundary
// too, so only the pieces around other units need the cluster rules.
inline bool isCut(QStringView text, qsizetype at) {
  return isPlainLetter(text.at(at).unicode()) && isSimple(text.at(at - 1));
}

// The start of the piece that ends the simple run [from, other): the last
// plain letter in it after its first unit, else its first unit.
qsizetype pieceStart(QStringView text, qsizetype from, qsizetype other) {
  qsizetype start = other - 1;
  while (start > from && !isPlainLetter(text.at(start).unicode())) --start;
  return std::max(start, from);
}

// The end of the piece that holds the unit at `at`: the next cut, or the
// end of the text; -1 when the piece runs past `cap`.
qsizetype pieceEnd(QStringView text, qsizetype at, qsizetype cap) {
  qsizetype e = at + 1;
  while (e < text.size() && !isCut(text, e)) {
    if (++e > cap) return -1;
  }
  return e;
}

// The last cut before `at` not too far back, the start of the text, or else
// `at` itself.
qsizetype cutBefore(QStringView text, qsizetype at) {
  const qsizetype floor = std::max<qsizetype>(1, at - 64);
  for (qsizetype back = at - 1; back >= floor; --back)
    if (isCut(text, back)) return back;
  return at <= 64 ? 0 : at;
}

// Emoji of the common blocks (pictographs, faces, transport, supplemental
// symbols): pictographic characters, which a joiner joins to the emoji
// before it.
inline bool isCommonEmoji(char32_t c) {
  return (c >= 0x1F300 && c <= 0x1F3FA) || (c >= 0x1F400 && c <= 0x1F53D) ||
         (c >= 0x1F546 && c <= 0x1F64F) || (c >= 0x1F680 && c <= 0x1F6FF) ||
         (c >= 0x1F90C && c <= 0x1F93A) || (c >= 0x1F93C && c <= 0x1F945) ||
         (c >= 0x1F947 && c <= 0x1FAFF);
}
inline bool isSkinTone(char32_t c) { return c >= 0x1F3FB && c <= 0x1F3FF; }

using Boundaries = QVarLengthArray<qsizetype, 64>;

// The cluster boundaries after the start of a piece that begins with a
// plain letter and holds, besides simple units, only emoji sequences: an
// emoji followed by emoji, skin tones, variation selectors 16 and joiners,
// not ending in a joiner. The common case of emoji in text, split by hand:
// skin tones, selectors and joiners attach to what precedes them, and a
// joiner that follows an emoji (and selectors) joins the next emoji to it.
// False for any other piece.
bool emojiPieceBoundaries(QStringView piece, Boundaries& bounds) {
  const qsizetype size = piece.size();
  if (size == 0 || !isPlainLetter(piece.at(0).unicode())) return false;
  bool inRun = false;        // after an emoji, before the next simple unit
  bool pictograph = false;   // the run ends in an emoji and selectors
  bool joinable = false;     // ... followed by one joiner
  bool afterJoiner = false;  // the last unit was a joiner
  for (qsizetype i = 0; i < size;) {
    const char16_t u = piece.at(i).unicode();
    if (isSimpleClusterUnit(u)) {
      if (afterJoiner) return false;  // a joiner may join a simple pictograph
      if (i > 0) bounds.append(i);
      inRun = pictograph = joinable = false;
      ++i;
      continue;
    }
    if (u == 0x200D || u == 0xFE0F) {
      if (!inRun) return false;
      afterJoiner = u == 0x200D;
      joinable = afterJoiner && pictograph;
      if (afterJoiner) pictograph = false;
      ++i;
      continue;
    }
    if (!QChar::isHighSurrogate(u) || i + 1 >= size || !piece.at(i + 1).isLowSurrogate())
      return false;
    const char32_t c = QChar::surrogateToUcs4(u, piece.at(i + 1).unicode());
    if (isCommonEmoji(c)) {
      if (!joinable) bounds.append(i);
      inRun = pictograph = true;
    } else if (!isSkinTone(c) || !inRun) {
      return false;
    }
    joinable = afterJoiner = false;
    i += 2;
  }
  if (afterJoiner) return false;
  bounds.append(size);
  return true;
}

// The cluster boundaries after the start of a piece.
void pieceBoundaries(QStringView piece, Boundaries& bounds) {
  if (emojiPieceBoundaries(piece, bounds)) return;
  bounds.clear();
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, piece.constData(), piece.size());
  for (qsizetype pos; (pos = finder.toNextBoundary()) >= 0;) bounds.append(pos);
}

// The first n clusters from `from` by the cluster rules alone, over a window
// that grows until it holds them: a boundary at the window's own end only
// counts when the window reaches the text's end, since the next character
// could still join that cluster.
qsizetype windowedSpanEnd(QStringView text, qsizetype from, int n) {
  qsizetype window = qsizetype(n) * 2 + 16;
  for (;;) {
    qsizetype len = std::min(window, text.size() - from);
    // Never end the window inside a surrogate pair: the half would split
    // from what comes before it.
    if (from + len < text.size() && text.at(from + len - 1).isHighSurrogate()) ++len;
    const bool reachesEnd = from + len >= text.size();
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.constData() + from, len);
    int count = 0;
    qsizetype pos = 0;
    while (count < n) {
      const qsizetype next = finder.toNextBoundary();
      if (next < 0 || (next >= len && !reachesEnd)) break;
      pos = next;
      ++count;
    }
    if (count == n || reachesEnd) return from + pos;
    window *= 2;
  }
}
}  // namespace

int clusterCount(QStringView text) {
  const qsizetype size = text.size();
  int count = 0;
  qsizetype i = 0;  // always at the start of the text or at a cut
  while (i < size) {
    qsizetype j = i;
    while (j < size && isSimple(text.at(j))) ++j;
    if (j == size) return count + int(size - i);
    const qsizetype start = pieceStart(text, i, j);
    count += int(start - i);
    const qsizetype end = pieceEnd(text, j, size);
    Boundaries bounds;
    pieceBoundaries(text.mid(start, end - start), bounds);
    count += int(bounds.size());
    i = end;
  }
  return count;
}

bool startsWithLowerAscii(QStringView text, QLatin1String word, qsizetype at) {
  if (at + word.size() > text.size()) return false;
  for (qsizetype i = 0; i < word.size(); ++i)
    if (asciiLower(text.at(at + i).unicode()) != char16_t(word.at(i).unicode())) return false;
  return true;
}

bool equalsLowerAscii(QStringView text, QLatin1String word) {
  return text.size() == word.size() && startsWithLowerAscii(text, word);
}

qsizetype graphemeSpanEnd(QStringView text, qsizetype from, int n) {
  const qsizetype size = text.size();
  if (n <= 0 || from >= size) return std::min<qsizetype>(from, size);
  qsizetype i = from;
  for (;;) {
    // Simple units count off directly, up to the last one before anything
    // else (which may join it).
    const qsizetype limit = std::min(size, i + n + 1);
    qsizetype j = i;
    while (j < limit && isSimple(text.at(j))) ++j;
    if (j == limit) return std::min(size, i + n);
    const qsizetype start = pieceStart(text, i, j);
    n -= int(start - i);
    // A long piece (text made of other units) is read in growing windows
    // rather than to its end.
    const qsizetype end = pieceEnd(text, j, start + qsizetype(n) * 2 + 64);
    if (end < 0) return windowedSpanEnd(text, start, n);
    // A piece that begins where the count begins, not at a cut, is read
    // from the cut before it, so that it splits as in the whole text.
    const qsizetype origin =
        start == from && from > 0 && !isCut(text, from) ? cutBefore(text, from) : start;
    Boundaries bounds;
    pieceBoundaries(text.mid(origin, end - origin), bounds);
    for (const qsizetype pos : bounds)
      if (origin + pos > start && --n == 0) return origin + pos;
    i = end;
    if (i >= size) return size;
  }
}

bool hasMoreGraphemesThan(QStringView text, int n) {
  if (text.size() <= n) return false;
  return graphemeSpanEnd(text, 0, n) < text.size();
}

int joinClusterDelta(QStringView before, QStringView after) {
  if (before.isEmpty() || after.isEmpty()) return 0;
  if (isSimpleClusterUnit(before.back().unicode()) && isSimpleClusterUnit(after.front().unicode()))
    return 0;
  constexpr qsizetype kContext = 32;
  const QStringView tail = before.right(std::min(kContext, before.size()));
  const QStringView head = after.left(std::min(kContext, after.size()));
  QString joined = tail.toString();
  joined.append(head);
  return clusterCount(joined) - clusterCount(tail) - clusterCount(head);
}

}  // namespace korvantis
