#pragma once
// A chat message as the chat keeps one: the user's under "Вы", a reply under
// "Claude", stamped now.
#include "model/chat_message.h"

#include <QDateTime>
#include <QUuid>

namespace korvantis::test {

inline ChatMessage chatMessage(MessageRole role, const QString& text) {
  ChatMessage m;
  m.id = QUuid::createUuid();
  m.role = role;
  m.author = role == MessageRole::user ? QStringLiteral("Вы") : QStringLiteral("Claude");
  m.text = text;
  m.timestamp = QDateTime::currentDateTimeUtc();
  return m;
}

}  // namespace korvantis::test
