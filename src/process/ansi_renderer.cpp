/*
 * Turns terminal output with ANSI escape sequences into runs of styled text, one chunk at a time.
 * ANSIRenderer::render() walks a state machine whose mode, parameters, style and held carriage
 * return last from call to call, so a sequence cut at a chunk border goes on in the next chunk.
 * Plain text gathers in a buffer that is flushed in the current style before an escape can change
 * it. SGR sequences update the ANSIStyleState, from which ansiAttributes() builds the text format.
 * finish() belongs after the last chunk: it gives out a carriage return still held and drops an
 * unfinished sequence.
 */
#include "ansi_renderer.h"

#include <QFont>
#include <QHash>
#include <QVarLengthArray>

#include <algorithm>
#include <limits>

namespace korvantis {

namespace {

constexpr char16_t kEscape = 0x1B;
constexpr char16_t kBell = 0x07;
constexpr char16_t kCarriageReturn = 0x0D;
constexpr char16_t kLineFeed = 0x0A;

QColor rgb(double r, double g, double b) { return QColor::fromRgbF(float(r), float(g), float(b)); }
QColor grey(double w) { return rgb(w, w, w); }

// A final character of a control sequence: a letter, "@" or "`".
bool isFinalCharacter(char32_t c) { return c == U'@' || c == U'`' || QChar::isLetter(c); }

// The decimal value of one parameter: an optional sign and ASCII digits,
// nothing else (no blanks). Anything else, and a value past 64 bits, is
// absent. Values beyond the int range are clamped, so they stay codes that
// mean nothing rather than turning into a reset.
std::optional<int> decimalValue(QStringView piece) {
  qsizetype i = 0;
  bool negative = false;
  if (!piece.isEmpty() && (piece[0] == u'+' || piece[0] == u'-')) {
    negative = piece[0] == u'-';
    i = 1;
  }
  // An empty piece or a lone sign has no digit to read, so it is absent rather than 0.
  if (i >= piece.size()) return std::nullopt;
  qint64 value = 0;
  for (; i < piece.size(); ++i) {
    const char16_t c = piece[i].unicode();
    if (c < u'0' || c > u'9') return std::nullopt;
    // Tested before the multiplication, so the next line cannot overflow; the digit is part of the
    // limit, as the largest value ends in 7 and a last digit of 8 would pass it.
    if (value > (std::numeric_limits<qint64>::max() - (c - u'0')) / 10) return std::nullopt;
    value = value * 10 + (c - u'0');
  }
  if (negative) value = -value;
  // 4294967296 becomes 2147483647, which matches no SGR code; a plain narrowing would make it 0, a
  // reset.
  return int(std::clamp<qint64>(value, std::numeric_limits<int>::min(),
                                std::numeric_limits<int>::max()));
}

// An absent value counts as 0, so "ESC[m" resets the style just as "ESC[0m" does.
int sgrValue(QStringView piece) { return decimalValue(piece).value_or(0); }

// Identifies a style in the format cache. Each field that affects the format has to be in both the
// comparison and the hash, or two styles would share one format.
struct StyleKey {
  quint64 foreground;
  quint64 background;
  quint32 flags;
  bool operator==(const StyleKey&) const = default;
};
size_t qHash(const StyleKey& k, size_t seed = 0) {
  return qHashMulti(seed, k.foreground, k.background, k.flags);
}
quint64 colorKey(const std::optional<QColor>& c) {
  // The top bit marks a colour as set, so no colour, not even a transparent black, gets the 0 of
  // an absent one.
  return c ? (quint64(1) << 63) | c->rgba64() : 0;
}

}  // namespace

// Text in the same format as the last run extends that run, so output split over many chunks or
// redundant sequences does not pile up small runs.
void StyledText::append(const QString& text, const QTextCharFormat& format) {
  if (text.isEmpty()) return;
  if (!runs.isEmpty() && runs.last().format == format) {
    runs.last().text += text;
  } else {
    runs.append(StyledRun{text, format});
  }
}

void StyledText::append(const StyledText& other) {
  // Going through the other append merges the first run with the last one here when their formats
  // agree.
  for (const StyledRun& run : other.runs) append(run.text, run.format);
}

// Counts UTF-16 units, not characters, which is what plainText() needs to reserve its buffer.
qsizetype StyledText::length() const {
  qsizetype n = 0;
  for (const StyledRun& run : runs) n += run.text.size();
  return n;
}

QString StyledText::plainText() const {
  QString text;
  text.reserve(length());
  for (const StyledRun& run : runs) text += run.text;
  return text;
}

QColor ansiDefaultTextColor() { return rgb(0.88, 0.88, 0.9); }

QStringList terminalFontFamilies() {
  return {QStringLiteral("DejaVu Sans Mono"), QStringLiteral("monospace")};
}

QTextCharFormat terminalTextFormat(const QColor& color) {
  QTextCharFormat format;
  format.setForeground(color);
  format.setFontFamilies(terminalFontFamilies());
  format.setFontStyleHint(QFont::Monospace);
  format.setFontFixedPitch(true);
  format.setFontPointSize(kTerminalFontPointSize);
  format.setFontWeight(QFont::Normal);
  return format;
}

QColor ansi256Color(int code) {
  static const double palette[16][3] = {
      {0.05, 0.05, 0.05}, {0.75, 0.2, 0.2},   {0.17, 0.68, 0.3},  {0.78, 0.65, 0.17},
      {0.26, 0.42, 0.78}, {0.6, 0.27, 0.72},  {0.17, 0.62, 0.74}, {0.72, 0.72, 0.72},
      {0.35, 0.35, 0.35}, {0.95, 0.38, 0.38}, {0.33, 0.9, 0.48},  {0.96, 0.92, 0.4},
      {0.47, 0.62, 0.96}, {0.82, 0.5, 0.97},  {0.37, 0.88, 0.97}, {1.0, 1.0, 1.0}};
  if (code >= 0 && code <= 15) return rgb(palette[code][0], palette[code][1], palette[code][2]);
  // A cube of 6 × 6 × 6 colours with red as the slowest digit in base 6. Code 196 gives i = 180,
  // so red is 180 / 36 = 5 and green and blue are 0: pure red.
  if (code >= 16 && code <= 231) {
    const int i = code - 16;
    // The six levels are 0, 95, 135, 175, 215 and 255 out of 255; the first step is larger than
    // the others, hence the separate case for 0.
    auto level = [](int l) { return l == 0 ? 0.0 : (40.0 * l + 55.0) / 255.0; };
    return rgb(level(i / 36), level((i % 36) / 6), level(i % 6));
  }
  // A ramp of 24 greys from 8/255 at code 232 to 238/255 at code 255, in steps of 10.
  if (code >= 232 && code <= 255) return grey((10.0 * code - 2312.0) / 255.0);
  // Codes above the table (and, defensively, negative ones) are white.
  return grey(1.0);
}

void applySGRCodes(const QList<int>& codes, ANSIStyleState& state) {
  applySGRCodes(codes.constData(), codes.size(), state);
}

// Codes act from left to right on the style as it stands, so a later one wins: "1;0;31" ends as
// red without bold. Unknown codes change nothing.
void applySGRCodes(const int* codes, qsizetype count, ANSIStyleState& s) {
  for (qsizetype i = 0; i < count; ++i) {
    const int code = codes[i];
    switch (code) {
      case 0:
        s = ANSIStyleState();
        break;
      case 1:
        s.bold = true;
        break;
      case 2:
        s.dim = true;
        break;
      case 3:
        s.italic = true;
        break;
      case 4:
        s.underline = true;
        break;
      case 7:
        s.inverse = true;
        break;
      case 21:
      case 22:
        // Bold and dim are separate flags but end together, whichever of them was on.
        s.bold = false;
        s.dim = false;
        break;
      case 23:
        s.italic = false;
        break;
      case 24:
        s.underline = false;
        break;
      case 27:
        s.inverse = false;
        break;
      case 30:
        // The basic colours have values of their own and do not come from ansi256Color(): 31 is a
        // lighter red than "38;5;1".
        s.foreground = rgb(0.05, 0.05, 0.05);
        break;
      case 31:
        s.foreground = rgb(0.86, 0.25, 0.25);
        break;
      case 32:
        s.foreground = rgb(0.2, 0.8, 0.38);
        break;
      case 33:
        s.foreground = rgb(0.95, 0.8, 0.22);
        break;
      case 34:
        s.foreground = rgb(0.32, 0.52, 0.96);
        break;
      case 35:
        s.foreground = rgb(0.78, 0.35, 0.9);
        break;
      case 36:
        s.foreground = rgb(0.2, 0.78, 0.92);
        break;
      case 37:
        s.foreground = grey(0.82);
        break;
      case 38:
      case 48:
        // Both the 5 and the colour number must be there, which also keeps the reads inside the
        // array.
        if (i + 2 < count && codes[i + 1] == 5) {
          const QColor c = ansi256Color(codes[i + 2]);
          (code == 38 ? s.foreground : s.background) = c;
          // Steps over the two arguments, so they are not taken for codes: the 1 of "38;5;1" would
          // otherwise turn bold on.
          i += 2;
        }
        break;
      case 39:
        s.foreground.reset();
        break;
      case 40:
        s.background = grey(0.0);
        break;
      case 41:
        s.background = rgb(0.52, 0.1, 0.1);
        break;
      case 42:
        s.background = rgb(0.1, 0.42, 0.15);
        break;
      case 43:
        s.background = rgb(0.5, 0.4, 0.05);
        break;
      case 44:
        s.background = rgb(0.14, 0.24, 0.55);
        break;
      case 45:
        s.background = rgb(0.44, 0.14, 0.55);
        break;
      case 46:
        s.background = rgb(0.1, 0.38, 0.5);
        break;
      case 47:
        s.background = grey(0.75);
        break;
      case 49:
        s.background.reset();
        break;
      case 90:
        s.foreground = grey(0.45);
        break;
      case 91:
        s.foreground = rgb(1.0, 0.42, 0.42);
        break;
      case 92:
        s.foreground = rgb(0.4, 1.0, 0.52);
        break;
      case 93:
        s.foreground = rgb(1.0, 0.96, 0.42);
        break;
      case 94:
        s.foreground = rgb(0.52, 0.72, 1.0);
        break;
      case 95:
        s.foreground = rgb(0.9, 0.56, 1.0);
        break;
      case 96:
        s.foreground = rgb(0.4, 0.92, 1.0);
        break;
      case 97:
        s.foreground = grey(1.0);
        break;
      default:
        break;
    }
  }
}

// Acts on a finished control sequence. Only "m" and "J" have an effect; any other final character
// leaves the style and the flag alone. The flag is only ever raised here, so a clear request holds
// for the rest of the chunk.
void handleCSISequence(const QString& parameters, QChar finalCharacter, ANSIStyleState& state,
                       bool& clearRequested) {
  if (finalCharacter == QLatin1Char('m')) {
    // Split at every ";" keeping empty pieces; an empty text is one piece, 0.
    QVarLengthArray<int, 16> codes;
    const QStringView text(parameters);
    qsizetype start = 0;
    for (;;) {
      const qsizetype end = text.indexOf(u';', start);
      // "1;;31" gives 1, 0 and 31: the empty piece resets the bold before red is set.
      codes.append(sgrValue(text.sliced(start, (end < 0 ? text.size() : end) - start)));
      if (end < 0) break;
      start = end + 1;
    }
    applySGRCodes(codes.constData(), codes.size(), state);
  } else if (finalCharacter == QLatin1Char('J')) {
    // Only an explicit 2 asks for a clear; "J" without a parameter is absent, not 2, and is
    // ignored.
    if (decimalValue(parameters) == 2) clearRequested = true;
  }
}

QTextCharFormat ansiAttributes(const std::optional<QColor>& foreground,
                               const std::optional<QColor>& background, bool bold, bool italic,
                               bool underline, bool dim, bool inverse) {
  QColor text = foreground.value_or(ansiDefaultTextColor());
  std::optional<QColor> back = background;
  // With no background set, inverse text is black on what would have been the text colour.
  if (inverse) {
    const QColor original = text;
    text = back ? *back : QColor(Qt::black);
    back = original;
  }
  // Comes after the swap, so it fades the colour the letters are drawn in and leaves the
  // background as it is.
  if (dim) text.setAlphaF(0.55f);
  QTextCharFormat format = terminalTextFormat(text);
  // The monospaced family has an italic face, so italic text is never bold.
  if (italic) {
    format.setFontItalic(true);
  } else if (bold) {
    format.setFontWeight(QFont::Bold);
  }
  if (back) format.setBackground(*back);
  if (underline) format.setFontUnderline(true);
  return format;
}

// For a complete text: the renderer is new, so the style starts at its defaults, and finish() adds
// a carriage return that ended the text.
ANSIRendered ansiAttributedString(const QString& text) {
  ANSIRenderer renderer;
  ANSIRendered result = renderer.render(text);
  ANSIRendered rest = renderer.finish();
  result.text.append(rest.text);
  return result;
}

// Builds the format only when a control sequence may have changed the style. The reference is to
// the renderer's own copy, so emptying the cache does not affect it.
const QTextCharFormat& ANSIRenderer::currentFormat() {
  if (!formatValid_) {
    // Styles repeat a lot in coloured output; building a format is the
    // expensive part, so keep the ones already built.
    static thread_local QHash<StyleKey, QTextCharFormat> cache;
    const auto& s = state_;
    // The flags take one bit each: bold with underline is 1 + 4 = 5. A new style attribute needs a
    // bit here too.
    const StyleKey key{colorKey(s.foreground), colorKey(s.background),
                       quint32(s.bold) | quint32(s.italic) << 1 | quint32(s.underline) << 2 |
                           quint32(s.dim) << 3 | quint32(s.inverse) << 4};
    auto it = cache.constFind(key);
    if (it == cache.constEnd()) {
      // Bounds the cache, since 256-colour output can combine very many styles. Clearing comes
      // before the insert, so the iterator used below stays valid.
      if (cache.size() > 4096) cache.clear();
      it = cache.insert(key, ansiAttributes(s.foreground, s.background, s.bold, s.italic,
                                            s.underline, s.dim, s.inverse));
    }
    format_ = *it;
    formatValid_ = true;
  }
  return format_;
}

// Has to run before the style changes, as it gives the waiting text the format current at the
// call.
void ANSIRenderer::flush(StyledText& out, QString& pending) {
  if (pending.isEmpty()) return;
  out.append(pending, currentFormat());
  pending.clear();
}

void ANSIRenderer::reset() { *this = ANSIRenderer(); }

ANSIRendered ANSIRenderer::render(const QString& chunk) {
  ANSIRendered result;
  QString pending;
  const qsizetype n = chunk.size();
  const QChar* data = chunk.constData();
  qsizetype i = 0;

  while (i < n) {
    switch (mode_) {
      case Mode::Text: {
        // A carriage return is decided by the next character of text, in
        // this chunk or a later one: LF makes it one line break, anything
        // else a return to the line start. Escape sequences in between (a
        // change of colour) decide nothing.
        if (heldCarriageReturn_ && data[i].unicode() != kEscape) {
          // For CR CR LF the first return is given out as itself, the second is held in turn and
          // then becomes part of the line break.
          heldCarriageReturn_ = false;
          if (data[i].unicode() == kLineFeed) {
            pending += QChar(kLineFeed);
            i += 1;
            break;
          }
          pending += QChar(kCarriageReturn);
        }
        qsizetype j = i;
        while (j < n && data[j].unicode() != kEscape && data[j].unicode() != kCarriageReturn) ++j;
        if (j > i) pending.append(data + i, j - i);
        i = j;
        if (i >= n) break;
        if (data[i].unicode() == kCarriageReturn) {
          heldCarriageReturn_ = true;
          i += 1;
        } else {
          // The text so far belongs to the old style. A held carriage return is not in it and
          // comes out later, in the style of that moment.
          flush(result.text, pending);
          mode_ = Mode::Escape;
          i += 1;
        }
        break;
      }
      case Mode::Escape: {
        const char16_t c = data[i].unicode();
        // One character, both halves of a surrogate pair included.
        i += data[i].isHighSurrogate() && i + 1 < n && data[i + 1].isLowSurrogate() ? 2 : 1;
        if (c == u'[') {
          mode_ = Mode::CSI;
          parameters_.clear();
        } else if (c == u']') {
          mode_ = Mode::OSC;
        } else {
          mode_ = Mode::Text;  // the escape and this one character are dropped
        }
        break;
      }
      case Mode::CSI: {
        // Parameters are almost always digits and ";": take them in one go.
        qsizetype j = i;
        // The range from "0" to "?" also takes in ":" and the private markers, so "?25" is
        // gathered whole. What is gathered stays in the member at the end of a chunk: "ESC[3" and
        // then "1m" still make 31.
        while (j < n && ((data[j].unicode() >= u'0' && data[j].unicode() <= u'?') ||
                         data[j].unicode() == u' ')) {
          ++j;
        }
        if (j > i) {
          parameters_.append(data + i, j - i);
          i = j;
          break;
        }
        char32_t c = data[i].unicode();
        qsizetype width = 1;
        if (data[i].isHighSurrogate() && i + 1 < n && data[i + 1].isLowSurrogate()) {
          c = QChar::surrogateToUcs4(data[i], data[i + 1]);
          width = 2;
        }
        if (isFinalCharacter(c)) {
          // A letter outside the basic plane does not fit one QChar; it ends the sequence as a
          // null character, which matches no command.
          const QChar finalCharacter = width == 1 ? data[i] : QChar();
          handleCSISequence(parameters_, finalCharacter, state_, result.clearRequested);
          // Also set for sequences that left the style alone; the cost is one lookup in the cache.
          formatValid_ = false;
          parameters_.clear();
          mode_ = Mode::Text;
        } else {
          // The character stays in the parameters, so its piece no longer reads as a number and
          // counts as 0 in an "m" sequence.
          parameters_.append(data + i, width);
        }
        i += width;
        break;
      }
      case Mode::OSC: {
        while (i < n && data[i].unicode() != kBell && data[i].unicode() != kEscape) ++i;
        if (i < n) {
          // The command's text is skipped without being stored. A bell ends it at once, while an
          // escape may be the first half of ESC "\", whose second half can come in the next chunk.
          mode_ = data[i].unicode() == kBell ? Mode::Text : Mode::OSCEscape;
          i += 1;
        }
        break;
      }
      case Mode::OSCEscape:
        // ESC "\" ends the command. Any other escape is dropped alone with
        // the command, and the character after it is looked at afresh (a bell
        // or another escape there can still end the command).
        if (data[i].unicode() == u'\\') {
          mode_ = Mode::Text;
          i += 1;
        } else {
          mode_ = Mode::OSC;
        }
        break;
    }
  }
  // The buffer is local to this call, so text at the end of a chunk goes out now; only the
  // parser's state waits for the next chunk.
  flush(result.text, pending);
  return result;
}

// The style is kept, so text rendered afterwards goes on in it; reset() is what returns it to the
// defaults.
ANSIRendered ANSIRenderer::finish() {
  ANSIRendered result;
  if (heldCarriageReturn_) {
    heldCarriageReturn_ = false;
    result.text.append(QString(QChar(kCarriageReturn)), currentFormat());
  }
  mode_ = Mode::Text;
  parameters_.clear();
  return result;
}

}  // namespace korvantis
