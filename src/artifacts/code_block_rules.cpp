/*
 * Works out from a block's tag and text alone what its card shows: whether it is a patch, which
 * diff artifact stands for it, and its header and preview texts. The functions are pure and keep
 * no state between calls.
 */
#include "code_block_rules.h"

#include "artifacts/auto_diff_service.h"
#include "artifacts/text_lines.h"
#include "base/text.h"

#include <QStringList>

namespace korvantis::CodeBlockRules {

bool isPatchBlock(const QString& lang, const QString& code) {
  return lang.toLower() == QLatin1String("htmlpatch") || code.contains(QLatin1String("<!--FIND-->"));
}

std::optional<TaskArtifact> matchingDiffArtifact(const QString& code, const QString& lang,
                                                 const QList<TaskArtifact>& artifacts) {
  const std::optional<QString> path = AutoDiffService::commentPathLine(code, lang);
  if (!path || artifacts.isEmpty()) return std::nullopt;
  // A block of one language never stands for a file of another.
  if (!AutoDiffService::languageFitsFile(lang.toLower(), *path)) return std::nullopt;
  // The piece after the last slash: "src/a/b.cpp" gives "b.cpp", and a path without a slash gives
  // itself.
  const QString name = path->section(QLatin1Char('/'), -1);
  for (const TaskArtifact& a : artifacts)
    if (a.kind == ArtifactKind::diff && a.title == name) return a;
  return std::nullopt;
}

// A closing line feed counts one more piece, so "a\nb\n" gives 3.
int lineCount(const QString& code) { return int(code.count(QLatin1Char('\n'))) + 1; }

QString lineCountText(const QString& code, AppLanguage lang) {
  return QStringLiteral("·  %1 %2")
      .arg(lineCount(code))
      .arg(lang == AppLanguage::ru ? QStringLiteral("строк") : QStringLiteral("lines"));
}

QString languageLabel(const QString& lang) {
  return lang.isEmpty() ? QStringLiteral("code") : lang;
}

QString snippet(const QString& code) {
  for (const QString& line : code.split(QLatin1Char('\n'))) {
    const QString t = trimBlanksAndTabs(line);
    // The ellipsis follows a short line too: "int x;" gives "int x;…".
    if (!t.isEmpty()) return firstGraphemes(t, 42) + QStringLiteral("…");
  }
  return QStringLiteral("…");
}

QString collapsedPreview(const QString& text, int maxLines) {
  const QStringList pieces = text.split(QLatin1Char('\n'));
  if (pieces.size() <= maxLines) return text;
  // The cut form has maxLines + 1 lines: "a\nb\nc" with a limit of 2 gives "a\nb\n…".
  return pieces.mid(0, maxLines).join(QLatin1Char('\n')) + QStringLiteral("\n…");
}

}  // namespace korvantis::CodeBlockRules
