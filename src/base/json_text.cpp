#include "json_text.h"

#include <QCborValue>
#include <QJsonArray>
#include <QVarLengthArray>
#include <cmath>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <tmmintrin.h>
#endif

namespace korvantis {

namespace {

// ---- Writing ----------------------------------------------------------------

char hexDigit(unsigned u) { return char(u < 10 ? '0' + u : 'a' + u - 10); }

// Room for `more` bytes past the end of `out`, grown geometrically.
char* roomFor(QByteArray& out, qsizetype more) {
  const qsizetype size = out.size();
  if (out.capacity() < size + more) out.reserve(qMax(size + more, out.capacity() * 2));
  out.resize(size + more);
  return out.data() + size;
}

#if defined(__x86_64__) || defined(__i386__)
#define KORVANTIS_SHORT_UNITS 1

// For each set of units that take two bytes (bit i for unit i of eight), the
// shuffle that packs the units' byte pairs, dropping the unused second byte
// of the others, and how many of them there are.
struct PairPacking {
  alignas(16) unsigned char shuffle[256][16];
  unsigned char twos[256];
  constexpr PairPacking() : shuffle(), twos() {
    for (int set = 0; set < 256; ++set) {
      int out = 0;
      for (int i = 0; i < 8; ++i) {
        shuffle[set][out++] = static_cast<unsigned char>(2 * i);
        if (set >> i & 1) shuffle[set][out++] = static_cast<unsigned char>(2 * i + 1);
      }
      twos[set] = static_cast<unsigned char>(out - 8);
      while (out < 16) shuffle[set][out++] = 0x80;
    }
  }
};
constexpr PairPacking kPairPacking;

// The text of the units at `src`, eight units at a time, for as long as each
// takes at most two bytes: ASCII as itself, the two-character escapes
// (\" \\ \b \f \n \r \t) and U+0080 to U+07FF (Cyrillic, say) as UTF-8. Stops
// before any other unit (another control, three bytes of UTF-8 or more, a
// surrogate), or with fewer than eight units left. Stores up to sixteen
// bytes past what it keeps, so `out` needs that room.
[[gnu::target("ssse3")]] void appendShortUnits(const char16_t*& from, const char16_t* end,
                                                char*& out) {
  const char16_t* src = from;
  char* p = out;
  const __m128i zero = _mm_setzero_si128();
  const auto is = [](__m128i units, char16_t u) {
    return _mm_cmpeq_epi16(units, _mm_set1_epi16(short(u)));
  };
  // Unsigned "at most": the saturated difference is zero.
  const auto atMost = [&](__m128i units, int most) {
    return _mm_cmpeq_epi16(_mm_subs_epu16(units, _mm_set1_epi16(short(most))), zero);
  };
  while (end - src >= 8) {
    // The texts are long and scattered: ask for what comes next early.
    _mm_prefetch(reinterpret_cast<const char*>(src) + 1024, _MM_HINT_T0);
    const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
    const __m128i ascii = atMost(units, 0x7f);
    const __m128i control = atMost(units, 0x1f);
    __m128i escaped = _mm_or_si128(is(units, '"'), is(units, '\\'));
    // Second bytes of the escapes: the quote and backslash are their own.
    __m128i escapes = _mm_and_si128(escaped, units);
    // Masks have two bits a unit.
    unsigned slow = ~unsigned(_mm_movemask_epi8(atMost(units, 0x7ff))) & 0xffff;
    if (_mm_movemask_epi8(control)) {
      __m128i named = zero;
      static constexpr std::pair<char16_t, char> kNamed[] = {
          {u'\b', 'b'}, {u'\f', 'f'}, {u'\n', 'n'}, {u'\r', 'r'}, {u'\t', 't'}};
      for (const auto& [unit, letter] : kNamed) {
        const __m128i hit = is(units, unit);
        named = _mm_or_si128(named, hit);
        escapes = _mm_or_si128(escapes, _mm_and_si128(hit, _mm_set1_epi16(letter)));
      }
      escaped = _mm_or_si128(escaped, named);
      slow |= unsigned(_mm_movemask_epi8(_mm_andnot_si128(named, control)));
    }
    // All eight are taken unless one is slow: then those before it, and the
    // run ends. Going on by a fixed eight lets the next load start before
    // this step is sorted out.
    const int taken = slow ? __builtin_ctz(slow) / 2 : 8;
    const __m128i single = _mm_andnot_si128(escaped, ascii);
    // Bit i: unit i, one of those taken, takes two bytes.
    const unsigned twos =
        unsigned(_mm_movemask_epi8(_mm_packs_epi16(_mm_cmpeq_epi16(single, zero), zero))) &
        ((1u << taken) - 1);
    if (!twos) {
      _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_packus_epi16(units, units));
    } else {
      // Each unit as its two bytes, first then second (a zero for a unit of
      // one byte): lead and trail of UTF-8, backslash and letter, or itself.
      const __m128i lead = _mm_or_si128(_mm_srli_epi16(units, 6), _mm_set1_epi16(0xc0));
      const __m128i trail =
          _mm_or_si128(_mm_and_si128(units, _mm_set1_epi16(0x3f)), _mm_set1_epi16(0x80));
      __m128i pairs = _mm_or_si128(lead, _mm_slli_epi16(trail, 8));
      pairs = _mm_or_si128(_mm_and_si128(ascii, units), _mm_andnot_si128(ascii, pairs));
      const __m128i escape = _mm_or_si128(_mm_set1_epi16('\\'), _mm_slli_epi16(escapes, 8));
      pairs = _mm_or_si128(_mm_and_si128(escaped, escape), _mm_andnot_si128(escaped, pairs));
      const __m128i packing =
          _mm_load_si128(reinterpret_cast<const __m128i*>(kPairPacking.shuffle[twos]));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_shuffle_epi8(pairs, packing));
    }
    p += kPairPacking.twos[twos];
    if (slow) {
      src += taken, p += taken;
      break;
    }
    src += 8, p += 8;
  }
  from = src;
  out = p;
}

