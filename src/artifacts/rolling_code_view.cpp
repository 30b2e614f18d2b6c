/*
 * Shows the tail of growing code, with the finished lines in one view and the last line typed out
 * in another. RollingCodeView cuts the code and passes the last line to TypewriterLineView, which
 * keeps a count of revealed characters and a list of typing tasks. No timer drives the count:
 * catchUp works it out from the clock whenever it is read or drawn, while a booked frame redraws
 * the line as long as tasks remain.
 */
#include "rolling_code_view.h"

#include "artifacts/code_text_view.h"
#include "base/frame_step.h"
#include "base/text.h"

#include <QStringList>
#include <QVBoxLayout>

namespace korvantis {

TypewriterLineView::TypewriterLineView(Clock& clock, QWidget* parent)
    : QWidget(parent), clock_(clock) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  view_ = new CodeTextView(this);
  view_->setObjectName(QStringLiteral("typewriterText"));
  layout->addWidget(view_);
}

TypewriterLineView::~TypewriterLineView() { stopTyping(); }

int TypewriterLineView::revealedCount() const {
  catchUp();
  return revealedCount_;
}

int TypewriterLineView::runningTasks() const {
  catchUp();
  return int(tasks_.size());
}

QString TypewriterLineView::shownText() const {
  catchUp();
  return revealedCount_ >= fullCount_ ? fullText_ : firstGraphemes(fullText_, revealedCount_);
}

void TypewriterLineView::setFullText(const QString& text, const QString& lang) {
  const bool langChanged = lang != lang_;
  lang_ = lang;
  if (text == fullText_) {
    if (langChanged) render();
    return;
  }
  // Steps already due are taken against the old text first, since the comparison below may keep
  // the count as the starting point for the new one.
  catchUp();
  fullText_ = text;
  fullCount_ = graphemeCount(text);
  // Going from "ab" to "abc" keeps the count and types the "c". An empty previous text is a prefix
  // of any text, so a line that follows it is typed from its start.
  if (!text.startsWith(lastFullText_)) revealedCount_ = fullCount_;
  lastFullText_ = text;
  if (isVisible()) startTyping();
  render();
}

void TypewriterLineView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  handleAppear();
}

// Typing runs only while the line is on screen; hidden, it stops, and the
// next appearance types the line from the beginning.
void TypewriterLineView::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  stopTyping();
}

void TypewriterLineView::stopTyping() {
  tasks_.clear();
  if (frame_) frame_->cancel();
  frame_.reset();
}

void TypewriterLineView::handleAppear() {
  lastFullText_ = fullText_;
  revealedCount_ = 0;
  startTyping();
  render();
}

// A task takes its first step at once, the next ones a step apart.
void TypewriterLineView::startTyping() {
  if (revealedCount_ >= fullCount_) return;
  if (fullCount_ > 1000) {
    revealedCount_ = fullCount_;
    return;
  }
  const int step = stepMs(fullCount_);
  ++revealedCount_;
  // Tasks still running are kept, so a line that grows while it is typed gains characters from
  // several tasks at once. For 3 characters the first shows now, the others after 12 and 24 ms.
  if (revealedCount_ < fullCount_) tasks_.push_back({fullCount_, step, clock_.monotonicMs() + step});
}

void TypewriterLineView::catchUp() const {
  const qint64 now = clock_.monotonicMs();
  for (;;) {
    auto next = tasks_.end();
    // The earliest due step goes first, and one call may take many: 100 ms after a start with 12
    // ms steps, 8 steps are due.
    for (auto it = tasks_.begin(); it != tasks_.end(); ++it)
      if (it->dueMs <= now && (next == tasks_.end() || it->dueMs < next->dueMs)) next = it;
    if (next == tasks_.end()) return;
    // A task whose target is reached, perhaps with the help of others, is dropped when its next
    // step comes due.
    if (revealedCount_ >= next->target) {
      tasks_.erase(next);
      continue;
    }
    ++revealedCount_;
    next->dueMs += next->stepMs;
  }
}

void TypewriterLineView::render() {
  catchUp();
  lastRenderMs_ = clock_.monotonicMs();
  view_->setCode(revealedCount_ >= fullCount_ ? fullText_ : firstGraphemes(fullText_, revealedCount_), lang_);
  scheduleFrame();
}

// The next frame: the clock's first frame step when the next character is
// due and a frame after the last drawing, so that the line is drawn in the
// same pass as the other views that move at that step.
void TypewriterLineView::scheduleFrame() {
  if (tasks_.empty()) {
    if (frame_) frame_->cancel();
    frame_.reset();
    return;
  }
  if (frame_) return;
  qint64 due = tasks_.front().dueMs;
  for (const Task& t : tasks_) due = std::min(due, t.dueMs);
  // With the last drawing at 100 and a step due at 112, the frame is booked for 133 and shows what
  // was typed by then.
  const qint64 at = std::max(due, lastRenderMs_ + kFrameMs);
  frame_ = FrameStep::of(clock_).at(at, this, [this] {
    // The handle must be cleared before render(), because scheduleFrame books nothing while one is
    // held and the drawing would stop.
    frame_.reset();
    render();
  });
}

QPair<QString, QString> RollingCodeView::splitLines(const QString& code) {
  QStringList pieces = code.split(QLatin1Char('\n'));
  if (pieces.size() >= 6) pieces = pieces.mid(pieces.size() - 5);
  // Code ending in a line break has an empty last piece: "a\nb\n" gives "a\nb" as settled and ""
  // as the line being written.
  if (pieces.size() <= 1) return {QString(), pieces.value(0)};
  const QString last = pieces.takeLast();
  return {pieces.join(QLatin1Char('\n')), last};
}

RollingCodeView::RollingCodeView(Clock& clock, QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(12, 12, 12, 12);
  layout->setSpacing(0);
  settled_ = new CodeTextView(this);
  settled_->setObjectName(QStringLiteral("settledText"));
  typewriter_ = new TypewriterLineView(clock, this);
  layout->addWidget(settled_);
  layout->addWidget(typewriter_);
}

void RollingCodeView::setCode(const QString& code, const QString& lang) {
  const auto [settled, last] = splitLines(code);
  settled_->setVisible(!settled.isEmpty());
  if (!settled.isEmpty()) settled_->setCode(settled, lang);
  typewriter_->setFullText(last, lang);
}

}  // namespace korvantis
