#include "cli_output_cleaning.h"

#include "artifacts/text_lines.h"
#include "base/regex.h"

#include <QRegularExpression>

namespace korvantis {

namespace {

const QChar kEscape(0x1b);

const QRegularExpression& ansiEscapeRegex() {
  static const QRegularExpression re = makeRegex(QStringLiteral("\x1b\\[[0-9;]*[A-Za-z]"));
  return re;
}

const QRegularExpression& blankLineRunRegex() {
  static const QRegularExpression re = makeRegex(QStringLiteral("\n{3,}"));
  return re;
}

// Every character is a number, white space, ".", "," or "_".
bool isBareCounter(QStringView t) {
  for (qsizetype i = 0; i < t.size(); ++i) {
    char32_t c = t.at(i).unicode();
    if (QChar::isHighSurrogate(c) && i + 1 < t.size() && t.at(i + 1).isLowSurrogate()) {
      c = QChar::surrogateToUcs4(t.at(i), t.at(i + 1));
      ++i;
    }
    if (QChar::isNumber(c) || QChar::isSpace(c) || c == U'.' || c == U',' || c == U'_') continue;
    return false;
  }
  return true;
}

const QLatin1String kMcpStartup("mcp startup:");
const QLatin1String kNewUserMessage("new user message:");
const QLatin1String kStatusWords[] = {QLatin1String("thinking"), QLatin1String("tokens used"),
                                      QLatin1String("codex")};
constexpr QStringView kNewUserMessageRussian = u"Новое сообщение пользователя:";

// Whether the text, ASCII capitals lower-cased, is the start of the word or
// starts with it: a line beginning so may still become one that begins with
// the word.
bool sharesStartWith(QStringView text, QLatin1String word) {
  if (text.size() <= word.size()) return equalsLowerAscii(text, word.left(text.size()));
  return startsWithLowerAscii(text, word);
}

// The ESC of an escape sequence that the text's end cut short: ESC, or ESC
// "[" followed only by digits and semicolons.
bool isUnfinishedEscape(QStringView tail) {
  if (tail.size() == 1) return true;
  if (tail.at(1) != QLatin1Char('[')) return false;
  for (qsizetype i = 2; i < tail.size(); ++i) {
    const QChar c = tail.at(i);
    if (!(c.isDigit() && c.unicode() < 0x80) && c != QLatin1Char(';')) return false;
  }
  return true;
}

QStringView withoutLeadingBlanks(QStringView line) {
  qsizetype first = 0;
  while (first < line.size() && (line.at(first) == QLatin1Char(' ') || line.at(first) == QLatin1Char('\t')))
    ++first;
  return line.mid(first);
}

}  // namespace

bool cliLineMayBecomeNoise(QStringView line) {
  const QStringView t = line.trimmed();
  if (t.isEmpty()) return true;
  qsizetype first = 0;
  while (line.at(first).isSpace()) ++first;
  const QStringView head = line.mid(first);
  if (sharesStartWith(head, kMcpStartup) || sharesStartWith(head, kNewUserMessage)) return true;
  if (head.size() <= kNewUserMessageRussian.size() ? kNewUserMessageRussian.startsWith(head)
                                                   : head.startsWith(kNewUserMessageRussian))
    return true;
  for (QLatin1String word : kStatusWords)
    if (t.size() <= word.size() && equalsLowerAscii(t, word.left(t.size()))) return true;
  if (t.startsWith(QLatin1String("**")) || t == QLatin1String("*")) return true;
  return !hasMoreGraphemesThan(t, 24) && isBareCounter(t);
}

bool isCliNoiseLine(QStringView line) {
  const QStringView t = line.trimmed();
  if (t.isEmpty()) return false;
  if (startsWithLowerAscii(t, kMcpStartup)) return true;
  for (QLatin1String word : kStatusWords)
    if (equalsLowerAscii(t, word)) return true;
  if (startsWithLowerAscii(t, kNewUserMessage)) return true;
  if (t.startsWith(kNewUserMessageRussian)) return true;
  if (t.startsWith(QLatin1String("**")) && t.endsWith(QLatin1String("**"))) return true;
  // Only short lines can be bare counters (a cluster is at least one unit).
  if (t.size() > 24 && hasMoreGraphemesThan(t, 24)) return false;
  return isBareCounter(t);
}

QString cleanCliOutput(const QString& chunk) {
  if (chunk.isEmpty()) return chunk;
  QString text = chunk;
  if (text.contains(QLatin1Char('\r'))) text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  if (text.contains(kEscape)) text.remove(ansiEscapeRegex());
  // The kept lines joined by line feeds. As long as every line is kept and
  // ends in a line feed, that is the text itself, and nothing is copied.
  QString out;
  bool copying = false;
  bool first = true;
  forEachLine(text, LineBreaks::all, [&](QStringView line, qsizetype start) {
    const bool noise = isCliNoiseLine(line);
    if (!copying) {
      const qsizetype end = start + line.size();
      if (!noise && (end == text.size() || text.at(end) == QLatin1Char('\n'))) return;
      copying = true;
      out.reserve(text.size());
      if (start > 0) {
        out.append(QStringView(text).left(start - 1));
        first = false;
      }
    }
    if (noise) return;
    if (!first) out += QLatin1Char('\n');
    out += line;
    first = false;
  });
  if (!copying) out = text;
  if (out.contains(QLatin1String("\n\n\n"))) out.replace(blankLineRunRegex(), QStringLiteral("\n\n"));
  return out;
}

QString CliOutputStream::feed(const QString& chunk) {
  if (chunk.isEmpty()) return QString();
  QString text = held_ + chunk;
  held_.clear();
  // A chunk may end between the two halves of a character; the first half
  // waits for the second, so that every piece cleaned is whole characters
  // (the escape pattern finds nothing in a text with half a character).
  if (text.back().isHighSurrogate()) {
    held_ = text.back();
    text.chop(1);
  }
  if (text.contains(QLatin1Char('\r'))) text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  const qsizetype escape = text.lastIndexOf(kEscape);
  if (escape >= 0 && isUnfinishedEscape(QStringView(text).mid(escape))) {
    held_.prepend(QStringView(text).mid(escape));
    text.truncate(escape);
  }
  if (text.contains(kEscape)) text.remove(ansiEscapeRegex());
  QString out;
  process(text, out);
  return out;
}

QString CliOutputStream::finish() {
  QString out;
  // An escape sequence that never ended is text, as in the whole cleaning,
  // and so is half a character that never got its other half.
  const QString rest = std::exchange(held_, QString());
  process(rest, out);
  if (!lineKept_ && !line_.isEmpty() && !isCliNoiseLine(line_)) append(out, line_);
  line_.clear();
  lineKept_ = false;
  return out;
}

void CliOutputStream::process(QStringView text, QString& out) {
  qsizetype start = 0;
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (!isLineBreak(text.at(i))) continue;
    const QStringView piece = text.mid(start, i - start);
    bool keep = lineKept_;
    if (lineKept_) {
      append(out, piece);
    } else {
      line_ += piece;
      keep = !isCliNoiseLine(line_);
      if (keep) append(out, line_);
    }
    if (keep) append(out, u"\n");
    line_.clear();
    lineKept_ = false;
    start = i + 1;
  }
  const QStringView rest = text.mid(start);
  if (rest.isEmpty()) return;
  if (lineKept_) {
    append(out, rest);
    return;
  }
  line_ += rest;
  if (cliLineMayBecomeNoise(line_)) return;
  append(out, line_);
  line_.clear();
  lineKept_ = true;
}

