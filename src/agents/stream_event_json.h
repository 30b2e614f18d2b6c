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
#include <string_view>
#include <vector>

namespace korvantis {

class StreamEventJson {
 public:
  enum class Type : quint8 { Object, Array, String, Number, True, False, Null };

  // Parses the text; false when it is not valid JSON. The text must outlive
  // the reader's use of it.
  bool parse(QByteArrayView text);

  static constexpr int kRoot = 0;
  static constexpr int kNone = -1;

  Type type(int value) const { return tokens_[size_t(value)].type; }
  bool is(int value, Type t) const { return value != kNone && type(value) == t; }
  // The value of `key` in an object (the last one when repeated); kNone when
  // `object` is not an object or has no such key.
  int member(int object, std::string_view key) const;
  // The first element of an array; kNone when absent or not an array.
  int firstElement(int array) const;
  // The elements of an array in order (empty when not an array).
  std::vector<int> elements(int array) const;

  // A string value, unescaped (empty for kNone or another type).
  QString string(int value) const;
  // A string value as UTF-8 bytes (no copy when it has no escapes).
  QByteArray stringBytes(int value) const;
  bool stringEquals(int value, std::string_view text) const;
  bool stringStartsWith(int value, std::string_view prefix) const;

 private:
  struct Token {
    Type type;
    bool escaped;
    int start;  // for strings: after the opening quote
    int end;    // for strings: at the closing quote
    int next;   // index of the first token after this value's subtree
  };
  bool value(int depth);
  bool string();
  bool number();
  bool literal(std::string_view word, Type type);
  void skipSpace();

  const char* text_ = nullptr;
  int size_ = 0;
  int pos_ = 0;
  std::vector<Token> tokens_;
};

}  // namespace korvantis
