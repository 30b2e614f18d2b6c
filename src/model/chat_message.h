#pragma once
// One message of the conversation, with who wrote it and what it carries.
#include "base/json.h"
#include "model/attached_file.h"

#include <QColor>
#include <QDateTime>
#include <QJsonObject>
#include <QLinearGradient>
#include <QList>
#include <QString>
#include <QUuid>
#include <optional>

namespace korvantis {

enum class MessageRole { user, assistant, system };

QString messageRoleRawValue(MessageRole role);
std::optional<MessageRole> messageRoleFromRawValue(const QString& text);

// The bubble background: two colours from the top-leading to the
// bottom-trailing corner, in the bounding box of whatever it fills.
QLinearGradient messageRoleBubbleGradient(MessageRole role);

enum class MessageReaction { thumbsUp, thumbsDown };

QString messageReactionRawValue(MessageReaction reaction);
std::optional<MessageReaction> messageReactionFromRawValue(const QString& text);

struct ChatMessage {
  QUuid id;
  MessageRole role = MessageRole::user;
  QString author;
  QString text;
  QDateTime timestamp;
  std::optional<MessageReaction> reaction;
  QList<AttachedFile> attachments;
  qint64 version = 0;    // memory only
  bool isError = false;  // memory only

  QJsonObject toJson() const;
  static std::optional<ChatMessage> fromJson(const QJsonObject& object, QString* error = nullptr);
  // The fields, written and read by the one description both of the above use.
  void write(JsonWriter& writer) const;
  static std::optional<ChatMessage> read(JsonReader& reader, QString* error = nullptr);
};

}  // namespace korvantis
