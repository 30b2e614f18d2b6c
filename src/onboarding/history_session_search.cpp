#include "history_session_search.h"

#include "base/thread_priority.h"

#include <QFuture>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>

namespace korvantis {

namespace {

// A few sessions at a time: each holds its file's text and one message
// (a long reply, decoded and lowered) while it is looked at.
QThreadPool& searchPool() {
  static QThreadPool* pool = [] {
    auto* p = new QThreadPool;
    p->setMaxThreadCount(std::clamp(QThread::idealThreadCount() / 2, 1, 4));
    return p;
  }();
  return *pool;
}

struct Scanned {
  QUuid id;
  std::optional<HistoryHits> hits;
  bool stopped = false;
};

}  // namespace

HistorySessionSearch::HistorySessionSearch(QObject* parent)
    : QObject(parent), stop_(std::make_shared<std::atomic<bool>>(false)) {}

HistorySessionSearch::~HistorySessionSearch() { stop_->store(true); }

const HistoryHits* HistorySessionSearch::hits(const QUuid& id) const {
  const auto it = known_.constFind(id);
  return it != known_.cend() && it->has_value() ? &**it : nullptr;
}

void HistorySessionSearch::reset(const QString& query) {
  stop_->store(true);
  stop_ = std::make_shared<std::atomic<bool>>(false);
  ++generation_;
  underWay_.clear();
  query_ = query;
}

void HistorySessionSearch::search(const QList<ArchivedSession>& sessions, const QString& query) {
  if (query != query_) {
    // A session the shorter query did not match cannot match this one.
    QHash<QUuid, std::optional<HistoryHits>> carried;
    if (!query_.isEmpty() && query.startsWith(query_)) {
      for (auto it = known_.cbegin(); it != known_.cend(); ++it)
        if (!it->has_value()) carried.insert(it.key(), std::nullopt);
    }
    reset(query);
    known_ = std::move(carried);
  }
  if (query_.isEmpty()) return;
  for (const ArchivedSession& session : sessions) {
    if (known_.contains(session.id) || underWay_.contains(session.id)) continue;
    underWay_.insert(session.id);
    // A copy each: its snapshot is in memory, or names its file.
    QFuture<Scanned> scanning = QtConcurrent::run(&searchPool(), [session, query = query_, stop = stop_] {
      runThisThreadInBackground();
      Scanned scanned;
      scanned.id = session.id;
      scanned.hits = scan(session, query, *stop, &scanned.stopped);
      return scanned;
    });
    scanning.then(this, [this, generation = generation_](const Scanned& scanned) {
      if (generation != generation_ || scanned.stopped) return;
      underWay_.remove(scanned.id);
      known_.insert(scanned.id, scanned.hits);
      Q_EMIT progressed();
    });
  }
}

std::optional<HistoryHits> HistorySessionSearch::scan(const ArchivedSession& session, const QString& query,
                                                      const std::atomic<bool>& stop, bool* stopped) {
  if (stopped) *stopped = false;
  HistoryHits hits;
  int matching = 0;
  bool halted = false;
  // A session whose messages no longer read is found by its title alone.
  session.snapshot.forEachMessage([&](const ChatMessage& message) {
    if (stop.load(std::memory_order_relaxed)) {
      halted = true;
      return false;
    }
    if (!historyTextMatches(message.text, query)) return true;
    if (++matching <= kHistoryHitLines) hits.lines.append({message.role, historyHitText(message.text)});
    return true;
  });
  if (halted || stop.load(std::memory_order_relaxed)) {
    if (stopped) *stopped = true;
    return std::nullopt;
  }
  hits.more = std::max(0, matching - kHistoryHitLines);
  if (matching == 0 && !historyTextMatches(session.title, query)) return std::nullopt;
  return hits;
}

}  // namespace korvantis
