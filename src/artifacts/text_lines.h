#pragma once
// Line and character helpers shared by the output and artifact code.
#include <QString>
#include <QStringList>

namespace korvantis {

// True for the line-break characters: LF, VT, FF, CR, NEL, LS and PS.
bool isLineBreak(QChar c);
// Splits at every line-break character (CR LF gives an empty line between).
QStringList splitAtNewlines(const QString& text);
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
