#pragma once
// What a finished task's card in the output tab shows of the task's output,
// worked out on any thread: the output's last segments with their wrapped
// lines joined, cut into prose and code, the prose parsed and cut into
// sections. A long reply's is made on a worker while its run winds up, so
// that the card made as the task ends only takes it.
#include "artifacts/live_output_segments.h"
#include "artifacts/markdown_blocks.h"

#include <QList>
#include <QString>
#include <optional>

namespace korvantis {

struct PreparedCardFeed {
  QString output;                     // the task's output it was made from
  QString text;                       // what the card shows of it
  QList<LiveOutputSegment> segments;  // of `text`, the last LiveOutputSegments::kShownSegments
  QList<PreparedMarkdown> prose;      // the text segments' prose, in order
};

// The card's text of an output: its last segments, wrapped lines joined
// (`joined`: the output's lines are joined already, as a reply's are).
QString cardOutputText(const QString& output, bool joined = false);
PreparedCardFeed prepareCardFeed(const QString& output, bool joined = false);

// One feed made ahead is held at a time, until another is kept; the cards
// given that output read it (the same data is the same output, else its
// characters tell). Thread-safe.
void keepPreparedCardFeed(PreparedCardFeed feed);
std::optional<PreparedCardFeed> preparedCardFeed(const QString& output);

// Held by a view that reads feeds made ahead (the output tab) while it
// exists: with none, no feed is made ahead for nothing.
class CardFeedAheadTaker {
 public:
  CardFeedAheadTaker();
  ~CardFeedAheadTaker();
  CardFeedAheadTaker(const CardFeedAheadTaker&) = delete;
  CardFeedAheadTaker& operator=(const CardFeedAheadTaker&) = delete;
};
bool cardFeedAheadWanted();

}  // namespace korvantis
