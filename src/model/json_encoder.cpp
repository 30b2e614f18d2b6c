/*
 * Writes JSON objects and arrays as bytes, indented or compact, and turns dates into values that
 * callers place in them before encoding.
 */
#include "json_encoder.h"

#include "base/dates.h"

#include <QJsonDocument>

namespace korvantis {

QByteArray JSONEncoder::encode(const QJsonObject& object) const {
  return QJsonDocument(object).toJson(prettyPrinted ? QJsonDocument::Indented
                                                    : QJsonDocument::Compact);
}

QByteArray JSONEncoder::encode(const QJsonArray& array) const {
  return QJsonDocument(array).toJson(prettyPrinted ? QJsonDocument::Indented
                                                   : QJsonDocument::Compact);
}

// The flag decides the JSON type, string or number, so the reader must expect the same form.
QJsonValue JSONEncoder::encodeDate(const QDateTime& date) const {
  if (iso8601Dates) return isoDateText(date);
  return referenceSeconds(date);
}

}  // namespace korvantis
