#include "card_feed.h"

#include "housekeeping/output_line_joining.h"
#include "output_logic.h"

#include <QMutex>
#include <atomic>

namespace korvantis {

QString cardOutputText(const QString& output, bool joined) {
  const QString tail = outputTailForCard(output, LiveOutputSegments::kShownSegments);
  // Joining is done in one pass that a second pass leaves as it is.
  return joined ? tail : summarizeAgentOutput(tail);
}

PreparedCardFeed prepareCardFeed(const QString& output, bool joined) {
  PreparedCardFeed feed;
  feed.output = output;
  feed.text = cardOutputText(output, joined);
  feed.segments = LiveOutputSegments::parse(feed.text);
  if (feed.segments.size() > LiveOutputSegments::kShownSegments)
    feed.segments = feed.segments.mid(feed.segments.size() - LiveOutputSegments::kShownSegments);
  for (const LiveOutputSegment& segment : std::as_const(feed.segments))
    if (segment.kind == LiveOutputSegment::Kind::text) feed.prose.append(prepareMarkdown(segment.text));
  return feed;
}

namespace {

struct FeedAhead {
  QMutex mutex;
  std::optional<PreparedCardFeed> held;
};

FeedAhead& feedAhead() {
  static FeedAhead ahead;
  return ahead;
}

std::atomic<int> feedAheadTakers{0};

}  // namespace

CardFeedAheadTaker::CardFeedAheadTaker() { ++feedAheadTakers; }

CardFeedAheadTaker::~CardFeedAheadTaker() {
  if (--feedAheadTakers > 0) return;
  // The last one gone: what is held would never be read.
  std::optional<PreparedCardFeed> dropped;
  FeedAhead& ahead = feedAhead();
  QMutexLocker lock(&ahead.mutex);
  dropped.swap(ahead.held);
}

bool cardFeedAheadWanted() { return feedAheadTakers.load() > 0; }

void keepPreparedCardFeed(PreparedCardFeed feed) {
  std::optional<PreparedCardFeed> dropped(std::move(feed));
  FeedAhead& ahead = feedAhead();
  QMutexLocker lock(&ahead.mutex);
  dropped.swap(ahead.held);
  // What was held before goes with `dropped`, once the lock is given back.
}

std::optional<PreparedCardFeed> preparedCardFeed(const QString& output) {
  FeedAhead& ahead = feedAhead();
  QMutexLocker lock(&ahead.mutex);
  if (!ahead.held) return std::nullopt;
  const QString& held = ahead.held->output;
  if (held.size() != output.size() || (held.constData() != output.constData() && held != output)) return std::nullopt;
  return ahead.held;
}

}  // namespace korvantis
