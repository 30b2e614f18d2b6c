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

qsizetype graphemeSpanEnd(const QString& text, qsizetype from, int n) {
  if (n <= 0 || from >= text.size()) return std::min<qsizetype>(from, text.size());
  // Look at a window that grows until it holds n whole clusters: a boundary
  // at the window's own end only counts when the window reaches the text's
  // end, since the next character could still join that cluster.
  qsizetype window = qsizetype(n) * 4 + 16;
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

bool hasMoreGraphemesThan(const QString& text, int n) {
  if (text.size() <= n) return false;
  return graphemeSpanEnd(text, 0, n) < text.size();
}

bool isClusterBoundaryBetween(const QString& before, const QString& after) {
  if (before.isEmpty() || after.isEmpty()) return true;
  constexpr qsizetype kContext = 32;
  const QString joined = before.right(kContext) + after.left(kContext);
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, joined);
  finder.setPosition(std::min(kContext, before.size()));
  return finder.isAtBoundary();
}

}  // namespace korvantis
