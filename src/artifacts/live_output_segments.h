#pragma once
// Cuts streamed output at Markdown code fences into prose and code segments
// for the live feed. Patch markup is dropped, explanations at the end of a
// code block move into prose, and an unclosed fence shows as code.
#include <QList>
#include <QString>

namespace korvantis {

struct LiveOutputSegment {
  enum class Kind { text, code };
  int id = 0;  // the number of segments before this one
  Kind kind = Kind::text;
  QString text;  // prose (text segments)
  QString lang;  // fence tag as written (code segments)
  QString body;  // code (code segments)
  bool operator==(const LiveOutputSegment&) const = default;
};

class LiveOutputSegments {
 public:
  static constexpr int kShownSegments = 50;

  static QList<LiveOutputSegment> parse(const QString& text);
  // The segments of `text` through a one-entry cache shared by every feed
  // (main thread only), at most the last 50.
  static QList<LiveOutputSegment> cached(const QString& text);
};

// The part of a streaming output that a live view lays out: its tail from
// the start of a line outside code fences (or a fence's own line), at least
// `keep` characters when the text has them, and, when the view's rows are
// given, no more than that many lines of prose (the lines in code do not
// count: their card has a height of its own). The tail's start stays where
// it is while the text grows, so that each new text only lengthens the tail
// at its end, and moves on only once the tail holds more than twice as much
// (or the text no longer holds it, being other output). A text that lost
// its front keeps the tail where the same text stands, not at a later
// repetition of it. Either way the tail starts where a reader of the whole
// text is outside code. Pure, any thread.
class LiveOutputTail {
 public:
  explicit LiveOutputTail(qsizetype keep) : keep_(keep) {}
  // The tail of `text` to show now.
  QString tailOf(const QString& text);
  void reset() {
    text_.clear();
    start_ = -1;
  }
  qsizetype keep() const { return keep_; }
  // The lines of prose a tail keeps at most (0: as many as `keep` brings).
  void setKeepRows(int rows);
  int keepRows() const { return keepRows_; }

 private:
  // Where the tail last given starts in `text`, when `text` continues the
  // text it was taken of (grown at its end, perhaps cut at its front); -1
  // when it does not.
  qsizetype heldStart(const QString& text) const;

  qsizetype keep_;
  int keepRows_ = 0;
  QString text_;         // the text the tail was last taken of
  qsizetype start_ = -1;  // and where that tail starts in it (-1: none)
};

}  // namespace korvantis
