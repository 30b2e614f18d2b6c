#pragma once
// Text helpers of the live output views: hiding patch markup in prose, and
// telling the explanations an agent wrote at the end of a code block apart
// from the code. Pure functions, callable from any thread.
#include <QString>
#include <QStringList>

namespace korvantis {

// The text without FIND/REPLACE/END patch sections and stray markers,
// trimmed.
QString stripPatchMarkup(const QString& text);

struct CodeAndProse {
  QStringList code;
  QStringList prose;
  bool operator==(const CodeAndProse& other) const = default;
};
// Splits the lines of a code block into the code and the trailing prose.
// A patch (FIND/REPLACE markers) and a block tagged as a diff or a patch
// (its tag, in any case, holds "diff" or "patch") are all code: their
// changed lines ("-старый текст", "+новый текст") read like prose.
CodeAndProse splitTrailingProse(const QStringList& lines, const QString& language = QString());
// Whether one line reads as prose rather than code.
bool isProseLine(const QString& line);

}  // namespace korvantis
