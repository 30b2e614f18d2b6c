#include "json.h"

#include "dates.h"
#include "ids.h"

#include <QJsonDocument>
#include <cmath>

namespace korvantis {

void JsonReader::fail(const QString& why) {
  if (error_.isEmpty()) error_ = why;
}

bool JsonReader::has(const QString& key) const {
  const QJsonValue v = object_.value(key);
  return !v.isUndefined() && !v.isNull();
}

QJsonValue JsonReader::required(const QString& key, QJsonValue::Type type) {
  const QJsonValue v = object_.value(key);
  if (v.isUndefined() || v.isNull()) {
    fail(QStringLiteral("missing key %1").arg(key));
    return {};
  }
  if (v.type() != type) {
    fail(QStringLiteral("wrong type for %1").arg(key));
    return {};
  }
  return v;
}

std::optional<QJsonValue> JsonReader::optional(const QString& key, QJsonValue::Type type) {
  const QJsonValue v = object_.value(key);
  if (v.isUndefined() || v.isNull()) return std::nullopt;
  if (v.type() != type) {
    fail(QStringLiteral("wrong type for %1").arg(key));
    return std::nullopt;
  }
  return v;
}

QString JsonReader::string(const QString& key) { return required(key, QJsonValue::String).toString(); }
std::optional<QString> JsonReader::optString(const QString& key) {
  auto v = optional(key, QJsonValue::String);
  return v ? std::optional<QString>(v->toString()) : std::nullopt;
}
double JsonReader::number(const QString& key) { return required(key, QJsonValue::Double).toDouble(); }
std::optional<double> JsonReader::optNumber(const QString& key) {
  auto v = optional(key, QJsonValue::Double);
  return v ? std::optional<double>(v->toDouble()) : std::nullopt;
}
namespace {
// Whole numbers that fit a 64-bit integer (2^63 itself does not).
bool isInteger(double d) { return std::floor(d) == d && d >= -0x1p63 && d < 0x1p63; }
}  // namespace

qint64 JsonReader::integer(const QString& key) {
  const double d = number(key);
  if (!ok()) return 0;
  if (!isInteger(d)) {
    fail(QStringLiteral("not an integer: %1").arg(key));
    return 0;
  }
  return qint64(d);
}
std::optional<qint64> JsonReader::optInteger(const QString& key) {
  auto d = optNumber(key);
  if (!d) return std::nullopt;
  if (!isInteger(*d)) {
    fail(QStringLiteral("not an integer: %1").arg(key));
    return std::nullopt;
  }
  return qint64(*d);
}
bool JsonReader::boolean(const QString& key) { return required(key, QJsonValue::Bool).toBool(); }
std::optional<bool> JsonReader::optBoolean(const QString& key) {
  auto v = optional(key, QJsonValue::Bool);
  return v ? std::optional<bool>(v->toBool()) : std::nullopt;
}
QUuid JsonReader::uuid(const QString& key) {
  const QString text = string(key);
  if (!ok()) return {};
  auto id = parseUuid(text);
  if (!id) fail(QStringLiteral("not a UUID: %1").arg(key));
  return id.value_or(QUuid());
}
std::optional<QUuid> JsonReader::optUuid(const QString& key) {
  auto text = optString(key);
  if (!text) return std::nullopt;
  auto id = parseUuid(*text);
  if (!id) fail(QStringLiteral("not a UUID: %1").arg(key));
  return id;
}
QDateTime JsonReader::isoDate(const QString& key) {
  const QString text = string(key);
  if (!ok()) return {};
  auto date = parseIsoDate(text);
  if (!date) fail(QStringLiteral("not an ISO 8601 date: %1").arg(key));
  return date.value_or(QDateTime());
}
std::optional<QDateTime> JsonReader::optIsoDate(const QString& key) {
  auto text = optString(key);
  if (!text) return std::nullopt;
  auto date = parseIsoDate(*text);
  if (!date) fail(QStringLiteral("not an ISO 8601 date: %1").arg(key));
  return date;
}
QJsonArray JsonReader::array(const QString& key) { return required(key, QJsonValue::Array).toArray(); }
std::optional<QJsonArray> JsonReader::optArray(const QString& key) {
  auto v = optional(key, QJsonValue::Array);
  return v ? std::optional<QJsonArray>(v->toArray()) : std::nullopt;
}
QJsonObject JsonReader::object(const QString& key) {
  return required(key, QJsonValue::Object).toObject();
}
std::optional<QJsonObject> JsonReader::optObject(const QString& key) {
  auto v = optional(key, QJsonValue::Object);
  return v ? std::optional<QJsonObject>(v->toObject()) : std::nullopt;
}
std::optional<QStringList> JsonReader::optStringList(const QString& key) {
  auto a = optArray(key);
  if (!a) return std::nullopt;
  QStringList list;
  for (const QJsonValue& v : *a) {
    if (!v.isString()) {
      fail(QStringLiteral("wrong type in %1").arg(key));
      return std::nullopt;
    }
    list << v.toString();
  }
  return list;
}

std::optional<QJsonObject> parseJsonObject(const QByteArray& bytes, QString* error) {
  QJsonParseError parseError;
  const QJsonDocument doc = QJsonDocument::fromJson(bytes, &parseError);
  if (parseError.error != QJsonParseError::NoError || !doc.isObject()) {
    if (error) *error = parseError.error != QJsonParseError::NoError ? parseError.errorString()
                                                                     : QStringLiteral("not an object");
    return std::nullopt;
  }
  return doc.object();
}

std::optional<QJsonArray> parseJsonArray(const QByteArray& bytes, QString* error) {
  QJsonParseError parseError;
  const QJsonDocument doc = QJsonDocument::fromJson(bytes, &parseError);
  if (parseError.error != QJsonParseError::NoError || !doc.isArray()) {
    if (error) *error = parseError.error != QJsonParseError::NoError ? parseError.errorString()
                                                                     : QStringLiteral("not an array");
    return std::nullopt;
  }
  return doc.array();
}

}  // namespace korvantis
