#pragma once
// Reading records from JSON with the rules of the stored files: a required key
// that is missing or of the wrong type fails the whole record; an optional key
// may be missing or null; dates are strict ISO 8601; UUIDs accept either case.
#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QUuid>
#include <optional>

namespace korvantis {

class JsonReader {
 public:
  explicit JsonReader(const QJsonObject& object) : object_(object) {}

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
  std::optional<QStringList> optStringList(const QString& key);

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
  QJsonValue required(const QString& key, QJsonValue::Type type);
  std::optional<QJsonValue> optional(const QString& key, QJsonValue::Type type);
  const QJsonObject& object_;
  QString error_;
};

// Parses bytes into a JSON object; absent when they are not one.
std::optional<QJsonObject> parseJsonObject(const QByteArray& bytes, QString* error = nullptr);
std::optional<QJsonArray> parseJsonArray(const QByteArray& bytes, QString* error = nullptr);

}  // namespace korvantis
