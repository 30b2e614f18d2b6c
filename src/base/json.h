#pragma once
// Reading records from JSON with the rules of the stored files: a required key
// that is missing or of the wrong type fails the whole record; an optional key
// may be missing or null; dates are strict ISO 8601; UUIDs accept either case.
//
// A record describes its fields once, for a JsonReader and a JsonWriter; both
// work on Qt's JSON objects or straight on compact JSON text, so that the long
// lists of the session file never pass through Qt's JSON classes.
#include <QByteArray>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QUuid>
#include <QVarLengthArray>
#include <optional>

namespace korvantis {

class JsonTextTree;

class JsonReader {
 public:
  explicit JsonReader(const QJsonObject& object) : object_(object) {}
  // The object at `node` of a tree read from text; the tree outlives the reader.
  JsonReader(const JsonTextTree& tree, qsizetype node) : tree_(&tree), node_(node) {}

  bool ok() const { return error_.isEmpty(); }
  const QString& error() const { return error_; }
  void fail(const QString& why);
  bool has(const QString& key) const;  // present and not null

  QString string(const QString& key);
  std::optional<QString> optString(const QString& key);
  double number(const QString& key);
  std::optional<double> optNumber(const QString& key);
  qint64 integer(const QString& key);
  std::optional<qint64> optInteger(const QString& key);
  bool boolean(const QString& key);
  std::optional<bool> optBoolean(const QString& key);
  QUuid uuid(const QString& key);
  std::optional<QUuid> optUuid(const QString& key);
  QDateTime isoDate(const QString& key);
  std::optional<QDateTime> optIsoDate(const QString& key);
  QJsonArray array(const QString& key);
  std::optional<QJsonArray> optArray(const QString& key);
  QJsonObject object(const QString& key);
  std::optional<QJsonObject> optObject(const QString& key);
  QStringList stringList(const QString& key);
  std::optional<QStringList> optStringList(const QString& key);

  // The whole object this reader reads.
  QJsonObject toJsonObject() const;

  // The required object under `key`, read by a reader of its own; absent
  // (and this reader failed) when it is missing or not an object.
  std::optional<JsonReader> objectReader(const QString& key);

  // The elements of an array, one after the other: each one that is an
  // object comes as a reader of its own, any other as absent.
  class Elements {
   public:
    qsizetype size() const { return size_; }
    std::optional<JsonReader> next();

   private:
    friend class JsonReader;
    QJsonArray array_;
    const JsonTextTree* tree_ = nullptr;
    qsizetype node_ = 0;  // in the tree: the next element
    qsizetype index_ = 0;
    qsizetype size_ = 0;
  };
  // The required array under `key` (missing or not an array fails as array() does).
  Elements elements(const QString& key);

  // A stored enumeration value: `parse` maps the text to the value or absent.
  template <typename E, typename Parse>
  E enumeration(const QString& key, Parse parse) {
    const QString text = string(key);
    if (!ok()) return E{};
    const std::optional<E> value = parse(text);
    if (!value) {
      fail(QStringLiteral("unknown value \"%1\" for %2").arg(text, key));
      return E{};
    }
    return *value;
  }
  template <typename E, typename Parse>
  std::optional<E> optEnumeration(const QString& key, Parse parse) {
    const std::optional<QString> text = optString(key);
    if (!text) return std::nullopt;
    const std::optional<E> value = parse(*text);
    if (!value) fail(QStringLiteral("unknown value \"%1\" for %2").arg(*text, key));
    return value;
  }

 private:
  // A member found in either kind of object.
  struct Found {
    QJsonValue::Type type = QJsonValue::Undefined;
    QJsonValue json;     // from a QJsonObject
    qsizetype node = -1;  // from a tree
  };
  Found find(const QString& key) const;
  Found required(const QString& key, QJsonValue::Type type);
  std::optional<Found> optional(const QString& key, QJsonValue::Type type);
  QString stringOf(const Found& f) const;
  double numberOf(const Found& f) const;
  bool booleanOf(const Found& f) const;
  QJsonValue jsonOf(const Found& f) const;
  std::optional<QStringList> stringListOf(const QString& key, const Found& f);

  QJsonObject object_;
  const JsonTextTree* tree_ = nullptr;
  qsizetype node_ = 0;
  QString error_;
};

// Writes a record's fields into a QJsonObject, or straight as compact JSON
// text: the same bytes as the compact text of that QJsonObject. Members may
// come in any order; the text gets them in the object's order (by key).
class JsonWriter {
 public:
  JsonWriter() = default;
  // Appends the object's text to *text; finish() closes it.
  explicit JsonWriter(QByteArray* text);

  void string(QLatin1StringView key, const QString& value);
  void boolean(QLatin1StringView key, bool value);
  void number(QLatin1StringView key, double value);
  void uuid(QLatin1StringView key, const QUuid& id);
  void isoDate(QLatin1StringView key, const QDateTime& when);
  void stringList(QLatin1StringView key, const QStringList& list);
  void value(QLatin1StringView key, const QJsonValue& value);

  // A record with `void write(JsonWriter&) const`, or else with toJson().
  template <typename T>
  void record(QLatin1StringView key, const T& record) {
    if (text_) {
      member(key);
      appendRecord(text_, record);
    } else {
      object_.insert(key, recordJson(record));
    }
  }

  template <typename T>
  void recordList(QLatin1StringView key, const QList<T>& records) {
    if (!text_) {
      QJsonArray array;
      for (const T& r : records) array.append(recordJson(r));
      object_.insert(key, array);
      return;
    }
    member(key);
    text_->append('[');
    for (qsizetype i = 0; i < records.size(); ++i) {
      if (i) text_->append(',');
      appendRecord(text_, records[i]);
    }
    text_->append(']');
  }

  // The object written (for a writer without text).
  const QJsonObject& object() const { return object_; }
  // Closes the object's text, its members put in order.
  void finish();

  // Appends the compact text of a record to *text.
  template <typename T>
  static void appendRecord(QByteArray* text, const T& record) {
    if constexpr (requires(JsonWriter& w) { record.write(w); }) {
      JsonWriter inner(text);
      record.write(inner);
      inner.finish();
    } else {
      appendJsonValueText(text, record.toJson());
    }
  }

  // A record's QJsonObject.
  template <typename T>
  static QJsonObject recordJson(const T& record) {
    if constexpr (requires(JsonWriter& w) { record.write(w); }) {
      JsonWriter inner;
      record.write(inner);
      return inner.object_;
    } else {
      return record.toJson();
    }
  }

 private:
  void member(QLatin1StringView key);
  static void appendJsonValueText(QByteArray* text, const QJsonValue& value);

  QJsonObject object_;
  QByteArray* text_ = nullptr;
  qsizetype start_ = 0;  // where the object's text starts, at its brace
  // The members written so far: key and where its text starts.
  QVarLengthArray<std::pair<QLatin1StringView, qsizetype>, 16> members_;
};

// Parses bytes into a JSON object; absent when they are not one.
std::optional<QJsonObject> parseJsonObject(const QByteArray& bytes, QString* error = nullptr);
std::optional<QJsonArray> parseJsonArray(const QByteArray& bytes, QString* error = nullptr);

}  // namespace korvantis
