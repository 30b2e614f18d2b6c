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
#include <optional>

namespace korvantis {

// Appends the compact text of `value` to `out`.
void appendCompactJson(QByteArray& out, const QJsonValue& value);
QByteArray writeCompactJson(const QJsonObject& object);

// The object written in `text` (blanks around it allowed). Absent when the
// text is not strict JSON of one object or uses what this reader leaves to
// QJsonDocument (escapes outside the standard ones, control characters in
// strings, numbers out of range): the caller then parses the text the
// ordinary way, which decides and reports the fault. Text nested deeper than
// `maxDepth` sets *tooDeep and is absent too.
std::optional<QJsonObject> readCompactJsonObject(QByteArrayView text, int maxDepth,
                                                 bool* tooDeep = nullptr);

}  // namespace korvantis
