#pragma once
// A JSON writer with its output settings. Callers that get one from the
// service container may change their copy without touching anyone else's.
#include <QByteArray>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>

namespace korvantis {

struct JSONEncoder {
  // Indented output; otherwise one compact line.
  bool prettyPrinted = false;
  // Object keys in ascending order. Qt's JSON objects always keep their
  // keys sorted, so this records the setting rather than changing output.
  bool sortedKeys = false;
  // Dates as ISO 8601 text (UTC, whole seconds); otherwise as seconds since
  // 2001-01-01 UTC.
  bool iso8601Dates = false;

  QByteArray encode(const QJsonObject& object) const;
  QByteArray encode(const QJsonArray& array) const;
  QJsonValue encodeDate(const QDateTime& date) const;
};

}  // namespace korvantis