// Whether this processor has the instructions appendShortUnits uses.
const bool kHasShortUnits = [] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("ssse3");
}();
#endif

// As Qt escapes: the two-character escapes for quote, backslash and the
// usual controls, \u00XX for other controls, a surrogate without its partner
// as \uXXXX, everything else as UTF-8.
void appendString(QByteArray& out, QStringView s) {
  const qsizetype start = out.size();
  // Six bytes a unit at most: eight units or more leave room for the
  // sixteen-byte stores.
  char* const begin = roomFor(out, 2 + s.size() * 6);
  char* p = begin;
  *p++ = '"';
  const char16_t* src = s.utf16();
  const char16_t* const end = src + s.size();
  while (src < end) {
#ifdef KORVANTIS_SHORT_UNITS
    if (kHasShortUnits) appendShortUnits(src, end, p);
#endif
    // The last few units of plain ASCII, four at a time.
    while (end - src >= 4) {
      const char16_t a = src[0], b = src[1], c = src[2], d = src[3];
      const auto plain = [](char16_t u) { return u >= 0x20 && u < 0x80 && u != '"' && u != '\\'; };
      if (!(plain(a) && plain(b) && plain(c) && plain(d))) break;
      p[0] = char(a), p[1] = char(b), p[2] = char(c), p[3] = char(d);
      p += 4, src += 4;
    }
    if (src == end) break;
    const char16_t u = *src++;
    if (u < 0x80) {
      if (u >= 0x20 && u != '"' && u != '\\') {
        *p++ = char(u);
        continue;
      }
      *p++ = '\\';
      switch (u) {
        case '"': *p++ = '"'; break;
        case '\\': *p++ = '\\'; break;
        case '\b': *p++ = 'b'; break;
        case '\f': *p++ = 'f'; break;
        case '\n': *p++ = 'n'; break;
        case '\r': *p++ = 'r'; break;
        case '\t': *p++ = 't'; break;
        default:
          *p++ = 'u', *p++ = '0', *p++ = '0';
          *p++ = hexDigit(u >> 4), *p++ = hexDigit(u & 0xf);
      }
    } else if (u < 0x800) {
      *p++ = char(0xc0 | (u >> 6));
      *p++ = char(0x80 | (u & 0x3f));
    } else if (!QChar::isSurrogate(u)) {
      *p++ = char(0xe0 | (u >> 12));
      *p++ = char(0x80 | ((u >> 6) & 0x3f));
      *p++ = char(0x80 | (u & 0x3f));
    } else if (QChar::isHighSurrogate(u) && src < end && QChar::isLowSurrogate(*src)) {
      const char32_t c = QChar::surrogateToUcs4(u, *src++);
      *p++ = char(0xf0 | (c >> 18));
      *p++ = char(0x80 | ((c >> 12) & 0x3f));
      *p++ = char(0x80 | ((c >> 6) & 0x3f));
      *p++ = char(0x80 | (c & 0x3f));
    } else {
      *p++ = '\\', *p++ = 'u';
      *p++ = hexDigit((u >> 12) & 0xf), *p++ = hexDigit((u >> 8) & 0xf);
      *p++ = hexDigit((u >> 4) & 0xf), *p++ = hexDigit(u & 0xf);
    }
  }
  *p++ = '"';
  out.truncate(start + (p - begin));
}

