#include "ids.h"

#include <QRegularExpression>

namespace korvantis {

QUuid newUuid() { return QUuid::createUuid(); }

QString uuidText(const QUuid& id) { return id.toString(QUuid::WithoutBraces).toUpper(); }

std::optional<QUuid> parseUuid(const QString& text) {
  static const QRegularExpression shape(QStringLiteral(
      "^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$"));
  if (!shape.match(text).hasMatch()) return std::nullopt;
  const QUuid id = QUuid::fromString(text);
  if (id.isNull() && text != QStringLiteral("00000000-0000-0000-0000-000000000000"))
    return std::nullopt;
  return id;
}

}  // namespace korvantis
