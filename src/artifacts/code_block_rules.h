#pragma once
// The widget-free rules of a code block card: which rendering a block gets,
// its header texts and its collapsed form.
#include "model/app_language.h"
#include "model/task_artifact.h"

#include <QList>
#include <QString>
#include <optional>

namespace korvantis {

namespace CodeBlockRules {

// Patch blocks (tag "htmlpatch" in any case, or a FIND marker) are never
// shown as code.
bool isPatchBlock(const QString& lang, const QString& code);

// The first diff artifact whose title is the last path component of the
// file name on the block's first line (diff titles are last components),
// when that file fits the block's language.
std::optional<TaskArtifact> matchingDiffArtifact(const QString& code, const QString& lang,
                                                 const QList<TaskArtifact>& artifacts);

// Number of pieces of the code split at "\n" (empty code counts 1).
int lineCount(const QString& code);
// "·  N строк" / "·  N lines".
QString lineCountText(const QString& code, AppLanguage lang);
// "code" for an untagged block, else the tag as written.
QString languageLabel(const QString& lang);
// The first non-blank line, trimmed of blanks and tabs, cut to 42 characters,
// then "…".
QString snippet(const QString& code);
// The text when it has at most `maxLines` lines; else its first lines and a
// last line "…".
QString collapsedPreview(const QString& text, int maxLines);

}  // namespace CodeBlockRules

}  // namespace korvantis