void appendObject(QByteArray& out, const QJsonObject& object);

void appendArray(QByteArray& out, const QJsonArray& array) {
  out.append('[');
  bool first = true;
  for (const QJsonValue& v : array) {
    if (!first) out.append(',');
    first = false;
    appendCompactJson(out, v);
  }
  out.append(']');
}

void appendObject(QByteArray& out, const QJsonObject& object) {
  out.append('{');
  bool first = true;
  for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
    if (!first) out.append(',');
    first = false;
    appendString(out, it.key());
    out.append(':');
    appendCompactJson(out, it.value());
  }
  out.append('}');
}

// ---- Reading ----------------------------------------------------------------

constexpr quint64 kOnes = 0x0101010101010101ULL;
constexpr quint64 kHighs = 0x8080808080808080ULL;

// Whether any byte of the word is below n (n <= 128).
constexpr quint64 anyBelow(quint64 x, quint64 n) { return (x - kOnes * n) & ~x & kHighs; }
constexpr quint64 anyEqual(quint64 x, quint64 n) { return anyBelow(x ^ (kOnes * n), 1); }

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool isContinuation(uchar c) { return (c & 0xc0) == 0x80; }

}  // namespace

class JsonTextParser {
 public:
  JsonTextParser(JsonTextTree& tree, QByteArrayView text, int maxDepth)
      : nodes_(tree.nodes_), scratch_(tree.scratch_), p_(text.data()),
        end_(text.data() + text.size()), maxDepth_(maxDepth) {}

  bool tooDeep = false;

  bool document() {
    nodes_.clear();
    skipSpace();
    if (!take('{') || !readObject()) return false;
    skipSpace();
    return p_ == end_;
  }

 private:
  using Node = JsonTextTree::Node;

  void skipSpace() {
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }
  bool take(char c) {
    if (p_ < end_ && *p_ == c) {
      ++p_;
      return true;
    }
    return false;
  }
  bool enter() {
    if (++depth_ <= maxDepth_) return true;
    tooDeep = true;
    return false;
  }
  qsizetype open(QJsonValue::Type type) {
    nodes_.emplace_back().type = type;
    return nodes_.size() - 1;
  }

  static bool sameKey(const Node& a, const Node& b) {
    if (!a.escapedKey && !b.escapedKey) return a.rawKey == b.rawKey;
    const auto text = [](const Node& n) { return n.escapedKey ? n.key : QString::fromUtf8(n.rawKey); };
    return text(a) == text(b);
  }

  // After the opening brace.
  bool readObject() {
    if (!enter()) return false;
    const qsizetype self = open(QJsonValue::Object);
    skipSpace();
    if (!take('}')) {
      QVarLengthArray<qsizetype, 16> members;
      do {
        skipSpace();
        if (!take('"')) return false;
        const char* const keyStart = p_;
        qsizetype length = 0;
        bool escaped = false;
        if (!decodeString(&length, &escaped)) return false;
        const QByteArrayView rawKey(keyStart, p_ - 1 - keyStart);
        QString key;
        if (escaped) key = QString(reinterpret_cast<const QChar*>(scratch_.constData()), length);
        skipSpace();
        if (!take(':')) return false;
        const qsizetype member = nodes_.size();
        if (!readValue()) return false;
        Node& m = nodes_[member];
        m.rawKey = rawKey;
        m.escapedKey = escaped;
        m.key = std::move(key);
        for (qsizetype other : members)
          if (sameKey(nodes_[other], m)) return false;  // a key twice: left to Qt
        members.append(member);
        skipSpace();
      } while (take(','));
      if (!take('}')) return false;
    }
    nodes_[self].end = nodes_.size();
    --depth_;
    return true;
  }

