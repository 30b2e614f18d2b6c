#pragma once
// The history's search over the archived sessions, off the window's thread:
// each session's title and the text of every one of its messages, under the
// rule of historyTextMatches. A session in its file is searched through its
// index (HistoryArchiveIndex), read from the file once and kept; one in
// memory (not yet written) message by message. What it finds is kept
// by session for the query, so that a list that changes is looked at only
// where it is new, and a query typed on looks only at the sessions that the
// shorter one kept. A new query stops the search under way; the findings
// come back on the window's thread, session by session.
#include "model/archived_session.h"
#include "onboarding/history_query.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>
#include <atomic>
#include <memory>
#include <optional>

namespace korvantis {

class HistorySessionSearch : public QObject {
  Q_OBJECT
 public:
  explicit HistorySessionSearch(QObject* parent = nullptr);
  // Stops what is under way; nothing of it comes back.
  ~HistorySessionSearch() override;

  // Looks for `query` (a history query) in the sessions not yet looked at
  // for it. An empty query stops the search and forgets what it found.
  void search(const QList<ArchivedSession>& sessions, const QString& query);
  const QString& query() const { return query_; }
  // Whether the session was looked at for the query.
  bool knows(const QUuid& id) const { return known_.contains(id); }
  // What a session that matches shows (null when it does not, or is not
  // known yet).
  const HistoryHits* hits(const QUuid& id) const;
  bool isSearching() const { return !underWay_.isEmpty(); }

  // What one session holds for the query: absent when neither its title
  // nor any message's text matches. Stops early, absent, when `stop` turns
  // true (*stopped then says so); reading a session's index stops only
  // when `abandon` does. Any thread but the window's.
  static std::optional<HistoryHits> scan(const ArchivedSession& session, const QString& query,
                                         const std::atomic<bool>& stop, bool* stopped = nullptr,
                                         const std::atomic<bool>* abandon = nullptr);

 Q_SIGNALS:
  // More sessions were looked at.
  void progressed();

 private:
  void reset(const QString& query);

  QString query_;
  QHash<QUuid, std::optional<HistoryHits>> known_;
  QSet<QUuid> underWay_;
  quint64 generation_ = 0;
  std::shared_ptr<std::atomic<bool>> stop_;
  // Set when the search goes: what it still reads is let go.
  std::shared_ptr<std::atomic<bool>> gone_;
};

}  // namespace korvantis
