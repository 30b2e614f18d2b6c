#include "text_lines.h"

#include <QTextBoundaryFinder>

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
bool allSimple(QStringView text) {
  for (const QChar c : text)
    if (!isSimpleClusterUnit(c.unicode())) return false;
  return true;
}
}  // namespace

int clusterCount(QStringView text) {
  if (allSimple(text)) return int(text.size());
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.constData(), text.size());
  int count = 0;
  while (finder.toNextBoundary() >= 0) ++count;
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
  if (n <= 0 || from >= text.size()) return std::min<qsizetype>(from, text.size());
  // Simple code units are clusters of their own: count them off directly,
  // up to the last one before anything else (which may join it).
  const qsizetype limit = std::min(text.size(), from + n + 1);
  qsizetype i = from;
  while (i < limit && isSimpleClusterUnit(text.at(i).unicode())) ++i;
  if (i == limit) return std::min(text.size(), from + n);
  if (i - from > 1) {
    n -= int(i - 1 - from);
    from = i - 1;
  }
  // Then the cluster rules, over a window that grows until it holds the
  // remaining clusters: a boundary at the window's own end only counts when
  // the window reaches the text's end, since the next character could still
  // join that cluster.
  qsizetype window = qsizetype(n) * 2 + 16;
  for (;;) {
    const qsizetype len = std::min(window, text.size() - from);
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
