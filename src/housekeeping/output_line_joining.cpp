#include "output_line_joining.h"

#include "base/text.h"

#include <QStringList>
#include <QTextBoundaryFinder>

namespace korvantis {

namespace {

// Blanks are the space separators and the tab; line breaks are not blanks.
bool isBlank(QChar c) { return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space; }

QStringView trimBlanks(QStringView line) {
  qsizetype begin = 0;
  qsizetype end = line.size();
  while (begin < end && isBlank(line[begin])) ++begin;
  while (end > begin && isBlank(line[end - 1])) --end;
  return line.sliced(begin, end - begin);
}

char32_t firstScalar(QStringView text) {
  if (text.isEmpty()) return 0;
  if (text.size() > 1 && text[0].isHighSurrogate() && text[1].isLowSurrogate())
    return QChar::surrogateToUcs4(text[0], text[1]);
  return text[0].unicode();
}

// Grapheme clusters are short; a window of this many code units around the
// end or the start of a line is enough to find the first or last one, so the
// joining stays one pass however long a joined line grows.
constexpr qsizetype kClusterWindow = 64;

QStringView firstCluster(QStringView text) {
  const QStringView head = text.first(qMin(text.size(), kClusterWindow));
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, head.data(), head.size());
  const qsizetype end = finder.toNextBoundary();
  return end > 0 ? head.first(end) : head;
}

QStringView lastCluster(QStringView text) {
  qsizetype start = qMax<qsizetype>(0, text.size() - kClusterWindow);
  if (start > 0 && text[start].isLowSurrogate()) --start;
  const QStringView tail = text.sliced(start);
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, tail.data(), tail.size());
  finder.toEnd();
  const qsizetype begin = finder.toPreviousBoundary();
  return begin >= 0 ? tail.sliced(begin) : tail;
}

bool isNumericScalar(char32_t c) {
  switch (QChar::category(c)) {
    case QChar::Number_DecimalDigit:
    case QChar::Number_Letter:
    case QChar::Number_Other:
      return true;
    default:
      return false;
  }
}

bool isAlphabeticScalar(char32_t c) {
  if (QChar::isLetter(c) || QChar::category(c) == QChar::Number_Letter) return true;
  // Symbols with the Alphabetic property: circled, parenthesised and squared letters.
  return (c >= 0x24B6 && c <= 0x24E9) || (c >= 0x1F130 && c <= 0x1F149) ||
         (c >= 0x1F150 && c <= 0x1F169) || (c >= 0x1F170 && c <= 0x1F189);
}

bool isUppercaseScalar(char32_t c) {
  if (QChar::isUpper(c)) return true;
  // Other_Uppercase: Roman numerals, circled capitals, squared capitals.
  return (c >= 0x2160 && c <= 0x216F) || (c >= 0x24B6 && c <= 0x24CF) ||
         (c >= 0x1F130 && c <= 0x1F149) || (c >= 0x1F150 && c <= 0x1F169) ||
         (c >= 0x1F170 && c <= 0x1F189);
}

bool isUppercaseCluster(QStringView cluster) {
  const char32_t first = firstScalar(cluster);
  const qsizetype firstLength = QChar::requiresSurrogates(first) ? 2 : 1;
  if (cluster.size() == firstLength) return isUppercaseScalar(first);
  const QString text = cluster.toString();
  return text.toUpper() == text && text.toLower() != text;
}

bool isLineBreakScalar(char32_t c) {
  return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// "1. ", "12. " and ". " open a numbered item; "1.5" and "1." do not.
bool isNumberedItem(QStringView t) {
  const qsizetype dot = t.indexOf(QLatin1Char('.'));
  if (dot < 0 || dot + 1 >= t.size() || t[dot + 1] != QLatin1Char(' ')) return false;
  const QStringView prefix = t.first(dot);
  bool allAsciiDigits = true;
  for (QChar c : prefix)
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) allAsciiDigits = false;
  if (allAsciiDigits) return true;
  // Every character (cluster) before the dot must be numeric by its first scalar.
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, prefix.data(), prefix.size());
  qsizetype start = 0;
  for (qsizetype end = finder.toNextBoundary(); end > 0; end = finder.toNextBoundary()) {
    if (!isNumericScalar(firstScalar(prefix.sliced(start, end - start)))) return false;
    start = end;
  }
  return true;
}

bool isStructural(QStringView t) {
  if (t.isEmpty()) return true;
  if (t.startsWith(QLatin1Char('#')) || t.startsWith(QLatin1Char('|'))) return true;
  for (const char* marker : {"> ", "- ", "* ", "+ "})
    if (t.startsWith(QLatin1String(marker))) return true;
  return isNumberedItem(t);
}

// The head lines of a unified diff: each stands alone, and a hunk header
// opens a run of hunk lines that stay as they are.
bool isDiffHead(QStringView t) {
  for (const char* marker : {"diff --git ", "--- ", "+++ ", "@@ "})
    if (t.startsWith(QLatin1String(marker))) return true;
  return false;
}

// A line of a hunk, read untrimmed: context, addition, removal or the
// "\ No newline at end of file" remark.
bool isHunkLine(QStringView line) {
  if (line.isEmpty()) return false;
  const QChar c = line.front();
  return c == QLatin1Char(' ') || c == QLatin1Char('+') || c == QLatin1Char('-') ||
         c == QLatin1Char('\\');
}

}  // namespace

QString rejoinWrappedLines(const QString& text) {
  QStringList output;
  bool inFence = false;
  // A diff pasted outside a fence is code too: its lines are never joined,
  // and nothing is joined onto them ("--- a/x" + "+++ b/x" would read as one
  // broken header).
  bool inHunk = false;
  bool afterDiffLine = false;
  for (QStringView line : QStringView(text).split(QLatin1Char('\n'))) {
    const QStringView trimmed = trimBlanks(line);
    const bool fence = isFenceLine(line);
    if (fence) inFence = !inFence;
    if (!inFence && !fence) {
      const bool head = isDiffHead(trimmed);
      if (head) inHunk = inHunk || trimmed.startsWith(QLatin1String("@@ "));
      else inHunk = inHunk && isHunkLine(line);
      const bool diffLine = head || inHunk;
      if (diffLine || afterDiffLine) {
        afterDiffLine = diffLine;
        output.append(line.toString());
        continue;
      }
    } else {
      inHunk = afterDiffLine = false;
    }
    // Fence lines always stand alone, and nothing is joined onto one: a
    // closing fence glued to code ("} ```") would leave the block unclosed
    // for every reader of the reply. Nor is anything joined onto a line of
    // blanks, which ends a run as an empty line does: joined there, a line
    // would begin with those blanks and a second joining would take it up
    // into the line before ("a\n \nb" would give "a\n  b", then "ab").
    if (inFence || fence || isStructural(trimmed) || output.isEmpty() || trimBlanks(output.last()).isEmpty() ||
        isFenceLine(output.last())) {
      output.append(line.toString());
      continue;
    }
    QString& previous = output.last();
    const QStringView last = lastCluster(previous);
    if (last == QLatin1String(".") || last == QLatin1String("!") || last == QLatin1String("?")) {
      output.append(line.toString());
      continue;
    }
    const QStringView first = firstCluster(trimmed);
    if (isAlphabeticScalar(firstScalar(last)) && !isUppercaseCluster(first)) {
      previous += trimmed;  // the break fell inside a word
    } else if (isLineBreakScalar(firstScalar(first))) {
      output.append(line.toString());
    } else {
      previous += QLatin1Char(' ');
      previous += trimmed;
    }
  }
  return output.join(QLatin1Char('\n'));
}

}  // namespace korvantis
