#include "stream_event_json.h"

#include <QStringDecoder>
#include <QtEndian>
#include <algorithm>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace korvantis {

namespace {

constexpr int kMaxDepth = 1024;

// The steps of the parser are lambdas over its locals; inlined, the locals
// stay in registers.
#if defined(__GNUC__)
#define INLINE_STEP __attribute__((always_inline))
#else
#define INLINE_STEP
#endif

// A flag (0x80) in each of the 8 bytes (little-endian order) that is a
// quote, a backslash, a control character or not ASCII: the bytes a string
// scan must look at one by one. The lowest flag is always exact.
inline quint64 specialBytes(quint64 x) {
  constexpr quint64 ones = 0x0101010101010101ULL;
  constexpr quint64 highs = 0x8080808080808080ULL;
  const quint64 quote = x ^ (ones * '"');
  const quint64 slash = x ^ (ones * '\\');
  const quint64 zeroQuote = (quote - ones) & ~quote & highs;
  const quint64 zeroSlash = (slash - ones) & ~slash & highs;
  const quint64 control = (x - ones * 0x20) & ~x & highs;  // bytes below 0x20
  return zeroQuote | zeroSlash | control | (x & highs);
}

inline bool isSpecial(unsigned char c) { return c == '"' || c == '\\' || c < 0x20 || c >= 0x80; }

// The first byte from p on that a string scan must look at (see
// specialBytes), or end. `quote` is set when that byte is known to be a
// quote without reading it again.
inline const char* skipPlain(const char* p, const char* end, bool& quote) {
#if defined(__SSE2__)
  const __m128i quotes = _mm_set1_epi8('"');
  const __m128i slashes = _mm_set1_epi8('\\');
  const __m128i lastControl = _mm_set1_epi8(0x1F);
  while (end - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const unsigned quoteMask = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, quotes)));
    const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(v, lastControl), v);
    // The sign bits of the bytes themselves flag the ones that are not ASCII.
    const unsigned mask = quoteMask | unsigned(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, slashes), control))) |
                          unsigned(_mm_movemask_epi8(v));
    if (mask) {
      const int at = __builtin_ctz(mask);
      quote = (quoteMask >> at) & 1;
      return p + at;
    }
    p += 16;
  }
#endif
  while (end - p >= 8) {
    quint64 chunk;
    std::memcpy(&chunk, p, 8);
    const quint64 special = specialBytes(qFromLittleEndian(chunk));
    if (special) return p + __builtin_ctzll(special) / 8;
    p += 8;
  }
  while (p != end && !isSpecial(static_cast<unsigned char>(*p))) ++p;
  return p;
}

inline const char* skipSpace(const char* p, const char* end) {
  while (p != end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')) ++p;
  return p;
}

inline bool isHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

inline int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

// Length of a valid UTF-8 sequence starting at p (not ASCII), 0 when invalid.
int utf8Length(const unsigned char* p, const unsigned char* end) {
  const unsigned char c = p[0];
  int n;
  unsigned int lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  if (end - p < n) return 0;
  if (p[1] < lo || p[1] > hi) return 0;
  for (int i = 2; i < n; ++i)
    if (p[i] < 0x80 || p[i] > 0xBF) return 0;
  return n;
}

}  // namespace

