#pragma once
// UUIDs as stored text: upper-case canonical form without braces.
#include <QString>
#include <QUuid>
#include <optional>

namespace korvantis {

QUuid newUuid();
QString uuidText(const QUuid& id);
// Accepts upper- or lower-case canonical text (no braces); absent otherwise.
std::optional<QUuid> parseUuid(const QString& text);

}  // namespace korvantis
