#include "live_output_segments.h"

#include "artifacts/code_block_rules.h"
#include "artifacts/live_output_state.h"
#include "artifacts/text_lines.h"

#include <QStringList>

namespace korvantis {

namespace {

const QString kFind = QStringLiteral("<!--FIND-->");
const QString kReplace = QStringLiteral("<!--REPLACE-->");

class Splitter {
 public:
  void flushText() {
    const QString text = pending_.join(QLatin1Char('\n')).trimmed();
    pending_.clear();
    if (text.isEmpty()) return;
    if (text.contains(kFind) || text.contains(kReplace)) addText(stripPatchMarkup(text));
    else addText(text);
  }

  void flushCode() {
    const CodeAndProse split = splitTrailingProse(pending_, lang_);
    pending_.clear();
    const QString code = split.code.join(QLatin1Char('\n')).trimmed();
    if (!code.isEmpty() && !CodeBlockRules::isPatchBlock(lang_, code)) {
      LiveOutputSegment s;
      s.id = int(segments_.size());
      s.kind = LiveOutputSegment::Kind::code;
      s.lang = lang_;
      s.body = code;
      segments_.append(s);
    }
    addText(split.prose.join(QLatin1Char('\n')).trimmed());
  }

  QList<LiveOutputSegment> run(const QString& text) {
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (const QString& line : lines) {
      if (!isFenceLine(line)) {
        pending_ << line;
        continue;
      }
      if (inCode_) {
        flushCode();
        lang_.clear();
      } else {
        flushText();
        lang_ = fenceTag(line);
      }
      inCode_ = !inCode_;
    }
    if (inCode_) flushCode();
    else flushText();
    return segments_;
  }

 private:
  void addText(const QString& text) {
    if (text.isEmpty()) return;
    LiveOutputSegment s;
    s.id = int(segments_.size());
    s.kind = LiveOutputSegment::Kind::text;
    s.text = text;
    segments_.append(s);
  }