namespace {

// Reads the rest of a string whose opening quote is before p; returns the
// position of its closing quote, or nullptr when it is not a valid string.
inline const char* scanString(const char* p, const char* end, bool& escaped, bool& ascii) {
  for (;;) {
    bool quote = false;
    p = skipPlain(p, end, quote);
    if (quote) return p;
    if (p == end) return nullptr;
    const auto c = static_cast<unsigned char>(*p);
    if (c == '"') return p;
    if (c < 0x20) return nullptr;
    if (c == '\\') {
      escaped = true;
      if (end - p < 2) return nullptr;
      const char e = p[1];
      if (e == 'u') {
        if (end - p < 6) return nullptr;
        for (int i = 2; i < 6; ++i)
          if (!isHex(p[i])) return nullptr;
        p += 6;
      } else if (e == '"' || e == '\\' || e == '/' || e == 'b' || e == 'f' || e == 'n' ||
                 e == 'r' || e == 't') {
        p += 2;
      } else {
        return nullptr;
      }
      continue;
    }
    // Not ASCII: one whole, valid UTF-8 sequence.
    ascii = false;
    const int n = utf8Length(reinterpret_cast<const unsigned char*>(p),
                             reinterpret_cast<const unsigned char*>(end));
    if (n == 0) return nullptr;
    p += n;
  }
}

// Reads a number from p on; returns the position after it, or nullptr.
inline const char* scanNumber(const char* p, const char* end) {
  const char* start = p;
  const auto digit = [&p, end] { return p != end && *p >= '0' && *p <= '9'; };
  if (p != end && *p == '-') ++p;
  if (!digit()) return nullptr;
  if (*p == '0') {
    ++p;
  } else {
    while (digit()) ++p;
  }
  if (p != end && *p == '.') {
    ++p;
    if (!digit()) return nullptr;
    while (digit()) ++p;
  }
  bool exponent = false;
  if (p != end && (*p == 'e' || *p == 'E')) {
    exponent = true;
    ++p;
    if (p != end && (*p == '+' || *p == '-')) ++p;
    if (!digit()) return nullptr;
    while (digit()) ++p;
  }
  // A number beyond the range of a double (too large, or too small to be
  // told from zero) is refused, as QJsonDocument refuses it. Only an exponent
  // or hundreds of digits can get there.
  if (exponent || p - start > 300) {
    bool ok = false;
    (void)QByteArrayView(start, p - start).toDouble(&ok);
    if (!ok) return nullptr;
  }
  return p;
}

}  // namespace

StreamEventJson::Token* StreamEventJson::grow() {
  tokens_.resize(std::max<size_t>(64, tokens_.size() * 2));
  return tokens_.data();
}

// One pass over the text without recursion: `open` holds the arrays and
// objects not closed yet, innermost last. Positions stay in locals and the
// tokens go straight into the buffer, which grows only for a larger event
// than any before.
bool StreamEventJson::parse(QByteArrayView text) {
  sameShape_ = shapeValue_ != kNone && parseInShape(text);
  if (sameShape_) return true;
  shapeValue_ = kNone;
  text_ = text.data();
  size_ = int(text.size());
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  Token* tokens = tokens_.data();
  int capacity = int(tokens_.size());
  int count = 0;
  int open[kMaxDepth];
  int depth = 0;
  const auto push = [&](Type type, const char* from, const char* to) INLINE_STEP -> Token& {
    if (count == capacity) {
      tokens = grow();
      capacity = int(tokens_.size());
    }
    Token& t = tokens[count];
    t = {type, false, true, int(from - begin), int(to - begin), count + 1};
    ++count;
    return t;
  };
  // A string from its opening quote at p; the position after its closing quote.
  const auto readString = [&](const char* p) INLINE_STEP -> const char* {
    bool escaped = false, ascii = true;
    const char* close = scanString(p + 1, end, escaped, ascii);
    if (!close) return nullptr;
    Token& t = push(Type::String, p + 1, close);
    t.escaped = escaped;
    t.ascii = ascii;
    return close + 1;
  };
  // A key, its colon and the blanks up to its value.
  const auto key = [&](const char* p) INLINE_STEP -> const char* {
    if (p == end || *p != '"' || !(p = readString(p))) return nullptr;
    p = skipSpace(p, end);
    if (p == end || *p != ':') return nullptr;
    return skipSpace(p + 1, end);
  };
  const auto literal = [&](const char* p, std::string_view word, Type type) INLINE_STEP -> const char* {
    if (size_t(end - p) < word.size() || std::memcmp(p, word.data(), word.size()) != 0) return nullptr;
    push(type, p, p + word.size());
    return p + word.size();
  };

  const char* p = skipSpace(begin, end);
  for (;;) {
    // p is at a value.
    if (p == end) return false;
    const char c = *p;
    if (c == '"') {
      p = readString(p);
    } else if (c == '{' || c == '[') {
      // At most kMaxDepth arrays and objects inside one another, as QJsonDocument.
      if (depth >= kMaxDepth) return false;
      const bool object = c == '{';
      open[depth++] = count;
      push(object ? Type::Object : Type::Array, p, p);
      p = skipSpace(p + 1, end);
      if (p == end || *p != (object ? '}' : ']')) {
        p = object ? key(p) : p;
        if (!p) return false;
        continue;
      }
      // Empty: closed below.
    } else if (c == 't') {
      p = literal(p, "true", Type::True);
    } else if (c == 'f') {
      p = literal(p, "false", Type::False);
    } else if (c == 'n') {
      p = literal(p, "null", Type::Null);
    } else {
      const char* from = p;
      p = scanNumber(p, end);
      if (p) push(Type::Number, from, p);
    }
    if (!p) return false;
    // After a value: a comma, or the end of one or more containers.
    for (;;) {
      if (depth == 0) {
        count_ = count;
        return skipSpace(p, end) == end;
      }
      p = skipSpace(p, end);
      if (p == end) return false;
      Token& container = tokens[open[depth - 1]];
      const bool object = container.type == Type::Object;
      if (*p == ',') {
        p = skipSpace(p + 1, end);
        if (object && !(p = key(p))) return false;
        break;
      }
      if (*p != (object ? '}' : ']')) return false;
      ++p;
      container.end = int(p - begin);
      container.next = count;
      --depth;
    }
  }
}