  bool readArray() {
    if (!enter()) return false;
    const qsizetype self = open(QJsonValue::Array);
    skipSpace();
    if (!take(']')) {
      do {
        if (!readValue()) return false;
        skipSpace();
      } while (take(','));
      if (!take(']')) return false;
    }
    nodes_[self].end = nodes_.size();
    --depth_;
    return true;
  }

  bool readValue() {
    skipSpace();
    if (p_ >= end_) return false;
    switch (*p_) {
      case '"': {
        ++p_;
        qsizetype length = 0;
        if (!decodeString(&length)) return false;
        const qsizetype self = open(QJsonValue::String);
        nodes_[self].string = QString(reinterpret_cast<const QChar*>(scratch_.constData()), length);
        nodes_[self].end = self + 1;
        return true;
      }
      case '{': ++p_; return readObject();
      case '[': ++p_; return readArray();
      case 't': return literal("true", QJsonValue::Bool, true);
      case 'f': return literal("false", QJsonValue::Bool, false);
      case 'n': return literal("null", QJsonValue::Null, false);
      default: return readNumber();
    }
  }

  bool literal(QByteArrayView word, QJsonValue::Type type, bool meaning) {
    if (end_ - p_ < word.size() || QByteArrayView(p_, word.size()) != word) return false;
    p_ += word.size();
    const qsizetype self = open(type);
    nodes_[self].boolean = meaning;
    nodes_[self].end = self + 1;
    return true;
  }

  // Strict JSON numbers; whole numbers that fit 64 bits are kept as integers,
  // the rest as doubles, as Qt does.
  bool readNumber() {
    const char* const start = p_;
    const auto digits = [&] {
      const char* from = p_;
      while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
      return p_ > from;
    };
    take('-');
    if (take('0')) {
    } else if (p_ < end_ && *p_ >= '1' && *p_ <= '9') {
      digits();
    } else {
      return false;
    }
    bool whole = true;
    if (take('.')) {
      whole = false;
      if (!digits()) return false;
    }
    if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
      ++p_;
      whole = false;
      if (!take('+')) take('-');
      if (!digits()) return false;
    }
    const QByteArray number = QByteArray::fromRawData(start, p_ - start);
    bool ok = false;
    Node n;
    n.type = QJsonValue::Double;
    if (whole) {
      n.integer = number.toLongLong(&ok);
      n.isInteger = ok;
    }
    if (!n.isInteger) {
      n.number = number.toDouble(&ok);
      if (!ok || !std::isfinite(n.number)) return false;
    }
    n.end = nodes_.size() + 1;
    nodes_.append(std::move(n));
    return true;
  }

  // After the opening quote: decodes up to the closing one into scratch_,
  // *length code units; *escaped tells whether the text held escapes.
  bool decodeString(qsizetype* length, bool* escaped = nullptr) {
    // Kept in locals: the vector stores below may alias anything, members too.
    const char* p = p_;
    const char* const end = end_;
    // A string has no more code units than the text has bytes left.
    if (scratch_.size() < end - p) scratch_.resize(end - p);
    char16_t* const dst = scratch_.data();
    qsizetype w = 0;
    for (;;) {
#ifdef __SSE2__
      // Plain ASCII sixteen bytes at a time.
      while (end - p >= 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        // Signed compare: bytes of 0x80 and above count as below 0x20.
        const __m128i bad =
            _mm_or_si128(_mm_cmplt_epi8(bytes, _mm_set1_epi8(0x20)),
                         _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('"')),
                                      _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\\'))));
        // Stored whole; only the plain ones before the first other count.
        const __m128i zero = _mm_setzero_si128();
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + w), _mm_unpacklo_epi8(bytes, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + w + 8), _mm_unpackhi_epi8(bytes, zero));
        if (const int mask = _mm_movemask_epi8(bad)) {
          const int plain = qCountTrailingZeroBits(uint(mask));
          w += plain, p += plain;
          break;
        }
        w += 16, p += 16;
      }
