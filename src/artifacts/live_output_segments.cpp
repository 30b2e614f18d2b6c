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
    const CodeAndProse split = splitTrailingProse(pending_);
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
      const QString trimmed = trimBlanksAndTabs(line);
      if (!trimmed.startsWith(QLatin1String("```"))) {
        pending_ << line;
        continue;
      }
      if (inCode_) {
        flushCode();
        lang_.clear();
      } else {
        flushText();
        lang_ = trimmed.mid(3).trimmed();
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

bool isFenceLine(QStringView line) {
  qsizetype first = 0;
  while (first < line.size() && (line.at(first) == QLatin1Char(' ') || line.at(first) == QLatin1Char('\t'))) ++first;
  return line.mid(first).startsWith(QLatin1String("```"));
}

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

}  // namespace

QString LiveOutputTail::tailOf(const QString& text) {
  if (!shown_.isEmpty() && text.size() >= shown_.size()) {
    // The tail shown last, now followed by what came since.
    const QStringView head = QStringView(shown_).left(std::min<qsizetype>(shown_.size(), 256));
    for (qsizetype at = text.lastIndexOf(head); at >= 0 && text.size() - at <= 2 * keep_;
         at = at > 0 ? text.lastIndexOf(head, at - 1) : -1) {
      if (!QStringView(text).mid(at).startsWith(shown_)) continue;
      shown_ = text.mid(at);
      return shown_;
    }
  }
  shown_ = text.mid(tailStart(text, keep_));
  return shown_;
}

}  // namespace korvantis