void StreamEventJson::keepShape(int value, int tag) {
  shapeTag_ = tag;
  if (sameShape_ && value == shapeValue_) return;  // the kept text still holds
  shapeValue_ = kNone;
  if (!is(value, Type::String)) return;
  const Token& t = tokens_[size_t(value)];
  shape_.assign(text_, size_t(size_));
  shapeBefore_ = t.start;
  shapeAfter_ = size_ - t.end;
  shapeValue_ = value;
}

namespace {

// Whether n bytes at a and b are the same; inline, for the stretches of tens
// of bytes around a stream's text, where a call would cost as much.
inline bool sameBytes(const char* a, const char* b, size_t n) {
  const auto same8 = [](const char* x, const char* y) {
    quint64 u, v;
    std::memcpy(&u, x, 8);
    std::memcpy(&v, y, 8);
    return u == v;
  };
#if defined(__SSE2__)
  const auto same16 = [](const char* x, const char* y) {
    const __m128i u = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x));
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y));
    return _mm_movemask_epi8(_mm_cmpeq_epi8(u, v)) == 0xFFFF;
  };
  if (n >= 16) {
    for (size_t i = 0; i + 16 < n; i += 16)
      if (!same16(a + i, b + i)) return false;
    return same16(a + n - 16, b + n - 16);  // the last 16, overlapping
  }
#else
  if (n >= 16) return std::memcmp(a, b, n) == 0;
#endif
  if (n >= 8) return same8(a, b) && same8(a + n - 8, b + n - 8);
  for (size_t i = 0; i < n; ++i)
    if (a[i] != b[i]) return false;
  return true;
}

}  // namespace

// The kept text's bytes before and after the string are the same, so they
// hold the same values as before; the string between them must be one
// whole, valid string that ends where they resume.
bool StreamEventJson::parseInShape(QByteArrayView text) {
  const qsizetype n = text.size();
  if (n < shapeBefore_ + shapeAfter_ || n > std::numeric_limits<int>::max()) return false;
  const char* begin = text.data();
  if (!sameBytes(begin, shape_.data(), size_t(shapeBefore_)) ||
      !sameBytes(begin + n - shapeAfter_, shape_.data() + shape_.size() - size_t(shapeAfter_), size_t(shapeAfter_)))
    return false;
  bool escaped = false, ascii = true;
  if (scanString(begin + shapeBefore_, begin + n, escaped, ascii) != begin + n - shapeAfter_) return false;
  Token* tokens = tokens_.data();
  Token& string = tokens[shapeValue_];
  const int shift = int(n) - shapeAfter_ - string.end;
  if (shift != 0) {
    // The arrays and objects around the string end later or earlier; every
    // value after it moves.
    for (int i = 0; i < shapeValue_; ++i)
      if (tokens[i].end > string.end) tokens[i].end += shift;
    for (int i = shapeValue_ + 1; i < count_; ++i) {
      tokens[i].start += shift;
      tokens[i].end += shift;
    }
    string.end += shift;
  }
  string.escaped = escaped;
  string.ascii = ascii;
  text_ = begin;
  size_ = int(n);
  return true;
}

