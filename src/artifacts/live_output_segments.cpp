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

}  // namespace

void LiveOutputTail::setKeepRows(int rows) {
  rows = std::max(rows, 0);
  // A taller view: the next tail is cut afresh, as long as it shows now,
  // rather than held as short as it was.
  if (keepRows_ > 0 && rows > keepRows_) shown_.clear();
  keepRows_ = rows;
}

QString LiveOutputTail::tailOf(const QString& text) {
  // Prose lines in a tail that starts at `from`, counted up to `limit`.
  const auto rowsFrom = [&](qsizetype from, int limit) {
    int rows = 0;
    forEachProseLine(text, from, [&](qsizetype) { return ++rows <= limit; });
    return rows;
  };
  if (!shown_.isEmpty() && text.size() >= shown_.size()) {
    // The tail shown last, now followed by what came since.
    const QStringView head = QStringView(shown_).left(std::min<qsizetype>(shown_.size(), 256));
    for (qsizetype at = text.lastIndexOf(head); at >= 0 && text.size() - at <= 2 * keep_;
         at = at > 0 ? text.lastIndexOf(head, at - 1) : -1) {
      if (!QStringView(text).mid(at).startsWith(shown_)) continue;
      if (keepRows_ > 0 && rowsFrom(at, 2 * keepRows_) > 2 * keepRows_) break;
      shown_ = text.mid(at);
      return shown_;
    }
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
  shown_ = text.mid(start);
  return shown_;
}

}  // namespace korvantis
