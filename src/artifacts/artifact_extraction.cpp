#include "artifact_extraction.h"

#include "artifacts/text_lines.h"
#include "base/ids.h"
#include "base/regex.h"
#include "base/text.h"

#include <QDateTime>
#include <QFileInfo>

namespace korvantis {

namespace {

constexpr int kCodeContentLimit = 6000;
constexpr int kLineContentLimit = 1200;
constexpr int kMaxFileArtifacts = 8;
constexpr int kMaxErrorLines = 12;
constexpr int kDiffBlockCloseLines = 21;

const QLatin1String kFence("```");

TaskArtifact makeArtifact(ArtifactKind kind, const QString& title, const QString& content) {
  TaskArtifact artifact;
  artifact.id = newUuid();
  artifact.kind = kind;
  artifact.title = title;
  artifact.content = content;
  artifact.createdAt = QDateTime::currentDateTimeUtc();
  return artifact;
}

bool looksLikePatch(const QString& lang, const QString& code) {
  return lang.contains(QLatin1String("diff")) || code.startsWith(QLatin1String("---")) ||
         code.contains(QLatin1String("diff --git")) ||
         (code.contains(QLatin1String("--- ")) && code.contains(QLatin1String("+++ ")) &&
          code.contains(QLatin1String("@@")));
}

bool isShellLanguage(const QString& lang) {
  for (const char* name : {"bash", "sh", "zsh", "shell"})
    if (lang.contains(QLatin1String(name))) return true;
  return false;
}

}  // namespace

QString artifactKey(const TaskArtifact& artifact) {
  return artifactKindRawValue(artifact.kind) + QLatin1Char('|') + artifact.title +
         QLatin1Char('|') + artifact.content;
}

bool appendUniqueArtifact(const TaskArtifact& artifact, QList<TaskArtifact>& result,
                          QSet<QString>& seenKeys) {
  const QString key = artifactKey(artifact);
  if (seenKeys.contains(key)) return false;
  seenKeys.insert(key);
  result.append(artifact);
  return true;
}

QString compactArtifactText(const QString& text, int limit) {
  return truncateGraphemes(trimmedWhitespace(text), limit, QStringLiteral("..."));
}

QString compactArtifactLine(const QString& text, int limit) {
  QString line = text;
  line.replace(QLatin1Char('\n'), QLatin1Char(' '));
  return compactArtifactText(line, limit);
}

QList<CodeBlock> extractCodeBlocks(const QString& text) {
  QList<CodeBlock> blocks;
  bool inBlock = false;
  QString language;
  QStringList collected;
  for (const QString& line : splitAtNewlines(text)) {
    if (!inBlock) {
      if (!line.startsWith(kFence)) continue;
      inBlock = true;
      language = trimmedWhitespace(line.mid(3));
      collected.clear();
      continue;
    }
    if (!line.startsWith(kFence)) {
      collected.append(line);
      continue;
    }
    inBlock = false;
    const QString code = trimmedWhitespace(collected.join(QLatin1Char('\n')));
    if (!code.isEmpty()) blocks.append({language, code});
  }
  return blocks;
}

QString patchTitle(const QString& diff, AppLanguage language) {
  for (const QString& line : diff.split(QLatin1Char('\n'))) {
    if (!line.startsWith(QLatin1String("+++ "))) continue;
    QString path = line.mid(4);
    const qsizetype tab = path.indexOf(QLatin1Char('\t'));
    if (tab >= 0) path.truncate(tab);
    path = trimBlanksAndTabs(path);
    if (path.startsWith(QLatin1String("b/"))) path.remove(0, 2);
    if (path == QLatin1String("/dev/null")) continue;
    // The last component of the path read as a file path ("dir/" names dir).
    QString trimmedPath = path;
    while (trimmedPath.size() > 1 && trimmedPath.endsWith(QLatin1Char('/'))) trimmedPath.chop(1);
    const QString name = trimmedPath == QLatin1String("/") ? trimmedPath
                                                           : QFileInfo(trimmedPath).fileName();
    if (!name.isEmpty()) return name;
  }
  return bilingual(language, QStringLiteral("Patch / changes"), QStringLiteral("Patch / изменения"));
}

QList<QString> extractUnifiedDiffs(const QString& text) {
  QList<QString> diffs;
  QStringList block;
  bool inFence = false;
  bool collecting = false;
  auto close = [&] {
    const QString joined = block.join(QLatin1Char('\n'));
    if (joined.contains(QLatin1String("+++")) && joined.contains(QLatin1String("@@")))
      diffs.append(joined);
    block.clear();
  };
  for (const QString& line : text.split(QLatin1Char('\n'))) {
    if (line.startsWith(kFence)) {
      inFence = !inFence;
      continue;
    }
    if (inFence) continue;
    const bool opensFile = line.startsWith(QLatin1String("--- "));
    if (collecting) {
      if (opensFile) {
        close();
        block.append(line);
      } else if (line.isEmpty() && block.size() >= kDiffBlockCloseLines) {
        close();
        collecting = false;
      } else {
        block.append(line);
      }
    } else if (opensFile) {
      block.append(line);
      collecting = true;
    }
  }
  if (collecting) close();
  return diffs;
}

QList<QString> extractFilePaths(const QString& text) {
  static const QRegularExpression re = makeRegex(QStringLiteral(
      R"((?:(?:^|\s)([A-Za-z0-9._-]+/[A-Za-z0-9._/\-]+(?:\.[A-Za-z0-9]+)?(?::\d+)?)))"));
  QList<QString> paths;
  QSet<QString> seen;
  if (!re.isValid()) return paths;
  auto it = re.globalMatch(text);
  while (it.hasNext()) {
    const auto match = it.next();
    if (match.lastCapturedIndex() < 1) continue;
    const QString path = trimmedWhitespace(match.captured(1));
    if (path.isEmpty() || seen.contains(path)) continue;
    seen.insert(path);
    paths.append(path);
  }
  return paths;
}

QList<QString> extractErrorLines(const QString& text) {
  QList<QString> lines;
  for (const QString& line : splitAtNewlines(text)) {
    const QString lower = line.toLower();
    bool hit = false;
    for (const char* word : {"error", "failed", "exception", "warning", "stderr"})
      hit = hit || lower.contains(QLatin1String(word));
    if (!hit) continue;
    const QString trimmed = trimmedWhitespace(line);
    if (trimmed.isEmpty()) continue;
    lines.append(trimmed);
    if (lines.size() >= kMaxErrorLines) break;
  }
  return lines;
}

QList<TaskArtifact> extractArtifacts(const QString& rawText, const std::optional<QString>& command,
                                     AppLanguage language) {
  const QString text = trimmedWhitespace(rawText);
  QList<TaskArtifact> result;
  if (text.isEmpty()) return result;
  QSet<QString> seen;
  auto add = [&](ArtifactKind kind, const QString& title, const QString& content) {
    appendUniqueArtifact(makeArtifact(kind, title, content), result, seen);
  };

  if (command)
    add(ArtifactKind::command,
        bilingual(language, QStringLiteral("Executed command"), QStringLiteral("Запущенная команда")),
        *command);

  for (const CodeBlock& block : extractCodeBlocks(text)) {
    const QString lang = block.language.toLower();
    const QString content = compactArtifactText(block.code, kCodeContentLimit);
    if (looksLikePatch(lang, block.code))
      add(ArtifactKind::diff, patchTitle(block.code, language), content);
    else if (isShellLanguage(lang))
      add(ArtifactKind::command,
          bilingual(language, QStringLiteral("Commands from response"),
                    QStringLiteral("Команды из ответа")),
          content);
    else
      add(ArtifactKind::note,
          bilingual(language, QStringLiteral("Code block"), QStringLiteral("Кодовый блок")), content);
  }

  for (const QString& diff : extractUnifiedDiffs(text))
    add(ArtifactKind::diff, patchTitle(diff, language),
        compactArtifactText(diff, kCodeContentLimit));

  const QList<QString> paths = extractFilePaths(text);
  for (qsizetype i = 0; i < paths.size() && i < kMaxFileArtifacts; ++i)
    add(ArtifactKind::file, bilingual(language, QStringLiteral("File"), QStringLiteral("Файл")),
        paths.at(i));

  const QList<QString> errors = extractErrorLines(text);
  if (!errors.isEmpty())
    add(ArtifactKind::log,
        bilingual(language, QStringLiteral("Errors/warnings"),
                  QStringLiteral("Ошибки/предупреждения")),
        compactArtifactLine(errors.join(QLatin1Char('\n')), kLineContentLimit));

  if (result.isEmpty())
    add(ArtifactKind::note,
        bilingual(language, QStringLiteral("Brief summary"), QStringLiteral("Короткий итог")),
        compactArtifactLine(text, kLineContentLimit));
  return result;
}

}  // namespace korvantis
