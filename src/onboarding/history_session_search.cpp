#include "history_session_search.h"

#include "base/after_future.h"
#include "base/thread_priority.h"
#include "onboarding/history_archive_index.h"

#include <QFuture>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>

namespace korvantis {

namespace {

// A few sessions at a time, on fewer threads than there are cores (the
// window's thread keeps one): each holds its file's text and one message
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
    : QObject(parent),
      stop_(std::make_shared<std::atomic<bool>>(false)),
      gone_(std::make_shared<std::atomic<bool>>(false)) {}

HistorySessionSearch::~HistorySessionSearch() {
  stop_->store(true);
  gone_->store(true);
}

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
    QFuture<Scanned> scanning =
        QtConcurrent::run(&searchPool(), [session, query = query_, stop = stop_, gone = gone_] {
          Scanned scanned;
          scanned.id = session.id;
          // Overtaken before it started: the newer query reads the session.
          if (stop->load()) {
            scanned.stopped = true;
            return scanned;
          }
          // Someone waits for the answer: a little below the window's
          // thread, not so far that other busy programs starve the search
          // (and the window with it, when it needs a lock the search holds).
          runThisThreadInBackground(kAwaitedWorkNiceSteps);
          scanned.hits = scan(session, query, *stop, &scanned.stopped, gone.get());
          return scanned;
        });
    afterFuture(scanning, this, [this, generation = generation_](const Scanned& scanned) {
      if (generation != generation_ || scanned.stopped) return;
      underWay_.remove(scanned.id);
      known_.insert(scanned.id, scanned.hits);
      Q_EMIT progressed();
    });
  }
}

std::optional<HistoryHits> HistorySessionSearch::scan(const ArchivedSession& session, const QString& query,
                                                      const std::atomic<bool>& stop, bool* stopped,
                                                      const std::atomic<bool>* abandon) {
  if (stopped) *stopped = false;
  static const std::atomic<bool> kept{false};
  const std::atomic<bool>& gone = abandon ? *abandon : kept;
  // A session in its file is searched through its index, read once.
  if (const std::shared_ptr<const HistoryArchiveIndex> index = HistoryArchiveIndex::of(session.snapshot, gone)) {
    HistoryHits hits;
    bool halted = false;
    const int matching = index->search(query, stop, &hits, &halted);
    if (halted || stop.load(std::memory_order_relaxed)) {
      if (stopped) *stopped = true;
      return std::nullopt;
    }
    if (matching == 0 && !historyTextMatches(session.title, query)) return std::nullopt;
    return hits;
  }
  if (gone.load()) {
    if (stopped) *stopped = true;
    return std::nullopt;
  }
  HistoryHits hits;
  int matching = 0;
  bool halted = false;
  // A session whose messages no longer read is found by its title alone.
  session.snapshot.forEachMessage([&](const ChatMessage& message) {
    if (stop.load(std::memory_order_relaxed)) {
      halted = true;
      return false;
    }
    const QString form = historySearchForm(message.text);
    if (!form.contains(query)) return true;
    if (++matching <= kHistoryHitLines) hits.lines.append({message.role, historyHitLine(message.text, query, &form)});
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
