#pragma once
// The beginning of a long text, for a view that shows a line or two of it
// (a title cut at its end, a banner of two lines): such a view never needs
// more than its first lines, and a few thousand characters fill any line a
// screen is wide. Laid out whole, a pasted text of megabytes would cost the
// window seconds at every layout.
#include <QString>

namespace korvantis {

// The characters a head holds at most: more than the widest screen shows on
// a line at the smallest text size.
inline constexpr qsizetype kTextHeadCharacters = 4000;

// The text up to (not including) the line break that ends its first `lines`
// lines, and at most `characters` UTF-16 units of it (never half of a
// surrogate pair). The text itself when it is no longer. Reads only as far
// as the head reaches, so its cost does not grow with the text.
QString textHead(const QString& text, int lines, qsizetype characters = kTextHeadCharacters);

// The head of a text shown on one line (its line breaks as blanks): its
// first `characters` units, whatever its lines.
QString oneLineTextHead(const QString& text, qsizetype characters = kTextHeadCharacters);

}  // namespace korvantis
