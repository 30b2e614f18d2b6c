#include "telegram_texts.h"

#include "base/text.h"

#include <QFileInfo>
#include <bitset>

namespace korvantis {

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
  for (QString argument : agent.arguments) {
    if (argument.contains(placeholder)) {
      hadPlaceholder = true;
      argument.replace(placeholder, prompt);
    }
    arguments.append(std::move(argument));
  }
  if (!hadPlaceholder) arguments << QStringLiteral("-p") << prompt;
  const QString skip = QStringLiteral("--dangerously-skip-permissions");
  const bool isClaude = agent.binary.contains(QLatin1String("claude")) ||
                        agent.name.toLower().contains(QLatin1String("claude"));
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

bool isLineBreak(char16_t c) {
  return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

bool isNoise(QStringView line) {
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

namespace {

// What "\s" matches in the patterns of the program (Unicode white space).
bool isPatternSpace(QChar c) { return c.isSpace() || c.unicode() == 0x180E; }

// `in` with every "mark(.+?)mark" replaced by what lies between the marks,
// "." being any character but a line feed; `in` holds no line feed. The
// leftmost opening mark pairs with the first mark at least one character
// after it; when it finds none, no later mark can either. Answers `in`
// itself when nothing changes, else the text written into `buffer`.
QStringView unwrapMarks(QStringView in, QStringView mark, QString& buffer) {
  const qsizetype m = mark.size();
  qsizetype open = in.indexOf(mark);
  qsizetype close = open < 0 ? -1 : in.indexOf(mark, open + m + 1);
  if (close < 0) return in;
  buffer.resize(0);
  qsizetype copied = 0;
  while (close >= 0) {
    buffer.append(in.mid(copied, open - copied));
    buffer.append(in.mid(open + m, close - open - m));
    copied = close + m;
    open = in.indexOf(mark, copied);
    close = open < 0 ? -1 : in.indexOf(mark, open + m + 1);
  }
  buffer.append(in.mid(copied));
  return buffer;
}

// The Markdown marks removed in one pass over the text, each line going
// through the steps in turn while it is at hand. The steps and their order
// are those of these replacements, one after the other over the whole text:
//   1. "\*\*(.+?)\*\*" by the group
//   2. "__(.+?)__" by the group
//   3. "\*(.+?)\*" by the group
//   4. "```[\s\S]*?```" by nothing
//   5. "`(.+?)`" by the group
//   6. "^#{1,6}\s+" (at line starts) by nothing
// Steps 1-3 and 5 never reach past a line feed, so they work line by line;
// step 4 may span lines and step 6 may swallow several, so they keep what
// they need between lines.
class PlainTextWriter {
 public:
  explicit PlainTextWriter(qsizetype size) { out_.reserve(size); }

  // One line of the input and whether a line feed ends it.
  void addLine(QStringView line, bool lineFeed) {
    QStringView v = unwrapMarks(line, u"**", first_);
    v = unwrapMarks(v, u"__", second_);
    v = unwrapMarks(v, u"*", third_);
    fence(v);
    if (!lineFeed) return;  // the last line: its text stays until finish()
    fence(u"\n");
    // Step 5's line may still look at this line's text, which the next
    // line's steps overwrite.
    if (!piece_.isEmpty()) {
      line_.append(piece_);
      piece_ = {};
    }
  }

  QString finish() {
    QString held;
    if (insideFence_) {
      // An opening fence that nothing closes stays, with all after it.
      insideFence_ = false;
      held = std::move(held_);
      inlineCode(held);
    } else if (ticks_ > 0) {
      inlineCode(QStringView(u"```").first(ticks_));
    }
    headings(unwrapMarks(line_.isEmpty() ? piece_ : QStringView(line_), u"`", code_), false);
    return std::move(out_).trimmed();
  }

 private:
  // Step 4: three backticks open a fence that the next three close; the
  // fence goes, its marks with it.
  void fence(QStringView s) {
    qsizetype i = 0;
    while (i < s.size()) {
      if (!insideFence_) {
        if (ticks_ == 0) {
          const qsizetype tick = s.indexOf(u'`', i);
          if (tick < 0) {
            inlineCode(s.mid(i));
            return;
          }
          inlineCode(s.mid(i, tick - i));
          i = tick;
        }
        if (s[i] == u'`') {
          ++i;
          if (++ticks_ == 3) {
            insideFence_ = true;
            ticks_ = 0;
            held_ = QStringLiteral("```");
          }
        } else {
          inlineCode(QStringView(u"```").first(ticks_));
          ticks_ = 0;
        }
      } else {
        // Inside: the first three backticks in a row close the fence.
        const qsizetype start = i;
        while (i < s.size()) {
          if (s[i] == u'`') {
            ++i;
            if (++ticks_ == 3) break;
          } else {
            ticks_ = 0;
            const qsizetype tick = s.indexOf(u'`', i);
            i = tick < 0 ? s.size() : tick;
          }
        }
        if (ticks_ == 3) {
          insideFence_ = false;
          ticks_ = 0;
          held_.resize(0);
        } else {
          held_.append(s.mid(start, i - start));
        }
      }
    }
  }

  // Step 5, on whole lines of what step 4 passes on.
  // A line that arrives whole is not copied: it is kept as `piece_` until
  // its line feed comes, and only a line made of several pieces is
  // assembled in `line_`. At most one of the two holds text.
  void inlineCode(QStringView s) {
    for (;;) {
      const qsizetype feed = s.indexOf(u'\n');
      if (feed < 0) {
        if (s.isEmpty()) return;
        if (line_.isEmpty() && piece_.isEmpty()) {
          piece_ = s;
        } else {
          line_.append(piece_);
          line_.append(s);
          piece_ = {};
        }
        return;
      }
      QStringView whole = s.first(feed);
      if (!piece_.isEmpty() && feed == 0) {
        whole = piece_;
      } else if (!piece_.isEmpty() || !line_.isEmpty()) {
        line_.append(piece_);
        line_.append(whole);
        whole = line_;
      }
      piece_ = {};
      headings(unwrapMarks(whole, u"`", code_), true);
      line_.resize(0);
      s = s.sliced(feed + 1);
    }
  }

  // Step 6 on one line: 1 to 6 "#" at its start and the blanks after them
  // go; the blanks may run on over the next line feeds.
  void headings(QStringView line, bool lineFeed) {
    const qsizetype n = line.size();
    qsizetype i = 0;
    if (swallowing_) {
      while (i < n && isPatternSpace(line[i])) ++i;
      if (i == n) {
        swallowing_ = lineFeed;  // the line feed is a blank too
        return;
      }
      swallowing_ = false;
      if (i > 0) {
        put(line.sliced(i), lineFeed);
        return;
      }
    }
    qsizetype hashes = 0;
    while (hashes < n && line[hashes] == u'#') ++hashes;
    if (hashes >= 1 && hashes <= 6) {
      if (hashes < n && isPatternSpace(line[hashes])) {
        i = hashes;
        while (i < n && isPatternSpace(line[i])) ++i;
        if (i == n) {
          swallowing_ = lineFeed;
          return;
        }
        put(line.sliced(i), lineFeed);
        return;
      }
      if (hashes == n && lineFeed) {
        swallowing_ = true;
        return;
      }
    }
    put(line, lineFeed);
  }

  void put(QStringView s, bool lineFeed) {
    out_.append(s);
    if (lineFeed) out_.append(u'\n');
  }

  QString out_;
  QString first_, second_, third_, code_;  // the lines of steps 1-3 and 5
  bool insideFence_ = false;
  int ticks_ = 0;   // backticks in a row, not yet passed on (outside) or toward the closing fence
  QString held_;    // inside a fence: the text since its opening
  QString line_;    // the line that step 5 is assembling
  QStringView piece_;  // or the one piece of it there is so far
  bool swallowing_ = false;  // step 6's blanks reached the end of a line
};

}  // namespace

QString telegramPlainText(const QString& text) {
  PlainTextWriter writer(text.size());
  const QStringView all(text);
  qsizetype start = 0;
  for (;;) {
    const qsizetype feed = all.indexOf(u'\n', start);
    if (feed < 0) {
      writer.addLine(all.sliced(start), false);
      break;
    }
    writer.addLine(all.sliced(start, feed - start), true);
    start = feed + 1;
  }
  return writer.finish();
}

const QStringList& telegramImageExtensions() {
  static const QStringList extensions{QStringLiteral("png"), QStringLiteral("jpg"),
                                      QStringLiteral("jpeg"), QStringLiteral("gif"),
                                      QStringLiteral("bmp"), QStringLiteral("tiff")};
  return extensions;
}

bool hasTelegramImageExtension(const QString& path) {
  return telegramImageExtensions().contains(QFileInfo(path).suffix().toLower());
}

namespace {

// One code point of the text and the units it takes.
struct CodePoint {
  char32_t value;
  int units;
};

CodePoint codePointAt(const QString& text, qsizetype i) {
  const QChar c = text.at(i);
  if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
    return {QChar::surrogateToUcs4(c, text.at(i + 1)), 2};
  return {c.unicode(), 1};
}

// A character the path pattern admits: a word character (letter, number,
// "_"), "/", ".", "-" or a blank.
bool isPathCharacterByCategory(char32_t c) {
  if (c == U'/' || c == U'.' || c == U'-' || c == U'_' || c == U' ') return true;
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

// The same for the Basic Multilingual Plane, one bit per character, so that
// a long run of letters costs no library call per character.
const std::bitset<0x10000>& basicPathCharacters() {
  static const std::bitset<0x10000> table = [] {
    std::bitset<0x10000> bits;
    for (char32_t c = 0; c < 0x10000; ++c) bits[c] = isPathCharacterByCategory(c);
    return bits;
  }();
  return table;
}

bool isPathCharacter(char32_t c) {
  return c < 0x10000 ? basicPathCharacters()[c] : isPathCharacterByCategory(c);
}

// The length of the image extension (as the pattern tries them, in order)
// that starts at `at`, or 0.
qsizetype extensionAt(const QString& text, qsizetype at, qsizetype end) {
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
// long line. One pass: each character is looked at once, so that a long run
// is not read a second time after it has left the cache.
QStringList telegramImagePaths(const QString& text) {
  QStringList paths;
  const qsizetype size = text.size();
  // The current run's first "/", and its last "." followed by an
  // extension, with the end of that extension.
  qsizetype firstSlash = -1;
  qsizetype lastDot = -1;
  qsizetype matchEnd = -1;
  const auto endRun = [&] {
    if (firstSlash >= 0 && lastDot >= firstSlash + 2) paths.append(text.mid(firstSlash, matchEnd - firstSlash));
    firstSlash = lastDot = matchEnd = -1;
  };
  for (qsizetype i = 0; i < size;) {
    const CodePoint cp = codePointAt(text, i);
    if (!isPathCharacter(cp.value)) {
      endRun();
    } else if (cp.value == U'/') {
      if (firstSlash < 0) firstSlash = i;
    } else if (cp.value == U'.') {
      // The extension must lie within the run: all its characters are
      // path characters.
      const qsizetype n = extensionAt(text, i + 1, size);
      bool inRun = n > 0;
      for (qsizetype k = i + 1; inRun && k <= i + n; ++k) inRun = isPathCharacter(text.at(k).unicode());
      if (inRun) {
        lastDot = i;
        matchEnd = i + 1 + n;
      }
    }
    i += cp.units;
  }
  endRun();
  return paths;
}

std::optional<QString> telegramHTMLPage(const QString& answer) {
  qsizetype start = answer.indexOf(QLatin1String("<!DOCTYPE html>"), 0, Qt::CaseInsensitive);
  if (start < 0) start = answer.indexOf(QLatin1String("<html"), 0, Qt::CaseInsensitive);
  if (start < 0) return std::nullopt;
  const QLatin1String closing("</html>");
  const qsizetype end = answer.indexOf(closing, start, Qt::CaseInsensitive);
  if (end < 0) return answer.mid(start);
  return answer.mid(start, end + closing.size() - start);
}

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