  QStringList pending_;
  QString lang_;
  bool inCode_ = false;
  QList<LiveOutputSegment> segments_;
};

struct SegmentCache {
  QString text;
  QList<LiveOutputSegment> segments;
};

}  // namespace

QList<LiveOutputSegment> LiveOutputSegments::parse(const QString& text) {
  return Splitter().run(text);
}

QList<LiveOutputSegment> LiveOutputSegments::cached(const QString& text) {
  static SegmentCache cache;
  if (text == cache.text) return cache.segments;
  QList<LiveOutputSegment> segments = parse(text);
  if (segments.size() > kShownSegments) segments = segments.mid(segments.size() - kShownSegments);
  cache.text = text;
  cache.segments = segments;
  return segments;
}

namespace {

// Where a tail of `text` at least `keep` long starts: a line start, moved
// back to the opening fence of a code block it would cut.
qsizetype tailStart(const QString& text, qsizetype keep) {
  if (text.size() <= keep) return 0;
  qsizetype start = text.lastIndexOf(QLatin1Char('\n'), text.size() - keep - 1) + 1;
  // The fences before it tell whether it falls inside code.
  qsizetype openFence = -1;
  for (qsizetype at = 0; at < start;) {
    qsizetype end = text.indexOf(QLatin1Char('\n'), at);
    if (end < 0) end = text.size();
    if (isFenceLine(QStringView(text).mid(at, end - at))) openFence = openFence < 0 ? at : -1;
    at = end + 1;
  }
  return openFence >= 0 ? openFence : start;
}

// Calls `line` with the start of each line of `text` from `from` on that
// shows as a row of prose: not blank, not a fence, not inside code (whose
// lines show in a card of its own height). `from` is a line start outside
// code or an opening fence. Stops when `line` returns false.
template <typename Line>
void forEachProseLine(QStringView text, qsizetype from, Line line) {
  bool inCode = false;
  for (qsizetype at = from; at < text.size();) {
    qsizetype end = text.indexOf(QLatin1Char('\n'), at);
    if (end < 0) end = text.size();
    const QStringView content = text.mid(at, end - at);
    if (isFenceLine(content)) inCode = !inCode;
    else if (!inCode && !content.trimmed().isEmpty() && !line(at)) return;
    at = end + 1;
  }
}

// Whether a reader of the whole text is outside code at `at`: the start of
// a line that no open block holds (an opening fence's line among them).
bool outsideCodeAt(QStringView text, qsizetype at) {
  if (at > 0 && text.at(at - 1) != QLatin1Char('\n')) return false;
  bool inCode = false;
  // Every line before `at` ends with a line feed before it.
  for (qsizetype from = 0; from < at;) {
    const qsizetype end = text.indexOf(QLatin1Char('\n'), from);
    if (isFenceLine(text.mid(from, end - from))) inCode = !inCode;
    from = end + 1;
  }
  return !inCode;
}

// Whether `now`, the text before a place, is what stood before the tail in
// the text it was taken of (`before`) less a front that was cut away; its
// first line may be the opening line of a block that the cut text begins
// inside, put there in place of the lines cut.
bool continuesBefore(QStringView now, QStringView before) {
  if (before.endsWith(now)) return true;
  const qsizetype firstEnd = now.indexOf(QLatin1Char('\n'));
  return firstEnd >= 0 && isFenceLine(now.left(firstEnd)) && before.endsWith(now.mid(firstEnd + 1));
}

}  // namespace

void LiveOutputTail::setKeepRows(int rows) {
  rows = std::max(rows, 0);
  // A taller view: the next tail is cut afresh, as long as it shows now,
  // rather than held as short as it was.
  if (keepRows_ > 0 && rows > keepRows_) reset();
  keepRows_ = rows;
}

qsizetype LiveOutputTail::heldStart(const QString& text) const {
  if (start_ < 0 || start_ >= text_.size()) return -1;
  // Grown at its end only: the tail starts where it did, whatever repeats
  // in what came since.
  if (text.startsWith(text_)) return start_;
  // Cut at its front (and perhaps grown): the place of the tail given, with
  // the text before it as it was, less the front cut. A repetition of the
  // tail further on has other text before it.
  const QStringView shown = QStringView(text_).mid(start_);
  const QStringView before = QStringView(text_).left(start_);
  const QStringView head = shown.left(std::min<qsizetype>(shown.size(), 256));
  for (qsizetype at = text.lastIndexOf(head); at >= 0 && text.size() - at <= 2 * keep_;
       at = at > 0 ? text.lastIndexOf(head, at - 1) : -1) {
    const QStringView all(text);
    if (all.mid(at).startsWith(shown) && continuesBefore(all.left(at), before) && outsideCodeAt(all, at))
      return at;
  }
  return -1;
}

QString LiveOutputTail::tailOf(const QString& text) {
  // Prose lines in a tail that starts at `from`, counted up to `limit`.
  const auto rowsFrom = [&](qsizetype from, int limit) {
    int rows = 0;
    forEachProseLine(text, from, [&](qsizetype) { return ++rows <= limit; });
    return rows;
  };
  // The tail shown last, now followed by what came since, while it is not
  // more than twice as long as it need be.
  const qsizetype held = heldStart(text);
  if (held >= 0 && text.size() - held <= 2 * keep_ &&
      (keepRows_ <= 0 || rowsFrom(held, 2 * keepRows_) <= 2 * keepRows_)) {
    text_ = text;
    start_ = held;
    return text.mid(held);
  }
  qsizetype start = tailStart(text, keep_);
  if (keepRows_ > 0) {
    // The start of the last `keepRows_` prose lines, when they are shorter:
    // more lines than the view shows would be laid out only to scroll away
    // before they are ever painted.
    QList<qsizetype> starts;
    forEachProseLine(text, start, [&](qsizetype at) {
      starts.append(at);
      return true;
    });
    if (starts.size() > keepRows_) start = starts.at(starts.size() - keepRows_);
  }
  text_ = text;
  start_ = start;
  return text.mid(start);
}

}  // namespace korvantis
