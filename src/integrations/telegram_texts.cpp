/*
 * Stateless text helpers for both ends of an agent call. On the way in, they supply the rules text
 * and build the argument list around the prompt; on the way out, they drop noise lines, strip
 * Markdown, and pick out image paths or an HTML page. The keyword and marker tables are
 * function-local statics, built on first use and shared by reference, so the path scanner and the
 * suffix test work from the same extension list.
 */
#include "telegram_texts.h"

#include "base/regex.h"
#include "base/text.h"

#include <QFileInfo>

namespace korvantis {

// Two rules have a counterpart on the way back: telegramPlainText removes Markdown that appears in
// spite of rule 4, and telegramImagePaths looks for the absolute paths that rule 5 demands. The
// closing blank line sets the block off from whatever text follows it.
QString telegramRulesBlock() {
  return QStringLiteral(
      "IMPORTANT: You are responding via Telegram bot. Rules: 1) Output ALL code directly in your "
      "response, never create files. 2) If asked for HTML/website, output the full HTML code "
      "inline. 3) Keep responses concise. 4) Do NOT use markdown formatting (no **, no `, no #). "
      "5) If you take a screenshot or create any file, ALWAYS include the FULL absolute file path "
      "in your response (e.g. /tmp/screenshot.png). This is critical — the path will be used to "
      "send the file to Telegram.\n\n");
}

QStringList telegramAgentArguments(const LocalAgent& agent, const QString& prompt,
                                   bool skipPermissions) {
  const QString placeholder = QStringLiteral("{task}");
  QStringList arguments;
  bool hadPlaceholder = false;
  // Taken by value because the placeholder is replaced in place; the agent's stored arguments stay
  // as they are.
  for (QString argument : agent.arguments) {
    if (argument.contains(placeholder)) {
      hadPlaceholder = true;
      // The prompt stays inside one list element whatever blanks or quotes it holds:
      // "--ask={task}" with the prompt "fix it" gives the single element "--ask=fix it".
      argument.replace(placeholder, prompt);
    }
    arguments.append(std::move(argument));
  }
  if (!hadPlaceholder) arguments << QStringLiteral("-p") << prompt;
  const QString skip = QStringLiteral("--dangerously-skip-permissions");
  const bool isClaude = agent.binary.contains(QLatin1String("claude")) ||
                        agent.name.toLower().contains(QLatin1String("claude"));
  // The check compares whole elements. Prepending keeps an appended "-p" directly in front of its
  // prompt at the end of the list.
  if (skipPermissions && isClaude && !arguments.contains(skip)) arguments.prepend(skip);
  return arguments;
}

const QStringList& telegramNoiseMarkers() {
  static const QStringList markers{QStringLiteral("YOLO mode"),
                                   QStringLiteral("Loaded cached credentials"),
                                   QStringLiteral("tool calls will be automatically")};
  return markers;
}

namespace {

// LF, VT, FF and CR form the range; the others are NEL and the Unicode line and paragraph
// separators. Each counts singly, so CR LF makes two breaks with an empty line between them.
bool isLineBreak(char16_t c) {
  return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

bool isNoise(QStringView line) {
  // A marker may stand anywhere in the line, and its case must match.
  for (const QString& marker : telegramNoiseMarkers())
    if (line.contains(marker)) return true;
  return false;
}

}  // namespace

QString telegramCleanOutput(const QString& output) {
  QString kept;
  kept.reserve(output.size());
  bool first = true;
  qsizetype start = 0;
  // Runs one step past the last character, so that a final line without a break is closed and kept
  // like the others.
  for (qsizetype i = 0; i <= output.size(); ++i) {
    if (i < output.size() && !isLineBreak(output.at(i).unicode())) continue;
    const QStringView line = QStringView(output).mid(start, i - start);
    start = i + 1;
    if (isNoise(line)) continue;
    if (!first) kept += QLatin1Char('\n');
    kept += line;
    first = false;
  }
  return trimmedWhitespace(kept);
}

QString telegramPlainText(const QString& text) {
  // The order matters. Bold must go before italic, or "**a**" would lose only one star on each
  // side and end as "*a*". Fenced blocks must go before inline code, or "```x```" would shrink to
  // "`x`" and its content would stay. The heading step needs the multiline option for "^" to match
  // at every line start instead of only at the start of the text.
  static const QList<std::pair<QRegularExpression, QString>> steps{
      {makeRegex(QStringLiteral("\\*\\*(.+?)\\*\\*")), QStringLiteral("\\1")},
      {makeRegex(QStringLiteral("__(.+?)__")), QStringLiteral("\\1")},
      {makeRegex(QStringLiteral("\\*(.+?)\\*")), QStringLiteral("\\1")},
      {makeRegex(QStringLiteral("```[\\s\\S]*?```")), QString()},
      {makeRegex(QStringLiteral("`(.+?)`")), QStringLiteral("\\1")},
      {makeRegex(QStringLiteral("^#{1,6}\\s+"), QRegularExpression::MultilineOption), QString()},
  };
  QString result = text;
  for (const auto& [pattern, replacement] : steps) result.replace(pattern, replacement);
  return trimmedWhitespace(result);
}

const QStringList& telegramImageExtensions() {
  static const QStringList extensions{QStringLiteral("png"), QStringLiteral("jpg"),
                                      QStringLiteral("jpeg"), QStringLiteral("gif"),
                                      QStringLiteral("bmp"), QStringLiteral("tiff")};
  return extensions;
}

bool hasTelegramImageExtension(const QString& path) {
  // The suffix is what follows the last dot, so "shot.final.PNG" is tested as "png". Only the
  // path's text counts; the file need not exist.
  return telegramImageExtensions().contains(QFileInfo(path).suffix().toLower());
}

namespace {

// One code point of the text and the units it takes.
struct CodePoint {
  char32_t value;
  int units;
};

// A surrogate without its partner comes back as one unit with its own value, which isPathCharacter
// refuses. At least one unit is always taken, so a scan cannot stall. The index must lie inside
// the text.
CodePoint codePointAt(const QString& text, qsizetype i) {
  const QChar c = text.at(i);
  if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
    return {QChar::surrogateToUcs4(c, text.at(i + 1)), 2};
  return {c.unicode(), 1};
}

// A character the path pattern admits: a word character (letter, number,
// "_"), "/", ".", "-" or a blank.
bool isPathCharacter(char32_t c) {
  if (c == U'/' || c == U'.' || c == U'-' || c == U'_' || c == U' ') return true;
  // ASCII is settled here without the Unicode category lookup. Tabs and line breaks are refused,
  // so a run never spans two lines.
  if (c < 0x80)
    return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9');
  switch (QChar::category(c)) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Number_DecimalDigit:
    case QChar::Number_Letter:
    case QChar::Number_Other: return true;
    default: return false;
  }
}

// The length of the image extension (as the pattern tries them, in order)
// that starts at `at`, or 0.
qsizetype extensionAt(const QString& text, qsizetype at, qsizetype end) {
  // No listed extension is the beginning of another, so at most one can match. What follows it is
  // not looked at: ".pngx" still counts as "png".
  for (const QString& extension : telegramImageExtensions()) {
    const qsizetype n = extension.size();
    if (at + n <= end &&
        QStringView(text).mid(at, n).compare(extension, Qt::CaseInsensitive) == 0)
      return n;
  }
  return 0;
}

}  // namespace

// The pattern "/[\w/.\-_ ]+\.(?:png|jpg|jpeg|gif|bmp|tiff)" found without a
// regular expression: the greedy run backtracks, so within one run of path
// characters a match starts at the run's first "/" and ends after the run's
// last "." followed by an extension, when at least one character lies
// between them; a run holds at most one match. A regular expression would
// retry the rest of the run from every "/", which grows with the square of a
// long line.
QStringList telegramImagePaths(const QString& text) {
  QStringList paths;
  const qsizetype size = text.size();
  qsizetype i = 0;
  while (i < size) {
    CodePoint cp = codePointAt(text, i);
    if (!isPathCharacter(cp.value)) {
      i += cp.units;
      continue;
    }
    // One run of path characters: [runStart, runEnd).
    const qsizetype runStart = i;
    qsizetype firstSlash = -1;
    qsizetype lastDot = -1;
    qsizetype lastExtension = 0;
    while (i < size) {
      cp = codePointAt(text, i);
      if (!isPathCharacter(cp.value)) break;
      i += cp.units;
    }
    const qsizetype runEnd = i;
    // Stepping by single units is enough here, because "/" and "." are never half of a surrogate
    // pair.
    for (qsizetype j = runStart; j < runEnd; ++j) {
      const QChar c = text.at(j);
      if (c == QLatin1Char('/') && firstSlash < 0) {
        firstSlash = j;
      } else if (c == QLatin1Char('.')) {
        if (const qsizetype n = extensionAt(text, j + 1, runEnd)) {
          lastDot = j;
          lastExtension = n;
        }
      }
    }
    // The two positions' distance leaves room for a character between slash and dot, so "/.png"
    // yields nothing. Blanks belong to a run: in "see /tmp/a.png and b.jpg now" the slash is at 4
    // and the last dot at 20, which gives the single path "/tmp/a.png and b.jpg".
    if (firstSlash >= 0 && lastDot >= firstSlash + 2)
      paths.append(text.mid(firstSlash, lastDot + 1 + lastExtension - firstSlash));
  }
  return paths;
}

std::optional<QString> telegramHTMLPage(const QString& answer) {
  qsizetype start = answer.indexOf(QLatin1String("<!DOCTYPE html>"), 0, Qt::CaseInsensitive);
  // The tag is searched without its ">", so that one with attributes is found too. A doctype wins
  // even when "<html" stands earlier in the answer.
  if (start < 0) start = answer.indexOf(QLatin1String("<html"), 0, Qt::CaseInsensitive);
  if (start < 0) return std::nullopt;
  const QLatin1String closing("</html>");
  const qsizetype end = answer.indexOf(closing, start, Qt::CaseInsensitive);
  if (end < 0) return answer.mid(start);
  // In "Hi <html></html> bye" the start is 3 and the closing tag is at 9, so 9 + 7 - 3 = 13
  // characters are taken.
  return answer.mid(start, end + closing.size() - start);
}

// Row order decides between overlapping keywords: "xcode" contains "code", so the Xcode row has to
// stay above the VS Code row. Keywords must be lower case, since they are compared with a
// lower-cased request.
const QList<TelegramScreenshotRow>& telegramScreenshotRows() {
  static const QList<TelegramScreenshotRow> rows{
      {{QStringLiteral("терминал"), QStringLiteral("terminal")}, QStringLiteral("Terminal"),
       QStringLiteral("Terminal")},
      {{QStringLiteral("finder"), QStringLiteral("файндер"), QStringLiteral("финдер")},
       QStringLiteral("Finder"), QStringLiteral("Finder")},
      {{QStringLiteral("safari"), QStringLiteral("сафари"), QStringLiteral("браузер"),
        QStringLiteral("browser")},
       QStringLiteral("Safari"), QStringLiteral("Safari")},
      {{QStringLiteral("xcode")}, QStringLiteral("Xcode"), QStringLiteral("Xcode")},
      {{QStringLiteral("vscode"), QStringLiteral("vs code"), QStringLiteral("code")},
       QStringLiteral("Code"), QStringLiteral("VS Code")},
      {{QStringLiteral("telegram"), QStringLiteral("телеграм")}, QStringLiteral("Telegram"),
       QStringLiteral("Telegram")},
      {{QStringLiteral("notes"), QStringLiteral("заметки")}, QStringLiteral("Notes"),
       QStringLiteral("Notes")},
      {{QStringLiteral("korvantis")}, QStringLiteral("Korvantis"), QStringLiteral("Korvantis")},
  };
  return rows;
}

std::optional<TelegramScreenshotRow> telegramScreenshotRow(const QString& lowerRequest) {
  for (const TelegramScreenshotRow& row : telegramScreenshotRows())
    for (const QString& keyword : row.keywords)
      if (lowerRequest.contains(keyword)) return row;
  return std::nullopt;
}

}  // namespace korvantis