#endif
      // Plain ASCII eight bytes at a time, near the end of the text.
      while (end - p >= 8 && end - p < 16) {
        quint64 x;
        std::memcpy(&x, p, 8);
        if ((x & kHighs) | anyBelow(x, 0x20) | anyEqual(x, '"') | anyEqual(x, '\\')) break;
        for (int i = 0; i < 8; ++i) dst[w + i] = char16_t(uchar(p[i]));
        w += 8, p += 8;
      }
      if (p >= end) return false;
      const auto c = uchar(*p);
      if (c == '"') {
        ++p;
        *length = w;
        p_ = p;
        return true;
      }
      if (c < 0x20) return false;  // left to Qt
      if (c < 0x80) {
        if (c != '\\') {
          dst[w++] = c;
          ++p;
          continue;
        }
        if (escaped) *escaped = true;
        if (end - p < 2) return false;
        const char e = p[1];
        p += 2;
        switch (e) {
          case '"': dst[w++] = '"'; break;
          case '\\': dst[w++] = '\\'; break;
          case '/': dst[w++] = '/'; break;
          case 'b': dst[w++] = '\b'; break;
          case 'f': dst[w++] = '\f'; break;
          case 'n': dst[w++] = '\n'; break;
          case 'r': dst[w++] = '\r'; break;
          case 't': dst[w++] = '\t'; break;
          case 'u': {
            if (end - p < 4) return false;
            int u = 0;
            for (int i = 0; i < 4; ++i) {
              const int h = hexValue(p[i]);
              if (h < 0) return false;
              u = u * 16 + h;
            }
            p += 4;
            dst[w++] = char16_t(u);  // a lone surrogate stays as it is
            break;
          }
          default: return false;  // left to Qt
        }
        continue;
      }
      // A multi-byte sequence, checked as strictly as Qt checks it.
      const auto at = [&](int i) { return p + i < end ? uchar(p[i]) : uchar(0); };
      if (c >= 0xc2 && c <= 0xdf) {
#ifdef __SSE2__
        // A run of two-byte letters (Cyrillic, say) eight at a time: as
        // little-endian words, each is a lead 110xxxxx (not C0 or C1) in the
        // low byte and a continuation 10xxxxxx in the high one.
        while (end - p >= 16) {
          const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
          const __m128i zero = _mm_setzero_si128();
          const __m128i shaped = _mm_cmpeq_epi16(_mm_and_si128(v, _mm_set1_epi16(short(0xc0e0))),
                                                 _mm_set1_epi16(short(0x80c0)));
          const __m128i overlong = _mm_cmpeq_epi16(_mm_and_si128(v, _mm_set1_epi16(0x1e)), zero);
          const int good = _mm_movemask_epi8(_mm_andnot_si128(overlong, shaped));
          const __m128i units =
              _mm_or_si128(_mm_slli_epi16(_mm_and_si128(v, _mm_set1_epi16(0x1f)), 6),
                           _mm_and_si128(_mm_srli_epi16(v, 8), _mm_set1_epi16(0x3f)));
          _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + w), units);
          if (good == 0xffff) {
            w += 8, p += 16;
            continue;
          }
          const int letters = qCountTrailingZeroBits(uint(~good)) / 2;
          w += letters, p += 2 * letters;
          break;
        }
        if (p >= end || uchar(*p) < 0xc2 || uchar(*p) > 0xdf) continue;
#endif
        if (!isContinuation(at(1))) return false;
        dst[w++] = char16_t(((at(0) & 0x1f) << 6) | (at(1) & 0x3f));
        p += 2;
        // The rest of a run of two-byte letters.
        while (end - p >= 2 && uchar(p[0]) >= 0xc2 && uchar(p[0]) <= 0xdf &&
               isContinuation(uchar(p[1]))) {
          dst[w++] = char16_t(((uchar(p[0]) & 0x1f) << 6) | (uchar(p[1]) & 0x3f));
          p += 2;
        }
      } else if (c >= 0xe0 && c <= 0xef) {
        const uchar c1 = at(1);
        const uchar lo = c == 0xe0 ? 0xa0 : 0x80, hi = c == 0xed ? 0x9f : 0xbf;
        if (c1 < lo || c1 > hi || !isContinuation(at(2))) return false;
        dst[w++] = char16_t(((c & 0x0f) << 12) | ((c1 & 0x3f) << 6) | (at(2) & 0x3f));
        p += 3;
      } else if (c >= 0xf0 && c <= 0xf4) {
        const uchar c1 = at(1);
        const uchar lo = c == 0xf0 ? 0x90 : 0x80, hi = c == 0xf4 ? 0x8f : 0xbf;
        if (c1 < lo || c1 > hi || !isContinuation(at(2)) || !isContinuation(at(3))) return false;
        const char32_t u = (char32_t(c & 0x07) << 18) | (char32_t(c1 & 0x3f) << 12) |
                           (char32_t(at(2) & 0x3f) << 6) | char32_t(at(3) & 0x3f);
        dst[w++] = QChar::highSurrogate(u);
        dst[w++] = QChar::lowSurrogate(u);
        p += 4;
      } else {
        return false;
      }
    }
  }

  QList<Node>& nodes_;
  QList<char16_t>& scratch_;
  const char* p_;
  const char* const end_;
  const int maxDepth_;
  int depth_ = 0;
};

