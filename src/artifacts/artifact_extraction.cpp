#include "artifact_extraction.h"

#include "artifacts/text_lines.h"
#include "base/ids.h"
#include "base/regex.h"
#include "base/text.h"

#include <QDateTime>
#include <QFileInfo>
#include <QStringView>
#include <cstring>

namespace korvantis {

namespace {

constexpr int kCodeContentLimit = 6000;
constexpr int kLineContentLimit = 1200;
constexpr int kMaxFileArtifacts = 8;
constexpr int kMaxErrorLines = 12;
constexpr int kDiffBlockCloseLines = 21;

// Extraction has a fence rule of its own, narrower than the reply views':
// a fence is three backticks at the very start of a line, never behind
// blanks (a block indented under a list item is no block here).
inline bool isUnindentedFence(QStringView line) {
  return line.size() >= 3 && line[0] == u'`' && line[1] == u'`' && line[2] == u'`';
}

inline bool opensDiffFile(QStringView line) {
  return line.size() >= 4 && line[0] == u'-' && line[1] == u'-' && line[2] == u'-' &&
         line[3] == u' ';
}

TaskArtifact makeArtifact(ArtifactKind kind, const QString& title, const QString& content) {
  TaskArtifact artifact;
  artifact.id = newUuid();
  artifact.kind = kind;
  artifact.title = title;
  artifact.content = content;
  artifact.createdAt = QDateTime::currentDateTimeUtc();
  return artifact;
}

bool holdsDoubleHyphen(QStringView text) {
  for (qsizetype i = text.indexOf(u'-'); i >= 0 && i + 1 < text.size();
       i = text.indexOf(u'-', i + 1))
    if (text[i + 1] == u'-') return true;
  return false;
}

bool looksLikePatch(const QString& lang, const QString& code) {
  if (lang.contains(QLatin1String("diff")) || code.startsWith(QLatin1String("---"))) return true;
  // Both of the markers searched for next hold "--": one look for that
  // settles most code.
  if (!holdsDoubleHyphen(code)) return false;
  return code.contains(QLatin1String("diff --git")) ||
         (code.contains(QLatin1String("--- ")) && code.contains(QLatin1String("+++ ")) &&
          code.contains(QLatin1String("@@")));
}

bool isShellLanguage(const QString& lang) {
  for (const char* name : {"bash", "sh", "zsh", "shell"})
    if (lang.contains(QLatin1String(name))) return true;
  return false;
}

// The first two letters of "error", "failed", "exception", "warning" and
// "stderr" in any case, as a set of pairs of ASCII code units: a quick test
// that rules out nearly every place before the words are compared.
struct TroublePairs {
  quint64 bits[128 * 128 / 64] = {};
  constexpr TroublePairs() {
    const char* starts[] = {"er", "fa", "ex", "wa", "st"};
    for (const char* p : starts)
      for (char a : {p[0], char(p[0] - 32)})
        for (char b : {p[1], char(p[1] - 32)}) {
          const int index = a * 128 + b;
          bits[index / 64] |= quint64(1) << (index % 64);
        }
  }
  bool contains(char16_t a, char16_t b) const {
    if ((a | b) >= 0x80) return false;
    const int index = a * 128 + b;
    return (bits[index / 64] >> (index % 64)) & 1;
  }
};
constexpr TroublePairs kTroublePairs;

// Whether one of the 16 places from d on holds such a pair (d[16] is read
// as the second unit of the last one).
constexpr qsizetype kPairBlock = 16;
#if defined(__GNUC__)
bool blockMayHoldTroubleWord(const char16_t* d) {
  typedef quint16 Units __attribute__((vector_size(16)));
  auto pairs = [](Units a, Units b) {
    a |= 0x20;
    b |= 0x20;
    const Units e = Units(a == 'e'), f = Units(a == 'f'), w = Units(a == 'w'), s = Units(a == 's');
    const Units rx = Units((b == 'r') | (b == 'x')), ba = Units(b == 'a'), t = Units(b == 't');
    return (e & rx) | ((f | w) & ba) | (s & t);
  };
  Units a0, b0, a1, b1;
  std::memcpy(&a0, d, 16);
  std::memcpy(&b0, d + 1, 16);
  std::memcpy(&a1, d + 8, 16);
  std::memcpy(&b1, d + 9, 16);
  const Units hit = pairs(a0, b0) | pairs(a1, b1);
  quint64 half[2];
  std::memcpy(half, &hit, 16);
  return (half[0] | half[1]) != 0;
}
#else
bool blockMayHoldTroubleWord(const char16_t* d) {
  for (qsizetype k = 0; k < kPairBlock; ++k)
    if (kTroublePairs.contains(d[k], d[k + 1])) return true;
  return false;
}
#endif

// Whether one of "error", "failed", "exception", "warning" and "stderr"
// starts at `at`, in any case.
bool troubleWordAt(QStringView text, qsizetype at) {
  static const QLatin1String words[] = {QLatin1String("error"), QLatin1String("failed"),
                                        QLatin1String("exception"), QLatin1String("warning"),
                                        QLatin1String("stderr")};
  const char16_t c = text.at(at).unicode() | 0x20;  // ASCII letters only matter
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

namespace {
LineBreaks lineBreaksOf(QStringView text) {
  return hasOtherLineBreaks(text) ? LineBreaks::all : LineBreaks::lineFeed;
}
}  // namespace

namespace {
// Lines end at every line break (`breaks` is the text's own: line feeds
// alone when it holds no other), and a fence opens or closes a block only
// at a line's very start; a block's code has each of its line breaks
// written as a line feed.
QList<CodeBlock> codeBlocksIn(QStringView text, LineBreaks breaks) {
  QList<CodeBlock> blocks;
  bool inBlock = false;
  QString language;
  qsizetype bodyStart = -1;  // start of the first collected line
  forEachLine(text, breaks, [&](QStringView line, qsizetype start) {
    if (!inBlock) {
      if (!isUnindentedFence(line)) return;
      inBlock = true;
      language = line.mid(3).trimmed().toString();
      bodyStart = -1;
      return;
    }
    if (!isUnindentedFence(line)) {
      if (bodyStart < 0) bodyStart = start;
      return;
    }
    inBlock = false;
    if (bodyStart < 0) return;
    // The collected lines joined with line feeds: the text between the
    // fences with every line break written as one.
    QString code = text.mid(bodyStart, start - 1 - bodyStart).trimmed().toString();
    if (breaks == LineBreaks::all)
      for (QChar& c : code)
        if (isLineBreak(c)) c = QLatin1Char('\n');
    if (!code.isEmpty()) blocks.append({language, code});
  });
  return blocks;
}
}  // namespace

QList<CodeBlock> extractCodeBlocks(const QString& text) { return codeBlocksIn(text, lineBreaksOf(text)); }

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

namespace {
QList<QString> unifiedDiffsIn(QStringView text) {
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
  // Lines end at line feeds; a fence flips only at a line's very start.
  forEachLine(text, LineBreaks::lineFeed, [&](QStringView line, qsizetype) {
    if (isUnindentedFence(line)) {
      inFence = !inFence;
      return;
    }
    if (inFence) return;
    const bool opensFile = opensDiffFile(line);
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
}  // namespace

QList<QString> extractUnifiedDiffs(const QString& text) { return unifiedDiffsIn(text); }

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

namespace {
QList<QString> filePathsIn(QStringView view, int limit) {
  QList<QString> paths;
  QSet<QString> seen;
  // A path in a diff's header line drops the side's prefix (a/ or b/), and
  // is a path only when what is left still is one.
  qsizetype lineStart = 0;
  auto take = [&](qsizetype start, qsizetype end) {
    if (end - start > 2 && (view.at(start) == u'a' || view.at(start) == u'b') && view.at(start + 1) == u'/' &&
        isDiffHeaderLine(view.mid(lineStart, start - lineStart))) {
      start += 2;
      if (pathEndAt(view, start) != end) return;
    }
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
    if (isLineBreak(view.at(i))) lineStart = i + 1;
    if (!view.at(i).isSpace() || !isNameChar(view.at(i + 1).unicode())) continue;
    const qsizetype end = pathEndAt(view, i + 1);
    if (end < 0) continue;
    take(i + 1, end);
    i = end - 1;
  }
  return paths;
}
}  // namespace

QList<QString> extractFilePaths(const QString& text, int limit) { return filePathsIn(text, limit); }

namespace {
// The lines that hold a trouble word: one scan of the whole text for the
// words (which hold no line break), and only around a hit the bounds of its
// line.
QList<QString> errorLinesIn(QStringView text, LineBreaks breaks) {
  QList<QString> lines;
  auto isBreak = [breaks](QChar c) {
    return breaks == LineBreaks::all ? isLineBreak(c) : c == QLatin1Char('\n');
  };
  const char16_t* d = text.utf16();
  const qsizetype n = text.size();
  for (qsizetype i = 0; i + 1 < n; ++i) {
    // Blocks without a pair that may begin a word are passed over whole.
    if ((i & (kPairBlock - 1)) == 0 && i + kPairBlock < n && !blockMayHoldTroubleWord(d + i)) {
      i += kPairBlock - 1;
      continue;
    }
    if (!kTroublePairs.contains(d[i], d[i + 1]) || !troubleWordAt(text, i)) continue;
    qsizetype start = i, end = i;
    while (start > 0 && !isBreak(text.at(start - 1))) --start;
    while (end < n && !isBreak(text.at(end))) ++end;
    const QStringView trimmed = text.mid(start, end - start).trimmed();
    if (!trimmed.isEmpty()) lines.append(trimmed.toString());
    if (lines.size() >= kMaxErrorLines) break;
    i = end;  // on to the next line
  }
  return lines;
}
}  // namespace

QList<QString> extractErrorLines(const QString& text) {
  return errorLinesIn(text, lineBreaksOf(text));
}

QList<QString> extractErrorLines(const QString& text, LineBreaks breaks) {
  return errorLinesIn(text, breaks);
}

QList<TaskArtifact> extractArtifacts(const QString& rawText, const std::optional<QString>& command,
                                     AppLanguage language) {
  // The trimmed text, not copied.
  const QStringView text = QStringView(rawText).trimmed();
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

  // Without line breaks other than line feeds every pass may split at line
  // feeds alone, which is quicker.
  const LineBreaks breaks = lineBreaksOf(text);
  for (const CodeBlock& block : codeBlocksIn(text, breaks)) {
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

  for (const QString& diff : unifiedDiffsIn(text))
    add(ArtifactKind::diff, patchTitle(diff, language),
        compactArtifactText(diff, kCodeContentLimit));

  const QList<QString> paths = filePathsIn(text, kMaxFileArtifacts);
  for (qsizetype i = 0; i < paths.size() && i < kMaxFileArtifacts; ++i)
    add(ArtifactKind::file, bilingual(language, QStringLiteral("File"), QStringLiteral("Файл")),
        paths.at(i));

  const QList<QString> errors = errorLinesIn(text, breaks);
  if (!errors.isEmpty())
    add(ArtifactKind::log,
        bilingual(language, QStringLiteral("Errors/warnings"),
                  QStringLiteral("Ошибки/предупреждения")),
        compactArtifactLine(errors.join(QLatin1Char('\n')), kLineContentLimit));

  if (result.isEmpty())
    add(ArtifactKind::note,
        bilingual(language, QStringLiteral("Brief summary"), QStringLiteral("Короткий итог")),
        compactArtifactLine(text.toString(), kLineContentLimit));
  return result;
}

}  // namespace korvantis
