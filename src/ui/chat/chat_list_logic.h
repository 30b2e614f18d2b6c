#pragma once
// What the chat tab shows of the conversation, without a screen: the paged
// window of newest messages, the search filter and count, the bubble ids
// and the message a retry offers again.
#include "model/chat_message.h"

#include <QList>
#include <QString>
#include <algorithm>
#include <optional>

namespace korvantis {

// The chat search: a case-insensitive "contains" of the text as typed
// (neither trimmed nor split). An empty query matches everything.
bool chatTextMatches(const QString& text, const QString& query);

// Messages of the whole conversation whose text matches a non-empty query.
int chatMatchCount(const QList<ChatMessage>& messages, const QString& query);

// "<UPPER-CASE UUID>-<version>": a new version makes a new bubble.
QString bubbleIdentifier(const ChatMessage& message);

// The symbol of a bubble's avatar: by exact author name, then by role.
QString authorSymbol(const QString& author, MessageRole role);

// The text a retry on the failed reply at `errorIndex` puts back into the
// draft: the nearest user message before that reply. Nothing when there is
// none (or the index is out of range).
std::optional<QString> retryTextForError(const QList<ChatMessage>& messages, int errorIndex);

// The window of newest messages that the chat list shows.
class ChatPaging {
 public:
  static constexpr int kPageSize = 50;

  int displayedCount() const { return displayed_; }
  // The indices (oldest first) of the messages in the window that match the
  // query.
  QList<int> visibleIndices(const QList<ChatMessage>& messages, const QString& query) const;
  bool hasMore(int total) const { return displayed_ < total; }
  // The load-more button shows only without a query.
  bool showsLoadMore(int total, const QString& query) const { return query.isEmpty() && hasMore(total); }
  void loadMore() { displayed_ += kPageSize; }
  // As many as that at least (a window shown again as it was).
  void showAtLeast(int count) { displayed_ = std::max(displayed_, count); }
  // A grown conversation collapses history loaded earlier, unless a send
  // is running; a shrinking one changes nothing.
  void countChanged(int oldCount, int newCount, bool isSending);

 private:
  int displayed_ = kPageSize;
};

}  // namespace korvantis
