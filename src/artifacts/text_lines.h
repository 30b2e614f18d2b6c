#pragma once
// Line and character helpers shared by the output and artifact code.
#include "base/text.h"  // the fence line rule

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
  if (breaks == LineBreaks::lineFeed) {
    for (qsizetype end; (end = text.indexOf(u'\n', start)) >= 0; start = end + 1)
      fn(text.mid(start, end - start), start);
  } else {
    for (qsizetype i = 0; i < text.size(); ++i) {
      if (!isLineBreak(text.at(i))) continue;
      fn(text.mid(start, i - start), start);
      start = i + 1;
    }
  }
  fn(text.mid(start), start);
}
// True for the header lines of a diff that name its files ("diff --git a/x
// b/x", "--- a/x", "+++ b/x"): the names there carry the sides' prefixes a/
// and b/, which are no part of a name.
bool isDiffHeaderLine(QStringView line);

// True when the text holds a line break other than the line feed; without
// one, splitting at line feeds and at every line break agree.
bool hasOtherLineBreaks(QStringView text);

// Lower-cases ASCII capitals only.
inline char16_t asciiLower(char16_t c) { return c >= u'A' && c <= u'Z' ? c + 32 : c; }
// Whether the text, with its ASCII capitals lower-cased, equals / starts
// with the lower-case ASCII word (no other character lower-cases to ASCII
// letters).
bool equalsLowerAscii(QStringView text, QLatin1String word);
bool startsWithLowerAscii(QStringView text, QLatin1String word, qsizetype at = 0);
// Removes line-break characters (only those) at both ends.
QString trimLineBreaks(const QString& text);
// Removes blanks and tabs (only those) at both ends.
QString trimBlanksAndTabs(const QString& text);
// True for a code unit that is a grapheme cluster of its own whatever
// stands around it: printable Latin and Cyrillic letters, tab and line
// feed (carriage return joins a following line feed, so it is not).
inline bool isSimpleClusterUnit(char16_t u) {
  if (u < 0x20) return u == u'\t' || u == u'\n';
  if (u < 0x300) return true;
  if (u < 0x2010) return (u >= 0x400 && u <= 0x482) || (u >= 0x48A && u <= 0x52F);
  // Punctuation, arrows, box drawing, shapes and symbols (not the joiners,
  // marks and format characters among them; emoji that a joiner or a
  // selector may follow are caught by their neighbour, which is not simple).
  return (u <= 0x2027) || (u >= 0x2030 && u <= 0x205F) || (u >= 0x2070 && u <= 0x20CF) ||
         (u >= 0x2100 && u <= 0x2BFF) || (u >= 0x4E00 && u <= 0x9FFF);
}
// Number of grapheme clusters, quick for text made of simple code units.
int clusterCount(QStringView text);
// True when the text has more than n grapheme clusters; looks at no more of
// the text than it needs.
bool hasMoreGraphemesThan(QStringView text, int n);
// The end (in code units) of the first n grapheme clusters of `text` that
// start at `from`; the end of the text when fewer remain. Reads only about
// as much of the text as the clusters take.
qsizetype graphemeSpanEnd(QStringView text, qsizetype from, int n);
// What joining `before` and `after` adds to the sum of their cluster counts
// (0, or negative when clusters merge across the join), judged from the
// text near the join.
int joinClusterDelta(QStringView before, QStringView after);

}  // namespace korvantis