std::vector<int> StreamEventJson::elements(int array) const {
  std::vector<int> out;
  if (array == kNone || type(array) != Type::Array) return out;
  for (int e = array + 1; e < tokens_[size_t(array)].next; e = tokens_[size_t(e)].next) out.push_back(e);
  return out;
}

namespace {

// Appends valid UTF-8 to `out`, decoded straight into its buffer. A byte
// order mark is dropped at the start of a string (as QJsonDocument and
// QString::fromUtf8 drop it) and kept anywhere else.
void appendUtf8(QString& out, const char* bytes, qsizetype size, bool stringStart) {
  if (size == 0) return;
  const qsizetype old = out.size();
  out.resize(old + size);  // no UTF-8 byte becomes more than one UTF-16 unit
  QStringDecoder decoder(QStringConverter::Utf8,
                         stringStart ? QStringConverter::Flag::Stateless
                                     : QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
  const QChar* last = decoder.appendToBuffer(out.data() + old, QByteArrayView(bytes, size));
  out.truncate(last - out.constData());
}

}  // namespace

QString StreamEventJson::string(int value) const {
  QString out;
  appendString(value, out);
  return out;
}

void StreamEventJson::appendString(int value, QString& out) const {
  if (!is(value, Type::String)) return;
  const Token& t = tokens_[size_t(value)];
  if (!t.escaped) {
    // ASCII widens to UTF-16 byte by byte, as Latin-1 does.
    if (t.ascii)
      out.append(QLatin1StringView(text_ + t.start, t.end - t.start));
    else
      appendUtf8(out, text_ + t.start, t.end - t.start, true);
    return;
  }
  out.reserve(out.size() + (t.end - t.start));
  int run = t.start;
  int i = t.start;
  while (i < t.end) {
    if (text_[i] != '\\') {
      ++i;
      continue;
    }
    appendUtf8(out, text_ + run, i - run, run == t.start);
    const char e = text_[i + 1];
    switch (e) {
      case 'b': out += QChar(0x08); break;
      case 'f': out += QChar(0x0C); break;
      case 'n': out += QChar(0x0A); break;
      case 'r': out += QChar(0x0D); break;
      case 't': out += QChar(0x09); break;
      case 'u': {
        int code = 0;
        for (int k = 2; k < 6; ++k) code = code * 16 + hexValue(text_[i + k]);
        out += QChar(char16_t(code));
        i += 4;
        break;
      }
      default: out += QChar::fromLatin1(e); break;
    }
    i += 2;
    run = i;
  }
  appendUtf8(out, text_ + run, t.end - run, run == t.start);
}

QByteArray StreamEventJson::stringBytes(int value) const {
  if (!is(value, Type::String)) return QByteArray();
  const Token& t = tokens_[size_t(value)];
  if (!t.escaped) return QByteArray::fromRawData(text_ + t.start, t.end - t.start);
  return string(value).toUtf8();
}

bool StreamEventJson::escapedEquals(const Token& t, std::string_view text) const {
  QString s;
  appendString(int(&t - tokens_.data()), s);
  return s == QString::fromUtf8(text.data(), qsizetype(text.size()));
}

bool StreamEventJson::stringStartsWith(int value, std::string_view prefix) const {
  if (value == kNone || type(value) != Type::String) return false;
  const Token& t = tokens_[size_t(value)];
  if (t.escaped) return string(value).startsWith(QString::fromUtf8(prefix.data(), qsizetype(prefix.size())));
  return size_t(t.end - t.start) >= prefix.size() &&
         std::memcmp(text_ + t.start, prefix.data(), prefix.size()) == 0;
}

}  // namespace korvantis
