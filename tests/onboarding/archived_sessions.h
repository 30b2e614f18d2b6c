#pragma once
// Chat messages and archived sessions for the History tests: one author per
// role, fixed dates, the snapshot held in memory.
#include "base/ids.h"
#include "model/archived_session.h"
#include "model/chat_message.h"

#include <QDateTime>

namespace korvantis::test {

inline ChatMessage archivedMessage(const QString& text, MessageRole role = MessageRole::user) {
  ChatMessage m;
  m.id = newUuid();
  m.role = role;
  m.author = role == MessageRole::user ? QStringLiteral("Вы") : QStringLiteral("Codex");
  m.text = text;
  m.timestamp = QDateTime(QDate(2025, 3, 1), QTime(12, 0), Qt::UTC);
  return m;
}

inline ArchivedSession archivedSession(const QString& title, QList<ChatMessage> messages, qint64 tasks = 0) {
  ArchivedSession s;
  s.id = newUuid();
  s.title = title;
  s.createdAt = QDateTime(QDate(2025, 3, 1), QTime(12, 0), Qt::UTC);
  s.messageCount = messages.size();
  s.taskCount = tasks;
  SessionSnapshot snapshot;
  snapshot.messages = std::move(messages);
  s.snapshot = snapshot;
  return s;
}

}  // namespace korvantis::test
