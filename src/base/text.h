#pragma once
// Character counting in user-perceived characters (grapheme clusters).
// Use these wherever a length, a prefix or a suffix "in characters" is meant;
// QString::size() counts UTF-16 code units and would split emoji and accents.
#include <QString>

namespace korvantis {

int graphemeCount(const QString& text);
// The first / last n grapheme clusters (the whole text when it has fewer).
QString firstGraphemes(const QString& text, int n);
QString lastGraphemes(const QString& text, int n);
// The text unchanged when it has at most n clusters; otherwise its first n
// clusters followed by suffix.
QString truncateGraphemes(const QString& text, int n, const QString& suffix = QString());

// Trims blanks, tabs, line breaks and other white space at both ends
// (the platform's "whitespaces and newlines" set).
QString trimmedWhitespace(const QString& text);
// Trims only blanks and tabs at both ends (line breaks stay).
QString trimmedSpacesAndTabs(const QString& text);

}  // namespace korvantis
