#pragma once
// Cuts the text of one agent reply into artifacts: the executed command,
// code blocks (commands, patches, plain code), plain-text unified diffs,
// file paths, a digest of error and warning lines, or else a brief summary.
// Pure functions, callable from any thread.
#include "artifacts/text_lines.h"
#include "model/app_language.h"
#include "model/task_artifact.h"

#include <QList>
#include <QSet>
#include <QString>
#include <optional>

namespace korvantis {

struct CodeBlock {
  QString language;  // text after the opening fence, trimmed, in its own case
  QString code;      // the lines between the fences, trimmed
  bool operator==(const CodeBlock& other) const = default;
};

// Kind, "|", title, "|", content: the identity of an artifact for
// de-duplication and pins. Nothing is escaped.
QString artifactKey(const TaskArtifact& artifact);

QList<TaskArtifact> extractArtifacts(const QString& text, const std::optional<QString>& command,
                                     AppLanguage language);

// The fenced blocks of the text, by extraction's own rule (which differs
// from the reply views' isFenceLine): the text split at every line break,
// a fence only at the very start of a line. Each block's code trimmed, its
// line breaks written as line feeds.
QList<CodeBlock> extractCodeBlocks(const QString& text);
// The file name of the first "+++ " line that names one, else the generic
// patch title of the language.
QString patchTitle(const QString& diff, AppLanguage language);
// Unified diffs written as plain text, outside fences (lines between line
// feeds, fences at the very start of a line only).
QList<QString> extractUnifiedDiffs(const QString& text);
// Distinct paths in order of first mention; stops after `limit` of them
// when a limit is given. A path in a diff's header line is read without its
// side's prefix (a/ or b/).
QList<QString> extractFilePaths(const QString& text, int limit = -1);
QList<QString> extractErrorLines(const QString& text);
QList<QString> extractErrorLines(const QString& text, LineBreaks breaks);
// Trimmed, and cut to `limit` characters plus "..." when longer. Line feeds
// stay, so code and diffs keep their lines.
QString compactArtifactText(const QString& text, int limit);
// The same on one line: every line feed becomes a blank first.
QString compactArtifactLine(const QString& text, int limit);
// Appends when the artifact's key is new; true when appended.
bool appendUniqueArtifact(const TaskArtifact& artifact, QList<TaskArtifact>& result,
                          QSet<QString>& seenKeys);

}  // namespace korvantis
