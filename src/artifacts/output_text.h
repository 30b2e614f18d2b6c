#pragma once
// Text helpers shared by the live feed and the Markdown view: hiding patch
// markup and splitting explanations off the end of a code block.
#include <QString>
#include <QStringList>

namespace korvantis {

// The text without FIND/REPLACE/END patch sections (an unterminated FIND
// hides everything after it) and without stray markers, trimmed.
QString stripPatchMarkup(const QString& text);

struct CodeAndProse {
  QStringList code;
  QStringList prose;
};
// Splits the trailing explanation lines off the lines of a code block.
// Blocks holding patch markers are never split.
CodeAndProse splitTrailingProse(const QStringList& lines);

// The line without blanks and tabs at both ends (line breaks stay).
QString trimBlanks(const QString& line);

// Whether one line reads as prose rather than code.
bool isProseLine(const QString& line);

}  // namespace korvantis
