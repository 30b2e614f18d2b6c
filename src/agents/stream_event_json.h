#pragma once
// A small, strict JSON reader for the event payloads of provider streams.
// It validates a payload in one pass and records where each value lies,
// without building QJsonObjects, so that tens of thousands of small events,
// or one event with a megabytes-long Base64 image, decode at close to the
// speed the bytes arrive. It is strict (RFC 8259, UTF-8, up to 1024 arrays
// and objects inside one another, numbers within the range of a double):
// everything it accepts, QJsonDocument accepts too, with the same values;
// QJsonDocument also takes a few laxer forms, which callers retry with it.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <array>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace korvantis {

class StreamEventJson {
 public:
  enum class Type : quint8 { Object, Array, String, Number, True, False, Null };

  // Parses the text; false when it is not valid JSON. The text must outlive
  // the reader's use of it.
  bool parse(QByteArrayView text);

  // Keeps the text just parsed as a shape around its string `value`, with a
  // caller's `tag`. A later text that differs from it only inside that
  // string (the next delta of a stream, as a rule) is then parsed by
  // checking just that string: every value keeps its index and the
  // positions after the string move. sameShape() tells whether the last
  // parse went so, and shapeTag() hands the tag back.
  void keepShape(int value, int tag);
  bool sameShape() const { return sameShape_; }
  int shapeValue() const { return shapeValue_; }
  int shapeTag() const { return shapeTag_; }

  static constexpr int kRoot = 0;
  static constexpr int kNone = -1;

  Type type(int value) const { return tokens_[size_t(value)].type; }
  bool is(int value, Type t) const { return value != kNone && type(value) == t; }
  // The value of `key` in an object (the last one when repeated); kNone when
  // `object` is not an object or has no such key.
  int member(int object, std::string_view key) const;
  // The values of several keys (literals) of one object, found in one pass
  // over it: element i is member(object, keys[i]).
  template <size_t... N>
  std::array<int, sizeof...(N)> members(int object, const char (&... keys)[N]) const;
  // The first element of an array; kNone when absent or not an array.
  int firstElement(int array) const;
  // The elements of an array in order (empty when not an array).
  std::vector<int> elements(int array) const;

  // A string value, unescaped (empty for kNone or another type).
  QString string(int value) const;
  // Appends a string value, unescaped, to `out` (nothing for kNone or another
  // type); reuses the room `out` already has.
  void appendString(int value, QString& out) const;
  // A string value as UTF-8 bytes (no copy when it has no escapes).
  QByteArray stringBytes(int value) const;
  bool stringEquals(int value, std::string_view text) const;
  bool stringStartsWith(int value, std::string_view prefix) const;

 private:
  struct Token {
    Type type;
    bool escaped;  // strings: has escapes
    bool ascii;    // strings: has no byte beyond ASCII
    int start;     // for strings: after the opening quote
    int end;       // for strings: at the closing quote
    int next;      // index of the first token after this value's subtree
  };
  Token* grow();
  bool escapedEquals(const Token& t, std::string_view text) const;
  bool parseInShape(QByteArrayView text);

  const char* text_ = nullptr;
  int size_ = 0;
  int count_ = 0;
  std::vector<Token> tokens_;  // kept between texts; the first ones are the last text's
  // The kept shape: its text, and how much of it comes before and after the
  // string that may change.
  std::string shape_;
  int shapeBefore_ = 0;
  int shapeAfter_ = 0;
  int shapeValue_ = kNone;
  int shapeTag_ = 0;
  bool sameShape_ = false;
};

inline bool StreamEventJson::stringEquals(int value, std::string_view text) const {
  if (value == kNone) return false;
  const Token& t = tokens_[size_t(value)];
  if (t.type != Type::String) return false;
  if (t.escaped) return escapedEquals(t, text);
  return size_t(t.end - t.start) == text.size() &&
         std::memcmp(text_ + t.start, text.data(), text.size()) == 0;
}

inline int StreamEventJson::member(int object, std::string_view key) const {
  if (object == kNone || type(object) != Type::Object) return kNone;
  int found = kNone;
  const int next = tokens_[size_t(object)].next;
  for (int k = object + 1; k < next;) {
    const int v = k + 1;
    if (stringEquals(k, key)) found = v;
    k = tokens_[size_t(v)].next;
  }
  return found;
}

template <size_t... N>
std::array<int, sizeof...(N)> StreamEventJson::members(int object, const char (&... keys)[N]) const {
  std::array<int, sizeof...(N)> found;
  found.fill(kNone);
  if (object == kNone || type(object) != Type::Object) return found;
  const int next = tokens_[size_t(object)].next;
  for (int k = object + 1; k < next;) {
    const Token& t = tokens_[size_t(k)];
    const int v = k + 1;
    const char* text = text_ + t.start;
    const int length = t.end - t.start;
    size_t i = 0;
    // Lengths and sizes known here let the compiler compare in place.
    const auto match = [&](const char* key, size_t size) {
      if (t.escaped ? escapedEquals(t, std::string_view(key, size))
                    : size_t(length) == size && std::memcmp(text, key, size) == 0)
        found[i] = v;
      ++i;
    };
    (match(keys, N - 1), ...);
    k = tokens_[size_t(v)].next;
  }
  return found;
}

inline int StreamEventJson::firstElement(int array) const {
  if (array == kNone || type(array) != Type::Array) return kNone;
  return array + 1 < tokens_[size_t(array)].next ? array + 1 : kNone;
}

}  // namespace korvantis
