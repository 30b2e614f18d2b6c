#pragma once
// A chat message as the chat keeps one, stamped now: under `author`, or the
// user's under "Вы" and a reply under "Claude"; and the texts of a list of them.
#include "model/chat_message.h"

#include <QDateTime>
#include <QStringList>
#include <QUuid>

namespace korvantis::test {

inline ChatMessage chatMessage(MessageRole role, const QString& text, const QString& author) {
  ChatMessage m;
  m.id = QUuid::createUuid();
  m.role = role;
  m.author = author;
  m.text = text;
  m.timestamp = QDateTime::currentDateTimeUtc();
  return m;
}

inline ChatMessage chatMessage(MessageRole role, const QString& text) {
  return chatMessage(role, text, role == MessageRole::user ? QStringLiteral("Вы") : QStringLiteral("Claude"));
}

inline QStringList texts(const QList<ChatMessage>& messages) {
  QStringList out;
  for (const ChatMessage& m : messages) out << m.text;
  return out;
}

}  // namespace korvantis::test
