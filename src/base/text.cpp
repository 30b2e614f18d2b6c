#include "text.h"

#include <algorithm>

#include <QTextBoundaryFinder>

namespace korvantis {

namespace {

// Position (in code units) after the first n clusters, or -1 when the text
// has n clusters or fewer.
qsizetype boundaryAfter(const QString& text, int n) {
  if (n < 0) n = 0;
  // The finder reads all it is given first; a cluster boundary before the
  // end of a front window is the text's own (the rules look back, and only
  // one character ahead), so a long text is read only as far as the n clusters
  // reach, the window growing until they fit in it.
  for (qsizetype window = std::min<qsizetype>(text.size(), 4 * qsizetype(n) + 64);;
       window = std::min<qsizetype>(text.size(), 4 * window)) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.constData(), window);
    int count = 0;
    qsizetype pos = 0;
    while (count < n) {
      pos = finder.toNextBoundary();
      if (pos < 0) break;
      ++count;
    }
    if (window == text.size()) return pos < 0 || pos >= text.size() ? -1 : pos;
    if (count == n && pos < window - 1) return pos;
  }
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

namespace {
// Printable ASCII, tab, line feed and Cyrillic letters are clusters of their
// own whatever stands around them, and an ASCII or Cyrillic letter begins a
// run of its own script. So before such a letter that follows such a unit
// lies a cluster boundary that no cluster rule looks back across.
bool isPlainUnit(char16_t u) {
  if (u < 0x80) return u >= 0x20 ? u != 0x7F : u == u'\t' || u == u'\n';
  return (u >= 0x400 && u <= 0x482) || (u >= 0x48A && u <= 0x52F);
}
bool isPlainLetter(char16_t u) {
  return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= 0x400 && u <= 0x482) ||
         (u >= 0x48A && u <= 0x52F);
}
}  // namespace

QString lastGraphemes(const QString& text, int n) {
  if (n <= 0) return QString();
  // Only the tail is read: the search starts at such a boundary at least a
  // window before the end, and the window grows when the tail holds fewer
  // than n clusters.
  qsizetype window = qsizetype(n) * 2 + 64;
  for (;;) {
    qsizetype start = std::max<qsizetype>(0, text.size() - window);
    while (start > 0 &&
           !(isPlainLetter(text.at(start).unicode()) && isPlainUnit(text.at(start - 1).unicode())))
      --start;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.constData() + start,
                               text.size() - start);
    finder.toEnd();
    int count = 0;
    for (;;) {
      const qsizetype prev = finder.toPreviousBoundary();
      if (prev < 0) break;
      if (++count == n) return text.mid(start + prev);
    }
    if (start == 0) return text;
    window = std::max(window * 2, text.size() - start + 1);
  }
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

bool isFenceIndent(QChar c) { return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space; }

bool isFenceLine(QStringView line) {
  FenceLineReader reader;
  reader.add(line);
  return reader.isFence();
}

QString fenceTag(QStringView line) {
  qsizetype at = 0;
  while (at < line.size() && isFenceIndent(line.at(at))) ++at;
  return line.mid(std::min(at + 3, line.size())).trimmed().toString();
}

void FenceLineReader::add(QStringView piece) {
  for (qsizetype i = 0; i < piece.size() && (state_ == State::blanks || state_ == State::ticks); ++i) {
    const QChar c = piece.at(i);
    if (state_ == State::blanks && isFenceIndent(c)) continue;
    if (c != QLatin1Char('`')) {
      state_ = State::other;
    } else if (++ticks_ == 3) {
      state_ = State::fence;
    } else {
      state_ = State::ticks;
    }
  }
}

}  // namespace korvantis
