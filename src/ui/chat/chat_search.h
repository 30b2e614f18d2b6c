#pragma once
// The chat's search, run off the window's thread: a conversation of
// replies of many megabytes is searched on a worker, in pieces, so that a
// newer query stops the older one's work where it is. The window's thread
// only hands the messages over (their texts are shared, not copied) and
// takes the answer: which messages match, and how many.
#include "model/chat_message.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringMatcher>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace korvantis {

// Where `matcher`'s pattern (case as the matcher says) next occurs in
// `text` at or after `from` (forward), or last begins before `from`
// (backward); -1 when nowhere. Looked for in pieces, `stop` asked between
// them: -1 too once it says so.
qsizetype findInPieces(const QString& text, const QStringMatcher& matcher, qsizetype from, bool forward,
                       const std::function<bool()>& stop = {});

struct ChatSearchAnswer {
  QString query;
  // Messages of the whole conversation whose text holds the query.
  int count = 0;
  // Their bubble identifiers.
  QSet<QString> matched;
};

// The answer for `query` over `messages`; nothing once `stop` says so.
std::optional<ChatSearchAnswer> searchChat(const QList<ChatMessage>& messages, const QString& query,
                                           const std::function<bool()>& stop = {});

// An occurrence of the query in a message of the list.
struct ChatHit {
  QString key;  // the message's bubble identifier
  qsizetype at = -1;
  qsizetype length = 0;
  bool operator==(const ChatHit&) const = default;
};

// The messages of the list, in order: bubble identifier and text.
using ChatHitRows = QList<std::pair<QString, QString>>;

// The occurrence of `query` after `from` in the rows (before it, backward),
// going round past the last row to the first; from the first row's start
// (the last row's end) without `from`, or when its row is gone. Nothing
// when none, or once `stop` says so.
std::optional<ChatHit> findChatHit(const ChatHitRows& rows, const std::optional<ChatHit>& from, bool forward,
                                   const QString& query, const std::function<bool()>& stop = {});

class ChatSearch : public QObject {
  Q_OBJECT
 public:
  // `messages` gives the conversation as it is now.
  explicit ChatSearch(std::function<QList<ChatMessage>()> messages, QObject* parent = nullptr);
  ~ChatSearch() override;

  // Searches for `query` from now on: the search of any other query stops
  // and its answer is dropped. An empty query searches nothing and drops
  // the answer held.
  void setQuery(const QString& query);
  QString query() const { return query_; }
  // The conversation changed: searched again (once the search running, if
  // any, is done).
  void messagesChanged();
  // The last answer taken (possibly of an earlier query, while the
  // current one runs).
  const std::optional<ChatSearchAnswer>& answer() const { return answer_; }
  bool isRunning() const { return running_; }

 Q_SIGNALS:
  // A new answer was taken.
  void answered();

 private:
  void start();

  std::function<QList<ChatMessage>()> messages_;
  QString query_;
  std::optional<ChatSearchAnswer> answer_;
  // The search of an older generation stops, and its answer is dropped.
  std::shared_ptr<std::atomic<quint64>> generation_ = std::make_shared<std::atomic<quint64>>(0);
  bool running_ = false;
  bool again_ = false;  // the conversation changed while it ran
};

}  // namespace korvantis
