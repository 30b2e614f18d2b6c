/*
 * Maps roles and reactions to the names used in JSON, gives each role its bubble gradient, and
 * writes and reads messages. Reading a name back is built on the same function that writes it, so
 * each name is spelled in one place. Changing a spelling changes the format of what is saved.
 */
#include "chat_message.h"

#include "base/dates.h"
#include "base/ids.h"
#include "base/json.h"
#include "model/json_records.h"

namespace korvantis {

using namespace Qt::StringLiterals;

QString messageRoleRawValue(MessageRole role) {
  switch (role) {
    case MessageRole::user:
      return QStringLiteral("user");
    case MessageRole::assistant:
      return QStringLiteral("assistant");
    case MessageRole::system:
      // Leaves the switch for the return below, which gives the function a value on every path.
      break;
  }
  return QStringLiteral("system");
}

// The candidates are listed by hand: a new role has to be added here as well as to the switch
// above.
std::optional<MessageRole> messageRoleFromRawValue(const QString& text) {
  return enumerationFromRawValue<MessageRole>(
      text, {MessageRole::user, MessageRole::assistant, MessageRole::system}, messageRoleRawValue);
}

QLinearGradient messageRoleBubbleGradient(MessageRole role) {
  QColor first;
  QColor second;
  switch (role) {
    case MessageRole::user:
      first = QColor::fromRgbF(0.388f, 0.4f, 0.945f);
      second = QColor::fromRgbF(0.486f, 0.227f, 0.929f);
      break;
    case MessageRole::assistant:
      // Both stops get one colour, so this bubble is flat.
      first = second = QColor::fromRgbF(0.082f, 0.086f, 0.118f);
      break;
    case MessageRole::system:
      // One hue with its alpha falling from 0.1 to 0.04, so what lies behind shows through.
      first = QColor::fromRgbF(0.851f, 0.467f, 0.024f, 0.1f);
      second = QColor::fromRgbF(0.851f, 0.467f, 0.024f, 0.04f);
      break;
  }
  QLinearGradient gradient(0, 0, 1, 1);
  // Makes (0, 0) and (1, 1) fractions of the filled shape's bounding box. In the default mode they
  // would be plain coordinates, and the gradient would end after one unit.
  gradient.setCoordinateMode(QGradient::ObjectMode);
  gradient.setColorAt(0, first);
  gradient.setColorAt(1, second);
  return gradient;
}

QString messageReactionRawValue(MessageReaction reaction) {
  return reaction == MessageReaction::thumbsUp ? QStringLiteral("thumbsUp")
                                               : QStringLiteral("thumbsDown");
}

std::optional<MessageReaction> messageReactionFromRawValue(const QString& text) {
  return enumerationFromRawValue<MessageReaction>(
      text, {MessageReaction::thumbsUp, MessageReaction::thumbsDown}, messageReactionRawValue);
}

QJsonObject ChatMessage::toJson() const { return JsonWriter::recordJson(*this); }

std::optional<ChatMessage> ChatMessage::fromJson(const QJsonObject& object, QString* error) {
  JsonReader r(object);
  return read(r, error);
}

// Written in the order of the keys, as the compact text has them.
void ChatMessage::write(JsonWriter& w) const {
  w.recordList("attachments"_L1, attachments);
  w.string("author"_L1, author);
  w.uuid("id"_L1, id);
  // An unset reaction leaves its key out; read takes the key as optional to match.
  if (reaction) w.string("reaction"_L1, messageReactionRawValue(*reaction));
  w.string("role"_L1, messageRoleRawValue(role));
  w.string("text"_L1, text);
  w.isoDate("timestamp"_L1, timestamp);
}

// version and isError are not in the JSON, so a message read back has 0 and false whatever it held
// when written.
std::optional<ChatMessage> ChatMessage::read(JsonReader& r, QString* error) {
  ChatMessage m;
  m.id = r.uuid(QStringLiteral("id"));
  m.role = r.enumeration<MessageRole>(QStringLiteral("role"), messageRoleFromRawValue);
  m.author = r.string(QStringLiteral("author"));
  m.text = r.string(QStringLiteral("text"));
  m.timestamp = r.isoDate(QStringLiteral("timestamp"));
  m.reaction =
      r.optEnumeration<MessageReaction>(QStringLiteral("reaction"), messageReactionFromRawValue);
  m.attachments = readRecordList<AttachedFile>(r, QStringLiteral("attachments"));
  return readerResult(r, std::move(m), error);
}

}  // namespace korvantis
