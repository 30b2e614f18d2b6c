/*
 * Turns a response body into updates in two stages. The body is first judged as a whole, and a
 * wrong shape anywhere in its list rejects all of it; after that each entry is read leniently. An
 * entry without a usable message or id still takes its place in the list, so an update of another
 * type can still carry the offset that moves past it.
 */
#include "telegram_updates.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <cmath>
#include <limits>

namespace korvantis {

namespace {

// An integer JSON number (no fraction) that a signed 64-bit integer holds,
// or none.
std::optional<qint64> jsonInteger(const QJsonValue& value) {
  if (!value.isDouble()) return std::nullopt;
  const double d = value.toDouble();
  if (!std::isfinite(d) || std::trunc(d) != d) return std::nullopt;
  // A number out of range reads as the default: two defaults tell it apart.
  const qint64 number = value.toInteger(0);
  // 1e30 is finite and whole but does not fit, so it reads as 0 and then as 1 and is refused; a
  // real 0 reads as 0 both times.
  if (number != value.toInteger(1)) return std::nullopt;
  return number;
}

TelegramUpdate readUpdate(const QJsonObject& update) {
  TelegramUpdate out;
  const std::optional<qint64> updateID = jsonInteger(update.value(QStringLiteral("update_id")));
  // The largest id has no offset after it: it cannot be asked past.
  if (!updateID || *updateID == std::numeric_limits<qint64>::max()) return out;
  out.nextOffset = *updateID + 1;

  // A missing or mistyped member reads as an empty object or undefined value, so the chain needs
  // no checks until the single test below. By then nextOffset is set, and it is returned even when
  // there is no message.
  const QJsonValue messageValue = update.value(QStringLiteral("message"));
  const QJsonValue chatValue = messageValue.toObject().value(QStringLiteral("chat"));
  const std::optional<qint64> chatID = jsonInteger(chatValue.toObject().value(QStringLiteral("id")));
  const QJsonValue textValue = messageValue.toObject().value(QStringLiteral("text"));
  if (!messageValue.isObject() || !chatValue.isObject() || !chatID || !textValue.isString())
    return out;
  out.message = TelegramTextMessage{
      *chatID, chatValue.toObject().value(QStringLiteral("type")).toString(), textValue.toString()};
  return out;
}

}  // namespace

TelegramUpdatesAnswer parseTelegramUpdates(const QByteArray& body) {
  TelegramUpdatesAnswer answer;
  QJsonParseError parseError;
  const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
  if (parseError.error != QJsonParseError::NoError) return answer;
  // The kind is raised step by step, so each early return already carries the right one: badShape
  // once the body has parsed, and updates only after every element has proved to be an object.
  answer.kind = TelegramUpdatesAnswer::Kind::badShape;
  const QJsonValue result = document.object().value(QStringLiteral("result"));
  if (!document.isObject() || !result.isArray()) return answer;
  const QJsonArray updates = result.toArray();
  for (const QJsonValue& update : updates)
    if (!update.isObject()) return answer;
  answer.kind = TelegramUpdatesAnswer::Kind::updates;
  answer.updates.reserve(updates.size());
  for (const QJsonValue& update : updates) answer.updates.append(readUpdate(update.toObject()));
  return answer;
}

}  // namespace korvantis
