#include "stream_event_json.h"

#include <QtEndian>
#include <cstring>

namespace korvantis {

namespace {

constexpr int kMaxDepth = 1024;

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

inline void StreamEventJson::skipSpace() {
  while (pos_ < size_) {
    const char c = text_[pos_];
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return;
    ++pos_;
  }
}

bool StreamEventJson::parse(QByteArrayView text) {
  text_ = text.data();
  size_ = int(text.size());
  pos_ = 0;
  tokens_.clear();
  skipSpace();
  if (!value(0)) return false;
  skipSpace();
  return pos_ == size_;
}

bool StreamEventJson::value(int depth) {
  if (pos_ >= size_) return false;
  const char c = text_[pos_];
  if (c == '"') return string();
  if (c == '{' || c == '[') {
    // At most kMaxDepth arrays and objects inside one another, as QJsonDocument.
    if (depth >= kMaxDepth) return false;
    const bool object = c == '{';
    const size_t index = tokens_.size();
    tokens_.push_back({object ? Type::Object : Type::Array, false, pos_, 0, 0});
    ++pos_;
    skipSpace();
    const char close = object ? '}' : ']';
    if (pos_ < size_ && text_[pos_] == close) {
      ++pos_;
    } else {
      for (;;) {
        if (object) {
          if (pos_ >= size_ || text_[pos_] != '"' || !string()) return false;
          skipSpace();
          if (pos_ >= size_ || text_[pos_] != ':') return false;
          ++pos_;
          skipSpace();
        }
        if (!value(depth + 1)) return false;
        skipSpace();
        if (pos_ >= size_) return false;
        if (text_[pos_] == ',') {
          ++pos_;
          skipSpace();
          continue;
        }
        if (text_[pos_] != close) return false;
        ++pos_;
        break;
      }
    }
    tokens_[index].end = pos_;
    tokens_[index].next = int(tokens_.size());
    return true;
  }
  if (c == 't') return literal("true", Type::True);
  if (c == 'f') return literal("false", Type::False);
  if (c == 'n') return literal("null", Type::Null);
  return number();
}

bool StreamEventJson::literal(std::string_view word, Type type) {
  if (size_ - pos_ < int(word.size()) || std::memcmp(text_ + pos_, word.data(), word.size()) != 0)
    return false;
  tokens_.push_back({type, false, pos_, pos_ + int(word.size()), int(tokens_.size()) + 1});
  pos_ += int(word.size());
  return true;
}

bool StreamEventJson::number() {
  const int start = pos_;
  const auto digit = [this] { return pos_ < size_ && text_[pos_] >= '0' && text_[pos_] <= '9'; };
  if (pos_ < size_ && text_[pos_] == '-') ++pos_;
  if (!digit()) return false;
  if (text_[pos_] == '0') {
    ++pos_;
  } else {
    while (digit()) ++pos_;
  }
  if (pos_ < size_ && text_[pos_] == '.') {
    ++pos_;
    if (!digit()) return false;
    while (digit()) ++pos_;
  }
  bool exponent = false;
  if (pos_ < size_ && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
    exponent = true;
    ++pos_;
    if (pos_ < size_ && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
    if (!digit()) return false;
    while (digit()) ++pos_;
  }
  // A number beyond the range of a double (too large, or too small to be
  // told from zero) is refused, as QJsonDocument refuses it. Only an exponent
  // or hundreds of digits can get there.
  if (exponent || pos_ - start > 300) {
    bool ok = false;
    (void)QByteArrayView(text_ + start, pos_ - start).toDouble(&ok);
    if (!ok) return false;
  }
  tokens_.push_back({Type::Number, false, start, pos_, int(tokens_.size()) + 1});
  return true;
}

bool StreamEventJson::string() {
  ++pos_;  // opening quote
  const int start = pos_;
  bool escaped = false;
  const auto* p = reinterpret_cast<const unsigned char*>(text_);
  const auto* end = p + size_;
  for (;;) {
    while (size_ - pos_ >= 8) {
      quint64 chunk;
      std::memcpy(&chunk, text_ + pos_, 8);
      const quint64 special = specialBytes(qFromLittleEndian(chunk));
      if (special) {
        pos_ += __builtin_ctzll(special) / 8;
        break;
      }
      pos_ += 8;
    }
    if (pos_ >= size_) return false;
    const unsigned char c = p[pos_];
    if (c == '"') break;
    if (c < 0x20) return false;
    if (c == '\\') {
      escaped = true;
      if (pos_ + 1 >= size_) return false;
      const char e = text_[pos_ + 1];
      if (e == 'u') {
        if (size_ - pos_ < 6) return false;
        for (int i = 2; i < 6; ++i)
          if (!isHex(text_[pos_ + i])) return false;
        pos_ += 6;
      } else if (e == '"' || e == '\\' || e == '/' || e == 'b' || e == 'f' || e == 'n' ||
                 e == 'r' || e == 't') {
        pos_ += 2;
      } else {
        return false;
      }
      continue;
    }
    if (c >= 0x80) {
      const int n = utf8Length(p + pos_, end);
      if (n == 0) return false;
      pos_ += n;
      continue;
    }
    ++pos_;
  }
  tokens_.push_back({Type::String, escaped, start, pos_, int(tokens_.size()) + 1});
  ++pos_;  // closing quote
  return true;
}

int StreamEventJson::member(int object, std::string_view key) const {
  if (object == kNone || type(object) != Type::Object) return kNone;
  int found = kNone;
  const Token& o = tokens_[size_t(object)];
  for (int k = object + 1; k < o.next;) {
    const int v = k + 1;
    if (stringEquals(k, key)) found = v;
    k = tokens_[size_t(v)].next;
  }
  return found;
}

int StreamEventJson::firstElement(int array) const {
  if (array == kNone || type(array) != Type::Array) return kNone;
  return array + 1 < tokens_[size_t(array)].next ? array + 1 : kNone;
}

std::vector<int> StreamEventJson::elements(int array) const {
  std::vector<int> out;
  if (array == kNone || type(array) != Type::Array) return out;
  for (int e = array + 1; e < tokens_[size_t(array)].next; e = tokens_[size_t(e)].next) out.push_back(e);
  return out;
}

QString StreamEventJson::string(int value) const {
  if (!is(value, Type::String)) return QString();
  const Token& t = tokens_[size_t(value)];
  if (!t.escaped) return QString::fromUtf8(text_ + t.start, t.end - t.start);
  QString out;
  out.reserve(t.end - t.start);
  int run = t.start;
  int i = t.start;
  while (i < t.end) {
    if (text_[i] != '\\') {
      ++i;
      continue;
    }
    out += QString::fromUtf8(text_ + run, i - run);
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
  out += QString::fromUtf8(text_ + run, t.end - run);
  return out;
}

QByteArray StreamEventJson::stringBytes(int value) const {
  if (!is(value, Type::String)) return QByteArray();
  const Token& t = tokens_[size_t(value)];
  if (!t.escaped) return QByteArray::fromRawData(text_ + t.start, t.end - t.start);
  return string(value).toUtf8();
}

bool StreamEventJson::stringEquals(int value, std::string_view text) const {
  if (value == kNone || type(value) != Type::String) return false;
  const Token& t = tokens_[size_t(value)];
  if (t.escaped) return string(value) == QString::fromUtf8(text.data(), qsizetype(text.size()));
  return size_t(t.end - t.start) == text.size() &&
         std::memcmp(text_ + t.start, text.data(), text.size()) == 0;
}

bool StreamEventJson::stringStartsWith(int value, std::string_view prefix) const {
  if (value == kNone || type(value) != Type::String) return false;
  const Token& t = tokens_[size_t(value)];
  if (t.escaped) return string(value).startsWith(QString::fromUtf8(prefix.data(), qsizetype(prefix.size())));
  return size_t(t.end - t.start) >= prefix.size() &&
         std::memcmp(text_ + t.start, prefix.data(), prefix.size()) == 0;
}

}  // namespace korvantis
