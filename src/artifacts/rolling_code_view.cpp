#include "rolling_code_view.h"

#include "artifacts/code_text_view.h"
#include "base/text.h"

#include <QStringList>
#include <QVBoxLayout>

namespace korvantis {

struct TypewriterLineView::Task {
  int target = 0;
  ScheduledCallHandle pending;
};

TypewriterLineView::TypewriterLineView(Clock& clock, QWidget* parent)
    : QWidget(parent), clock_(clock) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  view_ = new CodeTextView(this);
  view_->setObjectName(QStringLiteral("typewriterText"));
  layout->addWidget(view_);
}

TypewriterLineView::~TypewriterLineView() {
  for (const auto& task : tasks_)
    if (task->pending) task->pending->cancel();
}

QString TypewriterLineView::shownText() const {
  return revealedCount_ >= fullCount_ ? fullText_ : firstGraphemes(fullText_, revealedCount_);
}

void TypewriterLineView::setFullText(const QString& text, const QString& lang) {
  const bool langChanged = lang != lang_;
  lang_ = lang;
  if (text == fullText_) {
    if (langChanged) render();
    return;
  }
  fullText_ = text;
  fullCount_ = graphemeCount(text);
  if (!text.startsWith(lastFullText_)) revealedCount_ = fullCount_;
  lastFullText_ = text;
  render();
  if (isVisible()) startTyping();
}

void TypewriterLineView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  handleAppear();
}

// Typing runs only while the line is on screen; hidden, it stops, and the
// next appearance types the line from the beginning.
void TypewriterLineView::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  for (const auto& task : tasks_)
    if (task->pending) task->pending->cancel();
  tasks_.clear();
}

void TypewriterLineView::handleAppear() {
  lastFullText_ = fullText_;
  revealedCount_ = 0;
  render();
  startTyping();
}

void TypewriterLineView::startTyping() {
  if (revealedCount_ >= fullCount_) return;
  if (fullCount_ > 1000) {
    revealedCount_ = fullCount_;
    render();
    return;
  }
  auto task = std::make_shared<Task>();
  task->target = fullCount_;
  tasks_.push_back(task);
  step(task);
}

// One step of one typing task: every task adds to the same count until it
// reaches the length the line had when the task started.
void TypewriterLineView::step(std::shared_ptr<Task> task) {
  task->pending.reset();
  if (revealedCount_ >= task->target) {
    std::erase(tasks_, task);
    return;
  }
  ++revealedCount_;
  render();
  task->pending = clock_.schedule(stepMs(task->target), this, [this, task] { step(task); });
}

void TypewriterLineView::render() { view_->setCode(shownText(), lang_); }

QPair<QString, QString> RollingCodeView::splitLines(const QString& code) {
  QStringList pieces = code.split(QLatin1Char('\n'));
  if (pieces.size() >= 6) pieces = pieces.mid(pieces.size() - 5);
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
