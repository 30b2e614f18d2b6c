/*
 * Removes patch sections from text and finds where the code of a block ends and a written
 * explanation begins. splitTrailingProse walks up from the last line of a block and asks
 * isProseLine about the non-blank lines it meets, so the heuristics there decide the cut. Nothing
 * is remembered between calls: the static lists are built once and then just read.
 */
#include "live_output_state.h"

#include "artifacts/text_lines.h"
#include "base/text.h"

namespace korvantis {

namespace {
const QLatin1String kFind("<!--FIND-->");
const QLatin1String kReplace("<!--REPLACE-->");
const QLatin1String kEnd("<!--END-->");
}  // namespace

QString stripPatchMarkup(const QString& input) {
  QString text = input;
  // The search resumes at the same position, because the text behind a removed section has moved
  // up to it. A FIND with no END after it, as in text still streaming, takes everything behind it
  // along.
  for (qsizetype start = text.indexOf(kFind); start >= 0; start = text.indexOf(kFind, start)) {
    const qsizetype end = text.indexOf(kEnd, start + kFind.size());
    if (end >= 0)
      text.remove(start, end + kEnd.size() - start);
    else
      text.truncate(start);
  }
  // Stray markers go after the loop, which needs the END markers to see where a section stops.
  text.remove(kReplace);
  text.remove(kEnd);
  return trimmedWhitespace(text);
}

// The order of the checks matters: signs of code reject a line before signs of prose can accept
// it, so "- x = 1" is code in spite of its bullet. A line with no sign of either counts as code.
bool isProseLine(const QString& raw) {
  const QString line = trimBlanksAndTabs(raw);
  if (line.isEmpty()) return false;
  static const QString codeCharacters = QStringLiteral("(){}[];=<>&|\\~^@");
  for (const QChar c : line)
    if (codeCharacters.contains(c) || c == QLatin1Char('"') || c == QLatin1Char('\'')) return false;
  const QString lower = line.toLower();
  static const QStringList codeKeywords = {
      QStringLiteral("import "), QStringLiteral("from "),   QStringLiteral("def "),
      QStringLiteral("class "),  QStringLiteral("func "),   QStringLiteral("return "),
      QStringLiteral("if "),     QStringLiteral("for "),    QStringLiteral("while "),
      QStringLiteral("let "),    QStringLiteral("var "),    QStringLiteral("const "),
      QStringLiteral("print"),   QStringLiteral("echo "),   QStringLiteral("self."),
      QStringLiteral("async "),  QStringLiteral("await "),  QStringLiteral("fn "),
      QStringLiteral("pub "),    QStringLiteral("mod "),    QStringLiteral("struct "),
      QStringLiteral("enum ")};
  for (const QString& keyword : codeKeywords)
    if (lower.startsWith(keyword)) return false;
  if (line.startsWith(QLatin1String("#!")) || line.startsWith(QLatin1String("# !/"))) return false;
  // One Cyrillic letter anywhere is enough at this point.
  for (const QChar c : line)
    if (c.unicode() >= 0x0400 && c.unicode() <= 0x04FF) return true;
  if (line.contains(QLatin1String("**")) || line.contains(QLatin1String("__"))) return true;
  static const QStringList proseMarkers = {
      QStringLiteral("запуск"),  QStringLiteral("управление"),   QStringLiteral("launch"),
      QStringLiteral("controls"), QStringLiteral("run "),        QStringLiteral("usage"),
      QStringLiteral("note:"),   QStringLiteral("instructions"), QStringLiteral("example"),
      QStringLiteral("output:"), QStringLiteral("описание"),     QStringLiteral("пример")};
  for (const QString& marker : proseMarkers)
    if (lower.startsWith(marker)) return true;
  for (const char* bullet : {"- ", "* "})
    if (line.startsWith(QLatin1String(bullet))) return true;
  if (line.startsWith(QStringLiteral("• "))) return true;
  // Numbered item: in "12. Run" the dot is at 2, the part before it is numeric and a space
  // follows. "3.14" fails for want of the space.
  const qsizetype dot = line.indexOf(QLatin1Char('.'));
  if (dot < 0) return false;
  const QStringView number = QStringView(line).left(dot);
  for (const char32_t c : number.toUcs4())
    if (!QChar::isNumber(c)) return false;
  return dot + 1 < line.size() && line.at(dot + 1) == QLatin1Char(' ');
}

CodeAndProse splitTrailingProse(const QStringList& lines, const QString& language) {
  CodeAndProse result;
  if (lines.isEmpty()) return result;
  if (language.contains(QLatin1String("diff"), Qt::CaseInsensitive) ||
      language.contains(QLatin1String("patch"), Qt::CaseInsensitive)) {
    result.code = lines;
    return result;
  }
  const QString joined = lines.join(QLatin1Char('\n'));
  if (joined.contains(kFind) || joined.contains(kReplace)) {
    result.code = lines;
    return result;
  }
  qsizetype start = -1;
  // Moves start up to the top of the trailing prose run. Blank lines are passed over without
  // ending the run; the first code line ends it.
  for (qsizetype i = lines.size() - 1; i >= 0; --i) {
    const QString trimmed = trimBlanksAndTabs(lines.at(i));
    if (trimmed.isEmpty()) continue;
    if (!isProseLine(trimmed)) break;
    start = i;
  }
  if (start < 0) {
    result.code = lines;
    return result;
  }
  result.prose = lines.mid(start);
  // Blank lines between code and prose go to neither part: for "x = 1", "", "Usage", start is 2
  // and codeEnd drops to 1.
  qsizetype codeEnd = start;
  while (codeEnd > 0 && trimBlanksAndTabs(lines.at(codeEnd - 1)).isEmpty()) --codeEnd;
  result.code = lines.mid(0, codeEnd);
  return result;
}

}  // namespace korvantis
