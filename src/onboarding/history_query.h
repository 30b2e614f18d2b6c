#pragma once
// The history tab's rules as pure functions: the search query, which texts
// match it, the finished tasks in their order, the sessions and tasks that a
// query keeps, and the bounded previews of a session card. Lowering and
// composing texts for the search is cached by id and text in a
// HistorySearchIndex; the results are the same as without it.
#include "model/app_language.h"
#include "model/archived_session.h"
#include "model/chat_message.h"
#include "model/task_item.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <vector>

namespace korvantis {

// The search text trimmed of white space and line breaks at both ends, in
// the default Unicode lower case (whatever the locale) and composed (NFC).
// Empty: nothing is filtered out.
QString historyQuery(const QString& searchText);
// A text as the search compares it: lower case, composed.
QString historySearchForm(const QString& text);
// Whether the text contains the query as one piece (an empty query matches).
bool historyTextMatches(const QString& text, const QString& query);

class HistorySearchIndex {
 public:
  struct TaskForms {
    QString text;
    QString agentName;
  };
  struct SessionForms {
    QString title;
    QStringList messages;  // in conversation order
  };

  // Search forms of every task of the queue, by position.
  const std::vector<TaskForms>& taskForms(const QList<TaskItem>& queue);
  // Positions of the finished tasks (done or failed), bookmarked ones first,
  // then the newest; equal ones keep their queue order.
  const QList<int>& finishedOrder(const QList<TaskItem>& queue);
  const SessionForms& sessionForms(const ArchivedSession& session);

  // The last filter's query and result, so that a query that only grows
  // (typing on) looks only at what the shorter one kept.
  struct LastFilter {
    QString query;
    QList<int> result;
    const void* list = nullptr;  // identity of the list filtered
    qsizetype size = -1;
  };
  LastFilter lastTasks;
  LastFilter lastSessions;
  // Per session: every message that matched its last query.
  QHash<QUuid, LastFilter> lastHits;

 private:
  friend QList<int> filterHistorySessions(const QList<ArchivedSession>&, const QString&, HistorySearchIndex&);
  struct CachedText {
    QString text;
    QString form;
  };
  const QString& formOf(QHash<QUuid, CachedText>& cache, const QUuid& id, const QString& text);
  void followQueue(const QList<TaskItem>& queue);

  QList<TaskItem> queue_;  // the queue the forms below describe (kept alive)
  bool queueKnown_ = false;
  bool formsKnown_ = false;
  std::vector<TaskForms> taskForms_;
  QList<int> finishedOrder_;
  QHash<QUuid, CachedText> taskTexts_;
  QHash<QUuid, CachedText> agentNames_;
  struct CachedSession {
    QString title;
    QList<ChatMessage> messages;  // the list the forms describe (kept alive)
    SessionForms forms;
  };
  QHash<QUuid, CachedSession> sessions_;
  QList<ArchivedSession> sessionList_;  // the list lastSessions describes (kept alive)
};

// Finished tasks whose text or agent name matches, as queue positions in the
// finished order; all finished tasks for an empty query.
QList<int> filterHistoryTasks(const QList<TaskItem>& queue, const QString& query, HistorySearchIndex& index);
// Sessions, as list positions in list order, whose title or any message text
// matches; all of them for an empty query.
QList<int> filterHistorySessions(const QList<ArchivedSession>& sessions, const QString& query,
                                 HistorySearchIndex& index);

// The first few of a longer list, and how many more there are.
struct HistoryCut {
  QList<int> shown;  // positions in the message list
  int more = 0;
  bool operator==(const HistoryCut&) const = default;
};
inline constexpr int kHistoryHitLines = 3;
inline constexpr int kHistoryMessageLines = kArchivedPreviewMessages;
inline constexpr int kHistoryHitCharacters = 120;
inline constexpr int kHistoryMessageCharacters = kArchivedPreviewCharacters;

// The matching messages of a session as its collapsed card shows them: the
// first three, each with its role and its text cut to 120 characters, and
// how many more there are.
struct HistoryHitLine {
  MessageRole role = MessageRole::user;
  QString text;
  bool operator==(const HistoryHitLine&) const = default;
};
struct HistoryHits {
  QList<HistoryHitLine> lines;
  int more = 0;
  bool operator==(const HistoryHits&) const = default;
};

// Messages of any role whose text matches a non-empty query: the first
// three, and the rest counted. None for an empty query.
HistoryCut historySearchHits(const ArchivedSession& session, const QString& query, HistorySearchIndex& index);
// Messages that are not system messages: the first 20, and the rest counted.
HistoryCut historySessionMessages(const QList<ChatMessage>& messages);

// "and N more…" / "и ещё N…"
QString historyMoreHitsText(int count, AppLanguage language);
// "N more messages…" / "ещё N сообщений…"
QString historyMoreMessagesText(int count, AppLanguage language);
// A message text cut to 120 (hit lines) or 200 (message list) characters.
QString historyHitText(const QString& text);
// The hit line of a message that matches `query` (a history query, not
// empty): its line in which the first match starts, from its first
// character that is no blank or tab, cut to 120 characters; when the match
// ends further into a long line, the part of the line from a little before
// the match, after an ellipsis. `form` is the text's search form when known.
// `text` may be a piece of the message read around the match, then not
// necessarily from the message's start (`fromMessageStart` false): a line
// whose start is not in the piece is shown from before the match. The
// first 120 characters when the text holds no match.
QString historyHitLine(const QString& text, const QString& query, const QString* form = nullptr,
                       bool fromMessageStart = true);
QString historyMessageText(const QString& text);

}  // namespace korvantis
