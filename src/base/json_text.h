#pragma once
// Compact JSON text of Qt's JSON values, written and read without the
// whole-document classes: the writer gives byte for byte what
// QJsonDocument::toJson(Compact) gives, and the reader gives the values that
// QJsonDocument::fromJson gives for the text it takes. Both convert between
// UTF-16 and UTF-8 in the same pass as they escape or unescape, which is
// where the whole-document classes spend most of their time.
#include <QByteArray>
#include <QByteArrayView>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <optional>

namespace korvantis {

// Appends the compact text of `value` to `out`.
void appendCompactJson(QByteArray& out, const QJsonValue& value);
// Appends `text` as a JSON string, quotes included, escaped as Qt escapes.
void appendJsonString(QByteArray& out, QStringView text);
QByteArray writeCompactJson(const QJsonObject& object);

// The object written in `text` (blanks around it allowed). Absent when the
// text is not strict JSON of one object or uses what this reader leaves to
// QJsonDocument (escapes outside the standard ones, control characters in
// strings, numbers out of range): the caller then parses the text the
// ordinary way, which decides and reports the fault. Text nested deeper than
// `maxDepth` sets *tooDeep and is absent too.
std::optional<QJsonObject> readCompactJsonObject(QByteArrayView text, int maxDepth,
                                                 bool* tooDeep = nullptr);

// What readCompactJsonObject reads, kept as a flat list of values rather than
// Qt's JSON classes: each string is decoded once, into the QString that the
// record reading it then shares. The values come in text order; a container's
// contents follow it, up to its `end`.
class JsonTextTree {
 public:
  struct Node {
    QJsonValue::Type type = QJsonValue::Null;
    bool boolean = false;
    bool isInteger = false;  // a whole number that fits 64 bits, kept exactly
    qint64 integer = 0;
    double number = 0;
    QString string;
    // For a member of an object: its key as written, without quotes, when it
    // holds no escapes; otherwise `key` holds it decoded.
    QByteArrayView rawKey;
    QString key;
    bool escapedKey = false;
    qsizetype end = 0;  // the index past this value and all inside it

    double toDouble() const { return isInteger ? double(integer) : number; }
  };

  // Reads `text` under the rules of readCompactJsonObject; false where that
  // gives absent. The object is node 0.
  bool read(QByteArrayView text, int maxDepth, bool* tooDeep = nullptr);

  // Drops the values read (the room stays for the next text).
  void clear() { nodes_.clear(); }

  const Node& at(qsizetype i) const { return nodes_[i]; }
  // The member of the object at `object` named `key`, or -1.
  qsizetype member(qsizetype object, QStringView key) const;
  // The value at i as Qt's JSON value.
  QJsonValue toJsonValue(qsizetype i) const;
  QString keyOf(qsizetype i) const;

 private:
  friend class JsonTextParser;
  QList<Node> nodes_;
  QList<char16_t> scratch_;  // where strings are decoded first
};

}  // namespace korvantis
