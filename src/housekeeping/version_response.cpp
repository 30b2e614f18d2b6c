/*
 * Reads the update host's JSON answer and supplies two checks for its fields: ordering two version
 * strings and validating a digest. Parsing looks only at JSON types, so a version such as "abc" or
 * a malformed sha256 still gives a record. The two checks work on plain strings and keep no state,
 * so they can be called in any order.
 */
#include "version_response.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QStringList>

namespace korvantis {

namespace {

// false when the key holds something other than a string or null.
bool readOptionalString(const QJsonObject& object, const QString& key, std::optional<QString>* out) {
  const QJsonValue value = object.value(key);
  if (value.isUndefined() || value.isNull()) {
    out->reset();
    return true;
  }
  if (!value.isString()) return false;
  *out = value.toString();
  return true;
}

// Example: "1.2-beta.3" gives {1, 3}, because "2-beta" fails the digit test; text without a
// readable piece gives an empty list.
QList<qint64> versionNumbers(const QString& text) {
  QList<qint64> numbers;
  for (const QString& piece : text.split(QLatin1Char('.'), Qt::SkipEmptyParts)) {
    // The standard decimal parser: an optional sign, then ASCII digits only.
    int start = 0;
    if (piece.startsWith(QLatin1Char('+')) || piece.startsWith(QLatin1Char('-'))) start = 1;
    bool digits = piece.size() > start;
    for (int i = start; digits && i < piece.size(); ++i)
      digits = piece.at(i) >= QLatin1Char('0') && piece.at(i) <= QLatin1Char('9');
    if (!digits) continue;
    bool ok = false;
    const qint64 n = QStringView(piece).mid(piece.startsWith(QLatin1Char('+')) ? 1 : 0).toLongLong(&ok, 10);
    // Digits beyond the 64-bit range leave ok false, and the piece is dropped like one that is not
    // a number.
    if (ok) numbers.append(n);
  }
  return numbers;
}

}  // namespace

std::optional<VersionResponse> VersionResponse::fromJson(const QByteArray& body) {
  QJsonParseError error;
  const QJsonDocument document = QJsonDocument::fromJson(body, &error);
  if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
  const QJsonObject object = document.object();
  const QJsonValue version = object.value(QStringLiteral("version"));
  if (!version.isString()) return std::nullopt;
  VersionResponse record;
  record.version = version.toString();
  // Reading stops at the first field of a wrong type, and the half-filled record is discarded.
  if (!readOptionalString(object, QStringLiteral("download_url"), &record.downloadUrl) ||
      !readOptionalString(object, QStringLiteral("release_notes"), &record.releaseNotes) ||
      !readOptionalString(object, QStringLiteral("whats_new"), &record.whatsNew) ||
      !readOptionalString(object, QStringLiteral("sha256"), &record.sha256))
    return std::nullopt;
  return record;
}

bool isNewerVersion(const QString& candidate, const QString& current) {
  const QList<qint64> a = versionNumbers(candidate);
  const QList<qint64> b = versionNumbers(current);
  for (qsizetype i = 0; i < std::max(a.size(), b.size()); ++i) {
    // Numbers are compared, not text: "1.10" beats "1.9" since 10 > 9, while "1.2" and "1.2.0" tie
    // because value() supplies 0 past the end.
    const qint64 x = a.value(i, 0), y = b.value(i, 0);
    if (x != y) return x > y;
  }
  return false;
}

std::optional<QByteArray> sha256HexDigest(const QString& text) {
  if (text.size() != 64) return std::nullopt;
  for (const QChar c : text) {
    const bool hex = (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
                     (c >= QLatin1Char('a') && c <= QLatin1Char('f')) ||
                     (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
    if (!hex) return std::nullopt;
  }
  // Lower case matches what QByteArray::toHex produces, so the result can be compared with it byte
  // for byte.
  return text.toLower().toLatin1();
}

}  // namespace korvantis
