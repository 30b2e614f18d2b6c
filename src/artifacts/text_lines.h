#pragma once
// Line and character helpers shared by the output and artifact code.
#include <QString>
#include <QStringList>
#include <QStringView>

namespace korvantis {

// True for the line-break characters: LF, VT, FF, CR, NEL, LS and PS.
inline bool isLineBreak(QChar c) {
  const char16_t u = c.unicode();
  if (u > 0x0D) return u == 0x85 || u == 0x2028 || u == 0x2029;
  return u >= 0x0A;
}
// Splits at every line-break character (CR LF gives an empty line between).
QStringList splitAtNewlines(const QString& text);

enum class LineBreaks { lineFeed, all };
// Calls fn(line, offset of the line in the text) for every line, the last
// (possibly empty) one included, without copying.
template <typename Fn>
void forEachLine(QStringView text, LineBreaks breaks, Fn&& fn) {
  qsizetype start = 0;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text.at(i);
    if (breaks == LineBreaks::lineFeed ? c != QLatin1Char('\n') : !isLineBreak(c)) continue;
    fn(text.mid(start, i - start), start);
    start = i + 1;
  }
  fn(text.mid(start), start);
}
// Removes line-break characters (only those) at both ends.
QString trimLineBreaks(const QString& text);
// Removes blanks and tabs (only those) at both ends.
QString trimBlanksAndTabs(const QString& text);
// True when the text has more than n grapheme clusters; looks at no more of
// the text than it needs.
bool hasMoreGraphemesThan(const QString& text, int n);
// The end (in code units) of the first n grapheme clusters of `text` that
// start at `from`; the end of the text when fewer remain. Reads only about
// as much of the text as the clusters take.
qsizetype graphemeSpanEnd(const QString& text, qsizetype from, int n);
// True when a grapheme cluster boundary lies between `before` and `after`
// when they are joined (judged from the text near the join).
bool isClusterBoundaryBetween(const QString& before, const QString& after);

}  // namespace korvantis
