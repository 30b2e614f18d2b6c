/*
 * Works out what the chat list shows from the messages passed in; the size of the paging window is
 * the only state kept between calls. The search filters inside that window, while the match count
 * covers the whole conversation and can exceed the rows shown. Indices returned point into the
 * full list, not the window.
 */
#include "chat_list_logic.h"

#include "base/ids.h"

namespace korvantis {

bool chatTextMatches(const QString& text, const QString& query) {
  return query.isEmpty() || text.contains(query, Qt::CaseInsensitive);
}

int chatMatchCount(const QList<ChatMessage>& messages, const QString& query) {
  // Unlike in chatTextMatches, an empty query matches nothing here, so the count is 0 without a
  // search.
  if (query.isEmpty()) return 0;
  int count = 0;
  for (const ChatMessage& message : messages)
    if (message.text.contains(query, Qt::CaseInsensitive)) ++count;
  return count;
}

QString bubbleIdentifier(const ChatMessage& message) {
  return uuidText(message.id) + QLatin1Char('-') + QString::number(message.version);
}

QString authorSymbol(const QString& author, MessageRole role) {
  if (author == QLatin1String("Gemini")) return QStringLiteral("sparkles");
  if (author == QLatin1String("Qwen")) return QStringLiteral("bolt.fill");
  if (author == QLatin1String("Codex")) return QStringLiteral("cpu");
  if (author == QLatin1String("Claude")) return QStringLiteral("doc.text.magnifyingglass");
  return role == MessageRole::user ? QStringLiteral("person.fill") : QStringLiteral("gear");
}

std::optional<QString> retryTextForError(const QList<ChatMessage>& messages, int errorIndex) {
  if (errorIndex < 0 || errorIndex >= messages.size()) return std::nullopt;
  for (int i = errorIndex - 1; i >= 0; --i)
    if (messages[i].role == MessageRole::user) return messages[i].text;
  return std::nullopt;
}

QList<int> ChatPaging::visibleIndices(const QList<ChatMessage>& messages, const QString& query) const {
  QList<int> indices;
  const int total = int(messages.size());
  // With 120 messages and displayed_ at 50 the window starts at index 70; with 30 messages the max
  // holds it at 0.
  for (int i = std::max(0, total - displayed_); i < total; ++i)
    if (chatTextMatches(messages[i].text, query)) indices << i;
  return indices;
}

void ChatPaging::countChanged(int oldCount, int newCount, bool isSending) {
  if (newCount > oldCount && !isSending) displayed_ = kPageSize;
}

}  // namespace korvantis
