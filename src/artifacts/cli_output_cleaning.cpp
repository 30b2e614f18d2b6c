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

// Carriage returns made line feeds: a CR LF is one line break, a lone CR
// one of its own.
void carriageReturnsToLineFeeds(QString& text) {
  if (!text.contains(QLatin1Char('\r'))) return;
  text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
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
  carriageReturnsToLineFeeds(text);
  if (text.contains(kEscape)) text.remove(ansiEscapeRegex());
  CliOutputStream lines;
  lines.joinLines_ = true;
  QString out;
  out.reserve(text.size());
  lines.process(text, out);
  lines.finishInto(out);
  return out;
}

QString lastDrawings(const QString& text) {
  if (!text.contains(QLatin1Char('\r'))) return text;
  // Whether a drawing shows anything once its escape sequences are gone.
  const auto showsSomething = [](QStringView drawing) {
    for (qsizetype i = 0; i < drawing.size(); ++i) {
      if (drawing.at(i) == kEscape && i + 1 < drawing.size() && drawing.at(i + 1) == QLatin1Char('[')) {
        qsizetype j = i + 2;
        while (j < drawing.size() && ((drawing.at(j).isDigit() && drawing.at(j).unicode() < 0x80) ||
                                      drawing.at(j) == QLatin1Char(';')))
          ++j;
        const char16_t last = j < drawing.size() ? drawing.at(j).unicode() : 0;
        if ((last >= u'A' && last <= u'Z') || (last >= u'a' && last <= u'z')) {
          i = j;
          continue;
        }
      }
      if (!drawing.at(i).isSpace()) return true;
    }
    return false;
  };
  QString out;
  out.reserve(text.size());
  forEachLine(text, LineBreaks::lineFeed, [&](QStringView line, qsizetype start) {
    if (start > 0) out += QLatin1Char('\n');
    while (line.endsWith(QLatin1Char('\r'))) line.chop(1);
    // The drawings from the last back: the first that shows something.
    QStringView shown;
    for (qsizetype end = line.size();;) {
      const qsizetype cr = end > 0 ? line.lastIndexOf(QLatin1Char('\r'), end - 1) : -1;
      const QStringView drawing = line.mid(cr + 1, end - cr - 1);
      if (showsSomething(drawing)) {
        shown = drawing;
        break;
      }
      if (cr < 0) break;
      end = cr;
    }
    out += shown;
  });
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
  const qsizetype escape = text.lastIndexOf(kEscape);
  if (escape >= 0 && isUnfinishedEscape(QStringView(text).mid(escape))) {
    held_.prepend(QStringView(text).mid(escape));
    text.truncate(escape);
  }
  // A CR at the end may be the first half of a CR LF.
  if (text.endsWith(QLatin1Char('\r'))) {
    held_.prepend(QLatin1Char('\r'));
    text.chop(1);
  }
  carriageReturnsToLineFeeds(text);
  if (text.contains(kEscape)) text.remove(ansiEscapeRegex());
  QString out;
  process(text, out);
  return out;
}

QString CliOutputStream::finish() {
  QString out;
  finishInto(out);
  *this = CliOutputStream();
  return out;
}

void CliOutputStream::finishInto(QString& out) {
  // An escape sequence that never ended is text, as in the whole cleaning,
  // and so is half a character that never got its other half; a CR that
  // waited for a line feed is a line break.
  QString rest = std::exchange(held_, QString());
  carriageReturnsToLineFeeds(rest);
  process(rest, out);
  // The last line: in a fence, or decided kept, it is out already; else it
  // is kept unless it is noise (an empty one only joins the lines).
  const bool kept = inFence_ || lineKept_ || !isCliNoiseLine(line_);
  if (kept && joinLines_) flushBreak(out);
  if (!inFence_ && !lineKept_ && kept) put(out, line_);
  line_.clear();
  lineKept_ = false;
}

void CliOutputStream::process(QStringView text, QString& out) {
  qsizetype start = 0;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text.at(i);
    if (inFence_) {
      // Code: lines end at line feeds only, and every one is kept.
      if (c != QLatin1Char('\n')) continue;
      const QStringView piece = text.mid(start, i - start);
      fenceLine_.add(piece);
      put(out, piece);
      const bool closes = fenceLine_.isFence();
      endLine(out, closes ? Break::prose : Break::code);
      if (closes) inFence_ = false;
    } else {
      if (!isLineBreak(c)) continue;
      const QStringView piece = text.mid(start, i - start);
      fenceLine_.add(piece);
      bool keep = lineKept_;
      if (lineKept_) {
        put(out, piece);
      } else {
        // A line that came whole is judged where it stands.
        QStringView line = piece;
        if (!line_.isEmpty()) {
          line_ += piece;
          line = line_;
        }
        keep = !isCliNoiseLine(line);
        if (keep) put(out, line);
      }
      if (keep) {
        const bool opens = fenceLine_.isFence();
        endLine(out, opens ? Break::code : Break::prose);
        if (opens) inFence_ = true;
      }
      line_.clear();
      lineKept_ = false;
    }
    fenceLine_.reset();
    start = i + 1;
  }
  const QStringView rest = text.mid(start);
  if (rest.isEmpty()) return;
  fenceLine_.add(rest);
  if (inFence_ || lineKept_) {
    put(out, rest);
    return;
  }
  line_ += rest;
  if (cliLineMayBecomeNoise(line_)) return;
  put(out, line_);
  line_.clear();
  lineKept_ = true;
}

void CliOutputStream::put(QString& out, QStringView piece) {
  if (piece.isEmpty()) return;
  flushBreak(out);
  out += piece;
  // No piece holds a line feed: the output now ends in something else.
  trailingLineFeeds_ = 0;
}

void CliOutputStream::endLine(QString& out, Break lineBreak) {
  // An empty line kept is the break before it, when that one waited.
  flushBreak(out);
  pendingBreak_ = lineBreak;
  if (!joinLines_) flushBreak(out);
}

void CliOutputStream::flushBreak(QString& out) {
  const Break lineBreak = std::exchange(pendingBreak_, Break::none);
  if (lineBreak == Break::none) return;
  // Runs of line feeds are kept to two in prose only.
  if (lineBreak == Break::prose && trailingLineFeeds_ >= 2) return;
  out += QLatin1Char('\n');
  ++trailingLineFeeds_;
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
    if (isFenceLine(line_)) inFence_ = !inFence_;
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
  const bool fence = isFenceLine(line);
  if (!inFence_) {
    if (isCliNoiseLine(line)) return false;
    const QStringView t = line.trimmed();
    if (!fence && !t.isEmpty() && t == lastLine_) return false;
  }
  if (fence) inFence_ = !inFence_;
  return true;
}

// Whether the line is kept whatever more of it comes: it cannot become
// noise, a fence (which the repeat check passes over), or a repeat. In a
// fence only whether the line closes it is still open.
bool LiveLineFilter::keepsLineSoFar(QStringView line) const {
  if (!inFence_ && cliLineMayBecomeNoise(line)) return false;
  FenceLineReader reader;
  reader.add(line);
  if (reader.isFence()) return true;
  if (reader.mayBecomeFence()) return false;
  if (inFence_) return true;
  return !QStringView(lastLine_).startsWith(line.trimmed());
}

}  // namespace korvantis
