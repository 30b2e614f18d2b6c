#pragma once
// Records and lists of records inside a JSON object: a nested record, and
// every element of a list, must decode, else the record holding it fails.
#include "base/json.h"

#include <QJsonArray>
#include <QList>
#include <optional>

namespace korvantis {

// The record that was read, or absent with the reader's reason in *error.
template <typename T>
std::optional<T> readerResult(const JsonReader& reader, T&& record, QString* error) {
  if (reader.ok()) return std::optional<T>(std::forward<T>(record));
  if (error) *error = reader.error();
  return std::nullopt;
}

// The case whose stored value is `text`, among `cases`.
template <typename E>
std::optional<E> enumerationFromRawValue(const QString& text, const QList<E>& cases,
                                         QString (*rawValue)(E)) {
  for (E value : cases)
    if (rawValue(value) == text) return value;
  return std::nullopt;
}

template <typename T>
QJsonArray recordListToJson(const QList<T>& records) {
  QJsonArray array;
  for (const T& record : records) array.append(record.toJson());
  return array;
}

template <typename T>
std::optional<QList<T>> recordListFromJson(const QJsonArray& array, QString* error = nullptr) {
  QList<T> records;
  records.reserve(array.size());
  for (qsizetype i = 0; i < array.size(); ++i) {
    const QJsonValue value = array.at(i);
    QString why;
    std::optional<T> record =
        value.isObject() ? T::fromJson(value.toObject(), &why) : std::nullopt;
    if (!record) {
      if (error)
        *error = QStringLiteral("element %1: %2")
                     .arg(i)
                     .arg(why.isEmpty() ? QStringLiteral("not an object") : why);
      return std::nullopt;
    }
    records.append(std::move(*record));
  }
  return records;
}

// Reads the list under `key`; a missing key gives `missing` (absent = required).
template <typename T>
QList<T> readRecordList(JsonReader& reader, const QString& key,
                        std::optional<QList<T>> missing = std::nullopt) {
  if (!reader.has(key)) {
    if (!missing) reader.fail(QStringLiteral("missing key %1").arg(key));
    return missing.value_or(QList<T>());
  }
  const QJsonArray array = reader.array(key);
  if (!reader.ok()) return {};
  QString why;
  std::optional<QList<T>> records = recordListFromJson<T>(array, &why);
  if (!records) {
    reader.fail(key + QStringLiteral(": ") + why);
    return {};
  }
  return *records;
}

// Reads the required nested record under `key`.
template <typename T>
T readRecord(JsonReader& reader, const QString& key) {
  const QJsonObject object = reader.object(key);
  if (!reader.ok()) return T();
  QString why;
  std::optional<T> record;
  if constexpr (requires { T::fromJson(object, &why); })
    record = T::fromJson(object, &why);
  else
    record = T::fromJson(object);
  if (!record) {
    reader.fail(why.isEmpty() ? QStringLiteral("malformed %1").arg(key) : key + QStringLiteral(": ") + why);
    return T();
  }
  return std::move(*record);
}

}  // namespace korvantis
