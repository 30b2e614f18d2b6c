#include "artifact_extraction.h"

#include "artifacts/text_lines.h"
#include "base/ids.h"
#include "base/regex.h"
#include "base/text.h"

#include <QDateTime>
#include <QFileInfo>
#include <QStringView>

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

// Whether one of "error", "failed", "exception", "warning" and "stderr"
// starts at `at`, in any case.
bool troubleWordAt(QStringView text, qsizetype at) {
  static const QLatin1String words[] = {QLatin1String("error"), QLatin1String("failed"),
                                        QLatin1String("exception"), QLatin1String("warning"),
                                        QLatin1String("stderr")};
  const char16_t c = asciiLower(text.at(at).unicode());
  if (c != u'e' && c != u'f' && c != u'w' && c != u's') return false;
  for (const QLatin1String& word : words)
    if (char16_t(word.at(0).unicode()) == c && startsWithLowerAscii(text, word, at)) return true;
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
  const QString trimmed = trimmedWhitespace(text);
  // A cluster is at least one code unit, so a short text needs no counting.
  if (trimmed.size() <= limit) return trimmed;
  const qsizetype end = graphemeSpanEnd(trimmed, 0, limit);
  return end >= trimmed.size() ? trimmed : trimmed.left(end) + QStringLiteral("...");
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
  qsizetype bodyStart = -1;  // start of the first collected line
  forEachLine(text, LineBreaks::all, [&](QStringView line, qsizetype start) {
    if (!inBlock) {
      if (!line.startsWith(kFence)) return;
      inBlock = true;
      language = line.mid(3).trimmed().toString();
      bodyStart = -1;
      return;
    }
    if (!line.startsWith(kFence)) {
      if (bodyStart < 0) bodyStart = start;
      return;
    }
    inBlock = false;
    if (bodyStart < 0) return;
    // The collected lines joined with line feeds: the text between the
    // fences with every line break written as one.
    QString code = QStringView(text).mid(bodyStart, start - 1 - bodyStart).trimmed().toString();
    for (QChar& c : code)
      if (isLineBreak(c)) c = QLatin1Char('\n');
    if (!code.isEmpty()) blocks.append({language, code});
  });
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
  QList<QStringView> block;
  bool inFence = false;
  bool collecting = false;
  auto close = [&] {
    QString joined;
    for (qsizetype i = 0; i < block.size(); ++i) {
      if (i > 0) joined += QLatin1Char('\n');
      joined += block.at(i);
    }
    if (joined.contains(QLatin1String("+++")) && joined.contains(QLatin1String("@@")))
      diffs.append(joined);
    block.clear();
  };
  forEachLine(text, LineBreaks::lineFeed, [&](QStringView line, qsizetype) {
    if (line.startsWith(kFence)) {
      inFence = !inFence;
      return;
    }
    if (inFence) return;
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
  });
  if (collecting) close();
  return diffs;
}

// The path expression, matched by hand: a path follows the start of the
// text or a white-space character, and is a run of name characters, a "/",
// a run of name characters or "/", and an optional ":" with digits. (The
// expression's optional extension never matches anything: the run before
// it has already taken every "." and letter.) Equivalent to matching
//   (?:^|\s)([A-Za-z0-9._-]+/[A-Za-z0-9._/\-]+(?:\.[A-Za-z0-9]+)?(?::\d+)?)
// over the whole text with Unicode white space and digits, one match after
// the other, but a single pass without a regular expression engine.
namespace {
inline bool isNameChar(char16_t c) {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
         c == u'.' || c == u'_' || c == u'-';
}

// The end of the path that starts at `at`, or -1.
qsizetype pathEndAt(QStringView text, qsizetype at) {
  const qsizetype n = text.size();
  qsizetype i = at;
  while (i < n && isNameChar(text.at(i).unicode())) ++i;
  if (i == at || i >= n || text.at(i) != QLatin1Char('/')) return -1;
  const qsizetype tail = ++i;
  while (i < n && (isNameChar(text.at(i).unicode()) || text.at(i) == QLatin1Char('/'))) ++i;
  if (i == tail) return -1;
  if (i < n && text.at(i) == QLatin1Char(':')) {
    qsizetype j = i + 1;
    while (j < n) {
      char32_t c = text.at(j).unicode();
      qsizetype width = 1;
      if (QChar::isHighSurrogate(c) && j + 1 < n && text.at(j + 1).isLowSurrogate()) {
        c = QChar::surrogateToUcs4(text.at(j), text.at(j + 1));
        width = 2;
      }
      if (!QChar::isDigit(c)) break;
      j += width;
    }
    if (j > i + 1) i = j;
  }
  return i;
}
}  // namespace

QList<QString> extractFilePaths(const QString& text, int limit) {
  QList<QString> paths;
  QSet<QString> seen;
  const QStringView view(text);
  auto take = [&](qsizetype start, qsizetype end) {
    const QString path = view.mid(start, end - start).trimmed().toString();
    if (path.isEmpty() || seen.contains(path)) return;
    seen.insert(path);
    paths.append(path);
  };
  if (limit == 0) return paths;
  qsizetype from = 0;
  if (const qsizetype end = pathEndAt(view, 0); end > 0) {
    take(0, end);
    from = end;
  }
  for (qsizetype i = from; i + 1 < view.size(); ++i) {
    if (limit >= 0 && paths.size() >= limit) break;
    if (!view.at(i).isSpace() || !isNameChar(view.at(i + 1).unicode())) continue;
    const qsizetype end = pathEndAt(view, i + 1);
    if (end < 0) continue;
    take(i + 1, end);
    i = end - 1;
  }
  return paths;
}

QList<QString> extractErrorLines(const QString& text) {
  // One pass: line breaks and the words are looked for together.
  QList<QString> lines;
  const QStringView view(text);
  qsizetype start = 0;
  bool hit = false;
  auto finishLine = [&](qsizetype end) {
    if (hit) {
      const QStringView trimmed = view.mid(start, end - start).trimmed();
      if (!trimmed.isEmpty()) lines.append(trimmed.toString());
    }
    hit = false;
  };
  for (qsizetype i = 0; i < view.size() && lines.size() < kMaxErrorLines; ++i) {
    const QChar c = view.at(i);
    if (isLineBreak(c)) {
      finishLine(i);
      start = i + 1;
    } else if (!hit) {
      hit = troubleWordAt(view, i);
    }
  }
  if (lines.size() < kMaxErrorLines) finishLine(view.size());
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

  const QList<QString> paths = extractFilePaths(text, kMaxFileArtifacts);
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