// Appends with runs of line feeds kept to two, across calls.
void CliOutputStream::append(QString& out, QStringView text) {
  qsizetype start = 0;
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text.at(i) != QLatin1Char('\n')) {
      trailingLineFeeds_ = 0;
      continue;
    }
    if (trailingLineFeeds_ < 2) {
      ++trailingLineFeeds_;
      continue;
    }
    out += text.mid(start, i - start);
    start = i + 1;
  }
  out += text.mid(start);
}

QString LiveLineFilter::feed(QStringView text) {
  QString out;
  qsizetype start = 0;
  for (qsizetype end; (end = text.indexOf(u'\n', start)) >= 0; start = end + 1)
    endLine(text.mid(start, end - start), true, out);
  const QStringView rest = text.mid(start);
  if (rest.isEmpty()) return out;
  line_ += rest;
  if (kept_) {
    out += rest;
  } else if (keepsLineSoFar(line_)) {
    if (withoutLeadingBlanks(line_).startsWith(QLatin1String("```"))) inFence_ = !inFence_;
    out += line_;
    kept_ = true;
  }
  return out;
}

QString LiveLineFilter::finish() {
  QString out;
  if (!line_.isEmpty() || kept_) endLine(QStringView(), false, out);
  return out;
}

void LiveLineFilter::endLine(QStringView piece, bool lineFeed, QString& out) {
  line_ += piece;
  if (kept_) {
    out += piece;
  } else if (keepsWholeLine(line_)) {
    out += line_;
  } else {
    line_.clear();
    return;
  }
  if (lineFeed) out += QLatin1Char('\n');
  lastLine_ = QStringView(line_).trimmed().toString();
  line_.clear();
  kept_ = false;
}

bool LiveLineFilter::keepsWholeLine(QStringView line) {
  if (isCliNoiseLine(line)) return false;
  const bool fence = withoutLeadingBlanks(line).startsWith(QLatin1String("```"));
  const QStringView t = line.trimmed();
  if (!fence && !inFence_ && !t.isEmpty() && t == lastLine_) return false;
  if (fence) inFence_ = !inFence_;
  return true;
}

// Whether the line is kept whatever more of it comes: it cannot become
// noise, a fence (which the repeat check passes over), or a repeat.
bool LiveLineFilter::keepsLineSoFar(QStringView line) const {
  if (cliLineMayBecomeNoise(line)) return false;
  const QStringView head = withoutLeadingBlanks(line);
  if (head.startsWith(QLatin1String("```"))) return true;
  if (QLatin1String("```").startsWith(head)) return false;
  if (inFence_) return true;
  return !QStringView(lastLine_).startsWith(line.trimmed());
}

}  // namespace korvantis
