/*
 * Finds the next or previous occurrence of a query across a feed's segments, marks it in the
 * widget that shows it and scrolls to it. A step searches from the current hit, drops the old
 * mark, sets the new one, lets the layout settle and only then scrolls, since marking can open a
 * code card and change heights. A hit is kept as segment id and offset, so its widget and position
 * are looked up anew from the feed.
 */
#include "output_search_hits.h"

#include "artifacts/code_text_view.h"
#include "artifacts/live_output_feed_view.h"
#include "artifacts/markdown_text_view.h"
#include "artifacts/smart_code_block.h"
#include "chat_search.h"
#include "ui/window/theme.h"

#include <QScopedValueRollback>
#include <QScrollArea>
#include <QScrollBar>
#include <QStringMatcher>
#include <QTextEdit>

namespace korvantis {

namespace {

const QString& searchedText(const LiveOutputSegment& segment) {
  return segment.kind == LiveOutputSegment::Kind::text ? segment.text : segment.body;
}

// The lines of its code a closed code card shows.
constexpr int kClosedCardLines = 5;

int lineOf(const QString& text, qsizetype at) { return int(QStringView(text).left(at).count(QLatin1Char('\n'))); }

}  // namespace

std::optional<OutputHit> findOutputHit(const QList<LiveOutputSegment>& segments, const std::optional<OutputHit>& from,
                                       bool forward, const QString& query) {
  const qsizetype n = segments.size();
  if (query.isEmpty() || n == 0) return std::nullopt;
  const QStringMatcher matcher(query, Qt::CaseInsensitive);
  qsizetype start = forward ? 0 : n - 1;
  std::optional<qsizetype> position;  // in the first segment looked at; else its start (end)
  if (from) {
    for (qsizetype i = 0; i < n; ++i) {
      if (segments[i].id != from->segment) continue;
      start = i;
      // Forward, the search resumes past the whole hit: one at 4 of length 3 continues at 7. The
      // minimum of 1 moves it on even from a hit of length 0.
      position = forward ? from->at + std::max<qsizetype>(1, from->length) : from->at;
      break;
    }
  }
  // Each segment once, and the first one again from its other end: round
  // past the last segment, the hits before `from` in its own segment come
  // last.
  for (qsizetype k = 0; k <= n; ++k) {
    // The added n keeps the index from going negative: backward from index 1 of 3 segments, the
    // order is 1, 0, 2, 1.
    const qsizetype i = ((forward ? start + k : start - k) % n + n) % n;
    const QString& text = searchedText(segments[i]);
    const qsizetype at = k == 0 && position ? *position : (forward ? 0 : text.size() + 1);
    const qsizetype found = findInPieces(text, matcher, at, forward);
    if (found >= 0) return OutputHit{segments[i].id, found, query.size()};
  }
  return std::nullopt;
}

OutputSearchHits::OutputSearchHits(QScrollArea* scroll, std::function<void()> settle, QObject* parent)
    : QObject(parent), scroll_(scroll), settle_(std::move(settle)) {}

bool OutputSearchHits::step(LiveOutputFeedView* feed, const QString& query, bool forward) {
  // An offset means nothing in another feed or for another query, so the search then starts
  // afresh.
  if (feed != feed_ || query != query_) clear();
  feed_ = feed;
  query_ = query;
  if (!feed) return false;
  const std::optional<OutputHit> next = findOutputHit(feed->shownSegments(), hit_, forward, query);
  unmark();
  hit_ = next;
  if (!hit_) return false;
  mark();
  settle_();
  place();
  return true;
}

void OutputSearchHits::clear() {
  unmark();
  hit_.reset();
  placedAt_ = -1;
}

void OutputSearchHits::unmark() {
  if (markedProse_) markedProse_->setMark(-1, 0);
  if (markedCode_) markedCode_->setExtraSelections({});
  disconnect(markFollowed_);
  markedProse_.clear();
  markedCode_.clear();
}

void OutputSearchHits::mark() {
  QWidget* widget = feed_ ? feed_->segmentWidget(hit_->segment) : nullptr;
  if (auto* prose = qobject_cast<MarkdownTextView*>(widget)) {
    markedProse_ = prose;
    // Placed exactly once its section is written.
    markFollowed_ = connect(prose, &MarkdownTextView::markShown, this, [this] {
      // Only while the view still stands where it was put: once scrolled elsewhere, it is not
      // pulled back to the hit.
      if (placedAt_ >= 0 && scroll_->verticalScrollBar()->value() == placedAt_) place();
    });
    prose->setMark(hit_->at, hit_->length);
    return;
  }
  auto* card = qobject_cast<SmartCodeBlock*>(widget);
  if (!card) return;
  const QString& code = card->inputs().code;
  if (!card->isExpanded() && lineOf(code, hit_->at) >= kClosedCardLines) card->toggleExpanded();
  LineNumberedCodeView* numbered = card->numberedView();
  if (!numbered || card->rendering() != SmartCodeBlock::Rendering::codeCard) return;
  CodeTextView* view = numbered->text();
  QTextDocument* document = view->document();
  // The document's count includes its final paragraph separator, so a hit may end at most at count
  // - 1. Past that the hit stays unmarked, and hitTop() falls back to the card's top.
  if (hit_->at + hit_->length >= document->characterCount()) return;
  QTextEdit::ExtraSelection selection;
  selection.cursor = QTextCursor(document);
  selection.cursor.setPosition(int(hit_->at));
  selection.cursor.setPosition(int(hit_->at + hit_->length), QTextCursor::KeepAnchor);
  selection.format.setBackground(theme::withAlpha(theme::cyan(), 0.45));
  view->setExtraSelections({selection});
  markedCode_ = view;
}

qint64 OutputSearchHits::hitTop() const {
  QWidget* widget = hit_ && feed_ ? feed_->segmentWidget(hit_->segment) : nullptr;
  QWidget* content = scroll_->widget();
  if (!widget || !content || !content->isAncestorOf(widget)) return -1;
  qint64 top = widget->mapTo(content, QPoint(0, 0)).y();
  if (markedProse_) {
    top += std::max<qint64>(0, markedProse_->markTop());
  } else if (markedCode_) {
    // The cast holds because mark() stores nothing but a CodeTextView here.
    const QString& code = static_cast<CodeTextView*>(markedCode_.data())->code();
    top = markedCode_->mapTo(content, QPoint(0, 0)).y() + qint64(lineOf(code, hit_->at)) * CodeTextView::kRowHeight;
  }
  return top;
}

QString OutputSearchHits::markedText() const {
  if (markedProse_) return markedProse_->markedText();
  if (!markedCode_ || markedCode_->extraSelections().isEmpty()) return QString();
  return markedCode_->extraSelections().first().cursor.selectedText();
}

// A third down the view, placed again as what the view comes to is laid
// out (a section of prose shown in place of its estimate).
void OutputSearchHits::place() {
  // Settling the layout can report the mark shown, which would call this again from within the
  // loop.
  if (placing_) return;
  const QScopedValueRollback<bool> placing(placing_, true);
  QScrollBar* bar = scroll_->verticalScrollBar();
  for (int pass = 0; pass < 4; ++pass) {
    const qint64 top = hitTop();
    if (top < 0) return;
    // With a view 600 high, a hit at 1000 scrolls to 800 and one at 100 to 0; the range's end
    // limits it likewise.
    const int target = int(std::clamp<qint64>(top - scroll_->viewport()->height() / 3, 0, bar->maximum()));
    placedAt_ = target;
    if (target == bar->value()) break;
    bar->setValue(target);
    // Read back from the bar, as the markShown handler compares this with the bar's actual value.
    placedAt_ = bar->value();
    settle_();
  }
}

}  // namespace korvantis
