#include "code_block_rules.h"

#include "artifacts/output_text.h"
#include "base/regex.h"
#include "base/text.h"

#include <QStringList>

namespace korvantis::CodeBlockRules {

namespace {

const QStringList& knownExtensions() {
  static const QStringList list = {"swift", "py",   "js",  "ts",   "jsx", "tsx",  "kt",
                                   "java",  "go",   "rs",  "c",    "cpp", "h",    "m",
                                   "rb",    "php",  "sh",  "bash", "yaml", "yml", "json",
                                   "toml",  "md",   "html", "css", "sql"};
  return list;
}

bool hasKnownExtension(const QString& name) {
  const QString lower = name.toLower();
  for (const QString& ext : knownExtensions())
    if (lower.endsWith(QLatin1Char('.') + ext)) return true;
  return false;
}

}  // namespace

bool isPatchBlock(const QString& lang, const QString& code) {
  return lang.toLower() == QLatin1String("htmlpatch") || code.contains(QLatin1String("<!--FIND-->"));
}

std::optional<QString> commentPathLine(const QString& code, const QString& lang) {
  static const QRegularExpression hash = makeRegex(QStringLiteral("^#\\s*"));
  static const QRegularExpression slashes = makeRegex(QStringLiteral("^//\\s*"));
  static const QRegularExpression dashes = makeRegex(QStringLiteral("^--\\s*"));
  QString candidate;
  for (const QString& line : code.split(QLatin1Char('\n'))) {
    if (!trimBlanks(line).isEmpty()) {
      candidate = line;
      break;
    }
  }
  static const QStringList hashLanguages = {"python", "bash", "shell", "sh", "ruby"};
  if (hashLanguages.contains(lang)) {
    candidate.remove(hash);
  } else {
    candidate.remove(slashes);
    candidate.remove(dashes);
  }
  if (!hasKnownExtension(candidate)) return std::nullopt;
  return trimBlanks(candidate);
}

std::optional<TaskArtifact> matchingDiffArtifact(const QString& code, const QString& lang,
                                                 const QList<TaskArtifact>& artifacts) {
  const std::optional<QString> path = commentPathLine(code, lang);
  if (!path || artifacts.isEmpty()) return std::nullopt;
  const QString name = path->section(QLatin1Char('/'), -1);
  for (const TaskArtifact& a : artifacts)
    if (a.kind == ArtifactKind::diff && a.title == name) return a;
  return std::nullopt;
}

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
    const QString t = trimBlanks(line);
    if (!t.isEmpty()) return firstGraphemes(t, 42) + QStringLiteral("…");
  }
  return QStringLiteral("…");
}

QString collapsedPreview(const QString& text, int maxLines) {
  const QStringList pieces = text.split(QLatin1Char('\n'));
  if (pieces.size() <= maxLines) return text;
  return pieces.mid(0, maxLines).join(QLatin1Char('\n')) + QStringLiteral("\n…");
}

}  // namespace korvantis::CodeBlockRules