void appendCompactJson(QByteArray& out, const QJsonValue& value) {
  switch (value.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined: out.append("null"); break;
    case QJsonValue::Bool: out.append(value.toBool() ? "true" : "false"); break;
    case QJsonValue::Double: {
      const QCborValue number = QCborValue::fromJsonValue(value);
      if (number.isInteger()) {
        out.append(QByteArray::number(number.toInteger()));
      } else {
        const double d = value.toDouble();
        out.append(std::isfinite(d) ? QByteArray::number(d, 'g', QLocale::FloatingPointShortest)
                                    : QByteArray("null"));
      }
      break;
    }
    case QJsonValue::String: appendString(out, value.toString()); break;
    case QJsonValue::Array: appendArray(out, value.toArray()); break;
    case QJsonValue::Object: appendObject(out, value.toObject()); break;
  }
}

QByteArray writeCompactJson(const QJsonObject& object) {
  QByteArray out;
  appendObject(out, object);
  return out;
}

void appendJsonString(QByteArray& out, QStringView text) { appendString(out, text); }

bool JsonTextTree::read(QByteArrayView text, int maxDepth, bool* tooDeep) {
  JsonTextParser parser(*this, text, maxDepth);
  const bool ok = parser.document();
  if (tooDeep) *tooDeep = parser.tooDeep;
  return ok;
}

namespace {

// Whether a key written as `raw` (valid UTF-8, no escapes) reads as `key`.
bool rawKeyIs(QByteArrayView raw, QStringView key) {
  for (qsizetype i = 0; i < raw.size(); ++i) {
    const auto c = uchar(raw[i]);
    if (c >= 0x80) return QString::fromUtf8(raw) == key;
    if (i >= key.size() || key[i].unicode() != c) return false;
  }
  return raw.size() == key.size();
}

}  // namespace

qsizetype JsonTextTree::member(qsizetype object, QStringView key) const {
  for (qsizetype i = object + 1; i < nodes_[object].end; i = nodes_[i].end) {
    const Node& n = nodes_[i];
    if (n.escapedKey ? n.key == key : rawKeyIs(n.rawKey, key)) return i;
  }
  return -1;
}

QString JsonTextTree::keyOf(qsizetype i) const {
  const Node& n = nodes_[i];
  return n.escapedKey ? n.key : QString::fromUtf8(n.rawKey);
}

QJsonValue JsonTextTree::toJsonValue(qsizetype i) const {
  const Node& n = nodes_[i];
  switch (n.type) {
    case QJsonValue::Bool: return QJsonValue(n.boolean);
    case QJsonValue::Double: return n.isInteger ? QJsonValue(n.integer) : QJsonValue(n.number);
    case QJsonValue::String: return QJsonValue(n.string);
    case QJsonValue::Array: {
      QJsonArray array;
      for (qsizetype j = i + 1; j < n.end; j = nodes_[j].end) array.append(toJsonValue(j));
      return array;
    }
    case QJsonValue::Object: {
      QJsonObject object;
      for (qsizetype j = i + 1; j < n.end; j = nodes_[j].end) object.insert(keyOf(j), toJsonValue(j));
      return object;
    }
    default: return QJsonValue(QJsonValue::Null);
  }
}

std::optional<QJsonObject> readCompactJsonObject(QByteArrayView text, int maxDepth, bool* tooDeep) {
  JsonTextTree tree;
  if (!tree.read(text, maxDepth, tooDeep)) return std::nullopt;
  return tree.toJsonValue(0).toObject();
}

}  // namespace korvantis
