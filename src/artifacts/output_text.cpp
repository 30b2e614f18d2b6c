/*
 * Removes patch sections from text and decides, line by line, where code stops and explanation
 * starts. splitTrailingProse walks a block from its last line upward and asks isProseLine about
 * each non-blank line until one does not read as prose. isProseLine looks for signs of code before
 * signs of prose and answers false when it finds neither, so an undecided line stays with the code
 * and ends the walk.
 */
#include "output_text.h"

namespace korvantis {

namespace {

const QString kFind = QStringLiteral("<!--FIND-->");
const QString kReplace = QStringLiteral("<!--REPLACE-->");
const QString kEnd = QStringLiteral("<!--END-->");

}  // namespace

QString trimBlanks(const QString& line) {
  qsizetype s = 0, e = line.size();
  while (s < e && (line[s] == u' ' || line[s] == u'\t')) ++s;
  while (e > s && (line[e - 1] == u' ' || line[e - 1] == u'\t')) --e;
  return line.mid(s, e - s);
}

QString stripPatchMarkup(const QString& text) {
  QString out = text;
  for (qsizetype find = out.indexOf(kFind); find >= 0; find = out.indexOf(kFind)) {
    // The search starts past the FIND marker, and each pass either removes that marker or cuts the
    // text at it, so the text keeps shrinking and the loop ends.
    const qsizetype end = out.indexOf(kEnd, find + kFind.size());
    if (end >= 0) out.remove(find, end + kEnd.size() - find);
    else out.truncate(find);
  }
  out.remove(kReplace);
  out.remove(kEnd);
  return out.trimmed();
}

CodeAndProse splitTrailingProse(const QStringList& lines) {
  if (lines.isEmpty()) return {};
  const QString joined = lines.join(QLatin1Char('\n'));
  if (joined.contains(kFind) || joined.contains(kReplace)) return {lines, {}};
  qsizetype proseStart = -1;
  for (qsizetype i = lines.size() - 1; i >= 0; --i) {
    const QString trimmed = trimBlanks(lines[i]);
    if (trimmed.isEmpty()) continue;
    if (!isProseLine(trimmed)) break;
    proseStart = i;
  }
  if (proseStart < 0) return {lines, {}};
  // For the lines "x = 1;", "", "Note: run it" proseStart is 2 and codeEnd drops from 2 to 1: the
  // blank line between goes to neither part.
  qsizetype codeEnd = proseStart;
  while (codeEnd > 0 && trimBlanks(lines[codeEnd - 1]).isEmpty()) --codeEnd;
  return {lines.mid(0, codeEnd), lines.mid(proseStart)};
}

bool isProseLine(const QString& line) {
  const QString t = trimBlanks(line);
  if (t.isEmpty()) return false;
  static const QString codeChars = QStringLiteral("(){}[];=<>&|\\~^@");
  for (QChar c : t)
    if (codeChars.contains(c) || c == u'"' || c == u'\'') return false;
  const QString lower = t.toLower();
  static const QStringList keywords = {
      "import ", "from ", "def ", "class ", "func ", "return ", "if ",     "for ",
      "while ",  "let ",  "var ", "const ", "print", "echo ",   "self.",  "async ",
      "await ",  "fn ",   "pub ", "mod ",   "struct ", "enum "};
  for (const QString& k : keywords)
    if (lower.startsWith(k)) return false;
  if (t.startsWith(QLatin1String("#!")) || t.startsWith(QLatin1String("# !/"))) return false;
  for (QChar c : t)
    if (c.unicode() >= 0x0400 && c.unicode() <= 0x04FF) return true;
  if (t.contains(QLatin1String("**")) || t.contains(QLatin1String("__"))) return true;
  static const QStringList markers = {"запуск", "управление", "launch",       "controls",
                                      "run ",   "usage",      "note:",        "instructions",
                                      "example", "output:",   "описание",     "пример"};
  for (const QString& m : markers)
    if (lower.startsWith(m)) return true;
  if (t.startsWith(QLatin1String("- ")) || t.startsWith(QLatin1String("* ")) ||
      t.startsWith(QStringLiteral("• ")))
    return true;
  const qsizetype dot = t.indexOf(u'.');
  if (dot < 0) return false;
  for (qsizetype i = 0; i < dot; ++i)
    if (!t[i].isNumber()) return false;
  // Digits up to the first dot and a space after it make a list number: "1. Open it" passes,
  // "3.14" does not.
  return dot + 1 < t.size() && t[dot + 1] == u' ';
}

}  // namespace korvantis
