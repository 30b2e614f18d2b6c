/*
 * Searches message texts in bounded pieces, so that a stop is noticed inside a long text and not
 * just between messages. Counting the matching messages and stepping from hit to hit both rest on
 * the same piecewise scan. The object's searches run on the background pool, each carrying the
 * generation number it began with. Raising the shared counter makes a running scan give up and its
 * late answer be ignored, while changes to the conversation during a search are gathered into one
 * further run.
 */
#include "chat_search.h"
#include "base/background_pool.h"
#include "base/thread_priority.h"

#include "base/after_future.h"
#include "chat_list_logic.h"

#include <QtConcurrent>
#include <algorithm>

namespace korvantis {

namespace {

// Characters looked through between two questions whether to stop.
constexpr qsizetype kPiece = qsizetype(1) << 20;

}  // namespace

qsizetype findInPieces(const QString& text, const QStringMatcher& matcher, qsizetype from, bool forward,
                       const std::function<bool()>& stop) {
  const qsizetype n = matcher.pattern().size();
  const qsizetype size = text.size();
  if (n == 0 || n > size) return -1;
  const QStringView all(text);
  if (forward) {
    for (qsizetype at = std::max<qsizetype>(0, from); at + n <= size; at += kPiece) {
      if (stop && stop()) return -1;
      // Reaches n - 1 characters into the next piece, so an occurrence across the boundary is
      // found: with n = 3, one at 1048575 lies wholly in the first piece, which ends at 1048578.
      const qsizetype end = std::min(size, at + kPiece + n - 1);
      const qsizetype found = matcher.indexIn(all.mid(at, end - at));
      if (found >= 0) return at + found;
    }
    return -1;
  }
  // The last occurrence that begins before `from`.
  for (qsizetype end = std::min(from, size - n + 1); end > 0;) {
    if (stop && stop()) return -1;
    const qsizetype start = std::max<qsizetype>(0, end - kPiece);
    const QStringView piece = all.mid(start, std::min(size, end + n - 1) - start);
    qsizetype last = -1;
    // Steps by one character, so overlapping occurrences count: "aa" in "aaa", backward from 3,
    // gives 1, not 0.
    for (qsizetype p = matcher.indexIn(piece); p >= 0 && start + p < end; p = matcher.indexIn(piece, p + 1))
      last = start + p;
    if (last >= 0) return last;
    end = start;
  }
  return -1;
}

std::optional<ChatSearchAnswer> searchChat(const QList<ChatMessage>& messages, const QString& query,
                                           const std::function<bool()>& stop) {
  ChatSearchAnswer answer;
  answer.query = query;
  if (query.isEmpty()) return answer;
  const QStringMatcher matcher(query, Qt::CaseInsensitive);
  for (const ChatMessage& message : messages) {
    if (stop && stop()) return std::nullopt;
    if (findInPieces(message.text, matcher, 0, true, stop) < 0) continue;
    ++answer.count;
    answer.matched.insert(bubbleIdentifier(message));
  }
  // A stopped scan returns -1 just as a text without a match does, so it is asked again here, lest
  // a count cut short pass for a whole one.
  if (stop && stop()) return std::nullopt;
  return answer;
}

std::optional<ChatHit> findChatHit(const ChatHitRows& rows, const std::optional<ChatHit>& from, bool forward,
                                   const QString& query, const std::function<bool()>& stop) {
  const int n = int(rows.size());
  if (query.isEmpty() || n == 0) return std::nullopt;
  const QStringMatcher matcher(query, Qt::CaseInsensitive);
  const auto hit = [&](int row, qsizetype at) { return ChatHit{rows[row].first, at, query.size()}; };
  int start = forward ? -1 : n;
  if (from) {
    for (int r = 0; r < n; ++r)
      if (rows[r].first == from->key) start = r;
  }
  if (start >= 0 && start < n) {
    // Forward starts one past the current hit, or it would be found again; backward already
    // excludes it.
    const qsizetype at = findInPieces(rows[start].second, matcher, forward ? from->at + 1 : from->at, forward, stop);
    if (at >= 0) return hit(start, at);
  }
  // The rows after it, round to itself again from its other end.
  for (int step = 1; step <= n; ++step) {
    if (stop && stop()) return std::nullopt;
    // The second % n brings a negative remainder into range: of 3 rows, one back from row 0 is -1,
    // then 2. Step n is the starting row again, so a lone hit is found anew.
    const int r = ((forward ? start + step : start - step) % n + n) % n;
    const QString& text = rows[r].second;
    const qsizetype at = findInPieces(text, matcher, forward ? 0 : text.size(), forward, stop);
    if (at >= 0) return hit(r, at);
  }
  return std::nullopt;
}

ChatSearch::ChatSearch(std::function<QList<ChatMessage>()> messages, QObject* parent)
    : QObject(parent), messages_(std::move(messages)) {}

// A search still running stops at its next piece.
ChatSearch::~ChatSearch() { ++*generation_; }

void ChatSearch::setQuery(const QString& query) {
  if (query == query_) return;
  query_ = query;
  ++*generation_;
  running_ = false;
  again_ = false;
  if (query.isEmpty()) {
    answer_.reset();
    return;
  }
  start();
}

void ChatSearch::messagesChanged() {
  if (query_.isEmpty()) return;
  if (running_) {
    again_ = true;
    return;
  }
  start();
}

void ChatSearch::start() {
  running_ = true;
  again_ = false;
  const quint64 mine = *generation_;
  // The messages are fetched here, on the calling thread; the worker shares ownership of the
  // counter, which thus outlives this object if need be.
  QFuture<std::optional<ChatSearchAnswer>> future =
      QtConcurrent::run(&backgroundPool(), [messages = messages_(), query = query_, generation = generation_, mine] {
        runThisThreadInBackground(kAwaitedWorkNiceSteps);
        return searchChat(messages, query, [&] { return generation->load(std::memory_order_relaxed) != mine; });
      });
  afterFuture(future, this, [this, mine](std::optional<ChatSearchAnswer> answer) {
    if (mine != *generation_) return;  // superseded
    running_ = false;
    if (answer) {
      answer_ = std::move(answer);
      Q_EMIT answered();
    }
    // Read after the signal: a slot that already began a new search has cleared it.
    if (again_) start();
  });
}

}  // namespace korvantis
