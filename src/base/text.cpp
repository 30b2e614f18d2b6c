#include "text.h"

#include <QTextBoundaryFinder>

namespace korvantis {

namespace {

// Position (in code units) after the first n clusters, or -1 when the text
// has n clusters or fewer.
qsizetype boundaryAfter(const QString& text, int n) {
  if (n < 0) n = 0;
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  int count = 0;
  qsizetype pos = 0;
  while (count < n) {
    pos = finder.toNextBoundary();
    if (pos < 0) return -1;
    ++count;
  }
  return pos >= text.size() ? -1 : pos;
}

}  // namespace

int graphemeCount(const QString& text) {
  if (text.isEmpty()) return 0;
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  int count = 0;
  while (finder.toNextBoundary() >= 0) ++count;
  return count;
}

QString firstGraphemes(const QString& text, int n) {
  const qsizetype pos = boundaryAfter(text, n);
  return pos < 0 ? text : text.left(pos);
}

QString lastGraphemes(const QString& text, int n) {
  if (n <= 0) return QString();
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  finder.toEnd();
  int count = 0;
  qsizetype pos = text.size();
  while (count < n) {
    const qsizetype prev = finder.toPreviousBoundary();
    if (prev < 0) return text;
    pos = prev;
    ++count;
  }
  return text.mid(pos);
}

QString truncateGraphemes(const QString& text, int n, const QString& suffix) {
  const qsizetype pos = boundaryAfter(text, n);
  return pos < 0 ? text : text.left(pos) + suffix;
}

QString trimmedWhitespace(const QString& text) { return text.trimmed(); }

QString trimmedSpacesAndTabs(const QString& text) {
  auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
  qsizetype start = 0;
  qsizetype end = text.size();
  while (start < end && blank(text.at(start))) ++start;
  while (end > start && blank(text.at(end - 1))) --end;
  return text.mid(start, end - start);
}

}  // namespace korvantis
