#pragma once
// Records and lists of records inside a JSON object: a nested record, and
// every element of a list, must decode, else the record holding it fails.
#include "base/json.h"

#include <QByteArrayView>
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
  for (const T& record : records) array.append(JsonWriter::recordJson(record));
  return array;
}

// A record read by its reader: with `read(JsonReader&, QString*)` when the
// record has it, else from the reader's object.
template <typename T>
std::optional<T> readRecordFrom(JsonReader& reader, QString* error) {
  if constexpr (requires { T::read(reader, error); })
    return T::read(reader, error);
  else if constexpr (requires { T::fromJson(QJsonObject(), error); })
    return T::fromJson(reader.toJsonObject(), error);
  else
    return T::fromJson(reader.toJsonObject());
}

template <typename T>
std::optional<QList<T>> recordListFromJson(const QJsonArray& array, QString* error = nullptr) {
  QList<T> records;
  records.reserve(array.size());
  for (qsizetype i = 0; i < array.size(); ++i) {
    const QJsonValue value = array.at(i);
    QString why;
    std::optional<T> record = value.isObject() ? T::fromJson(value.toObject(), &why) : std::nullopt;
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

// The elements of a JSON array text, each whole, as far as the text is a
// well-formed array: a text cut short or spoilt part-way gives the elements
// before the damage. Absent when the text does not begin as an array.
// `whole` says whether the text was the array to its end.
std::optional<QList<QJsonValue>> leadingArrayElements(QByteArrayView text, bool* whole);

// The records of a stored list that decode, in file order: an element that
// is not an object, or does not decode, is left out and counted in
// *leftOut, as is the rest of a text that was cut short or spoilt (the
// elements before the damage are kept). Absent when the text holds no list,
// or nothing of it decodes. `decode` reads one record from its object.
template <typename T, typename Decode>
std::optional<QList<T>> decodableRecords(const QByteArray& bytes, int* leftOut, Decode decode) {
  int dropped = 0;
  QList<QJsonValue> elements;
  if (const std::optional<QJsonArray> array = parseJsonArray(bytes)) {
    elements.reserve(array->size());
    for (const QJsonValue& value : *array) elements.append(value);
  } else {
    bool whole = false;
    std::optional<QList<QJsonValue>> leading = leadingArrayElements(bytes, &whole);
    if (!leading) return std::nullopt;
    elements = std::move(*leading);
    if (!whole) ++dropped;
  }
  QList<T> records;
  records.reserve(elements.size());
  for (const QJsonValue& value : elements) {
    std::optional<T> record = value.isObject() ? decode(value.toObject()) : std::nullopt;
    if (record)
      records.append(std::move(*record));
    else
      ++dropped;
  }
  // A text of which nothing could be read holds no list.
  if (dropped > 0 && records.isEmpty()) return std::nullopt;
  if (leftOut) *leftOut = dropped;
  return records;
}

// The same for records with `fromJson(object, error)`.
template <typename T>
std::optional<QList<T>> decodableRecords(const QByteArray& bytes, int* leftOut) {
  return decodableRecords<T>(bytes, leftOut, [](const QJsonObject& object) { return T::fromJson(object, nullptr); });
}

// Reads the list under `key`; a missing key gives `missing` (absent = required).
template <typename T>
QList<T> readRecordList(JsonReader& reader, const QString& key,
                        std::optional<QList<T>> missing = std::nullopt) {
  if (!reader.has(key)) {
    if (!missing) reader.fail(QStringLiteral("missing key %1").arg(key));
    return missing.value_or(QList<T>());
  }
  JsonReader::Elements elements = reader.elements(key);
  if (!reader.ok()) return {};
  QList<T> records;
  records.reserve(elements.size());
  for (qsizetype i = 0; i < elements.size(); ++i) {
    QString why;
    std::optional<T> record;
    if (std::optional<JsonReader> element = elements.next())
      record = readRecordFrom<T>(*element, &why);
    if (!record) {
      reader.fail(key + QStringLiteral(": ") +
                  QStringLiteral("element %1: %2")
                      .arg(i)
                      .arg(why.isEmpty() ? QStringLiteral("not an object") : why));
      return {};
    }
    records.append(std::move(*record));
  }
  return records;
}

// Reads the required nested record under `key`.
template <typename T>
T readRecord(JsonReader& reader, const QString& key) {
  std::optional<JsonReader> inner = reader.objectReader(key);
  if (!inner) return T();
  QString why;
  std::optional<T> record = readRecordFrom<T>(*inner, &why);
  if (!record) {
    reader.fail(why.isEmpty() ? QStringLiteral("malformed %1").arg(key)
                              : key + QStringLiteral(": ") + why);
    return T();
  }
  return std::move(*record);
}

}  // namespace korvantis
