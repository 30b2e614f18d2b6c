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

}  // namespace korvantis
