#pragma once
// The output search's way through its hits: each step goes to the next (or
// the previous) occurrence of the query in what the output tab shows of the
// searched output (the selected task's card, or the run in progress), brings
// it a third down the view and marks it. A hit in prose is marked in its
// text; one in code in its code card, opened when the hit lies below the
// lines a closed card shows.
#include "artifacts/live_output_segments.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>

class QScrollArea;
class QTextEdit;

namespace korvantis {

class LiveOutputFeedView;
class MarkdownTextView;

struct OutputHit {
  int segment = -1;    // the segment's id
  qsizetype at = -1;   // in its prose (text) or its code (body)
  qsizetype length = 0;
  bool operator==(const OutputHit&) const = default;
};

// The occurrence of `query` (case aside) after `from` in the segments
// (before it, backward), going round past the last segment to the first;
// from the first segment's start (the last one's end) without `from`, or
// when its segment is gone. Occurrences do not overlap, as they are counted.
std::optional<OutputHit> findOutputHit(const QList<LiveOutputSegment>& segments, const std::optional<OutputHit>& from,
                                       bool forward, const QString& query);

class OutputSearchHits : public QObject {
  Q_OBJECT
 public:
  // `settle` lays out what is scrolled, out to the scroll range, now: a
  // code card opened for a hit grows it by a layout request per widget
  // around it, each one otherwise handled a turn of the event loop later.
  OutputSearchHits(QScrollArea* scroll, std::function<void()> settle, QObject* parent = nullptr);
  // Goes to the next (previous) hit of `query` in `feed`, from the one it
  // is at when the feed and the query are the same; whether there was one.
  bool step(LiveOutputFeedView* feed, const QString& query, bool forward);
  // Unmarks the hit and forgets it: the next step starts from the start.
  void clear();
  const std::optional<OutputHit>& current() const { return hit_; }
  // The marked characters as shown (none while the hit's text is not laid
  // out), and where the hit lies in the scrolled content (-1: no hit).
  QString markedText() const;
  qint64 hitTop() const;

 private:
  void unmark();
  void mark();
  void place();

  QScrollArea* scroll_;
  std::function<void()> settle_;
  QPointer<LiveOutputFeedView> feed_;
  QPointer<MarkdownTextView> markedProse_;
  QPointer<QTextEdit> markedCode_;
  std::optional<OutputHit> hit_;
  QString query_;
  // Where the view was put for the hit: while it stays there, the hit is
  // placed again as the text around it takes its height.
  int placedAt_ = -1;
  bool placing_ = false;
  QMetaObject::Connection markFollowed_;
};

}  // namespace korvantis
