#include "output_task_card.h"

#include "artifacts/live_output_feed_view.h"
#include "artifacts/markdown_text_view.h"
#include "base/after_future.h"
#include "base/background_pool.h"
#include "base/text_head.h"
#include "card_feed.h"
#include "output_logic.h"
#include "ui/window/symbol_icon.h"
#include "ui/window/window_widgets.h"
#include "view_palette.h"

#include <QAbstractScrollArea>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QtConcurrent>

namespace korvantis {

namespace {

// A 1-point line in the hairline colour, at the given strength.
class Hairline : public QWidget {
 public:
  Hairline(double strength, int inset, QWidget* parent) : QWidget(parent), strength_(strength), inset_(inset) {
    setFixedHeight(1);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    QColor c = theme::hairline();
    c.setAlphaF(float(c.alphaF() * strength_));
    p.fillRect(rect().adjusted(inset_, 0, -inset_, 0), c);
  }

 private:
  double strength_;
  int inset_;
};

// Outputs from this many characters on are worked out for their card on a
// worker: ahead, as their run winds up, or else when their card is filled.
constexpr qsizetype kCardFeedAheadCharacters = 64 * 1024;

}  // namespace

OutputTaskCard::OutputTaskCard(Clock& clock, QWidget* parent) : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  auto* header = new QHBoxLayout;
  header->setContentsMargins(16, 14, 16, 0);
  header->setSpacing(6);
  icon_ = new OneLineLabel(this);
  header->addWidget(icon_);
  agent_ = new OneLineLabel(this);
  agent_->setTextFormat(Qt::PlainText);
  agent_->setFont(theme::font(theme::TextStyle::footnote, QFont::DemiBold));
  header->addWidget(agent_);
  auto* dot = new OneLineLabel(QStringLiteral("·"), this);
  dot->setFont(theme::font(theme::TextStyle::footnote));
  setLabelColor(dot, theme::withAlpha(theme::muted(), 0.4));
  header->addWidget(dot);
  text_ = new OneLineLabel(this);
  text_->setTextFormat(Qt::PlainText);
  text_->setFont(theme::font(theme::TextStyle::footnote));
  setLabelColor(text_, theme::muted());
  text_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  header->addWidget(text_, 1);
  state_ = new OneLineLabel(this);
  header->addWidget(state_);
  elapsed_ = new OneLineLabel(this);
  elapsed_->setFont(theme::font(theme::TextStyle::caption));
  setLabelColor(elapsed_, theme::muted());
  header->addWidget(elapsed_);
  column->addLayout(header);
  auto* feedBox = new QVBoxLayout;
  feedBox->setContentsMargins(16, 0, 16, 14);
  feed_ = new LiveOutputFeedView(clock, this);
  feedBox->addWidget(feed_);
  column->addLayout(feedBox);
  column->addWidget(new Hairline(0.6, 16, this));
}

void OutputTaskCard::show(const TaskItem& task, const QDateTime& now) {
  if (!shown_ || task.agent != task_.agent) {
    const QColor colour = agentColor(task.agent);
    icon_->setPixmap(symbolIconPixmap(task.agent.icon, 10));
    agent_->setText(task.agent.name);
    setLabelColor(agent_, colour);
  }
  // One line of the task's text: its head is all that can show of it.
  if (!shown_ || task.text != task_.text)
    text_->setText(
        QFontMetrics(text_->font()).elidedText(oneLineTextHead(task.text).simplified(), Qt::ElideRight, 600));
  if (!shown_ || task.state != task_.state)
    state_->setPixmap(symbolIconPixmap(
        task.state == TaskState::done ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("xmark.circle.fill"),
        11));
  if (const QString elapsed = elapsedSecondsText(task, now); elapsed != elapsed_->text()) elapsed_->setText(elapsed);
  if (!shown_ || task.outputPreview != task_.outputPreview || task.artifacts != task_.artifacts)
    feedStale_ = true;
  task_ = task;
  shown_ = true;
}

QString OutputTaskCard::elapsedText() const { return elapsed_->text(); }
const QWidget* OutputTaskCard::elapsedLabel() const { return elapsed_; }

void OutputTaskCard::layOutTexts() {
  fill();
  feed_->layOutTexts();
}

void OutputTaskCard::layOutBottom(int reach) {
  const QList<int> ids = feed_->shownSegmentIds();
  int covered = 0;
  for (auto it = ids.crbegin(); it != ids.crend() && covered < reach; ++it) {
    QWidget* section = feed_->segmentWidget(*it);
    if (!section) continue;
    auto* text = qobject_cast<MarkdownTextView*>(section);
    if (text) text->layOutProse();
    covered += (text ? text->sizeHint().height() : section->height()) + LiveOutputFeedView::kSectionSpacing;
  }
}

// A text of the feed watches the scroll area it is in, to make the parts of
// itself that come into sight.
void OutputTaskCard::stopFollowing(QAbstractScrollArea* area) {
  ++fillGeneration_;  // what is being worked out is not filled in
  preparing_ = false;
  for (MarkdownTextView* text : findChildren<MarkdownTextView*>()) {
    disconnect(area->verticalScrollBar(), nullptr, text, nullptr);
    area->viewport()->removeEventFilter(text);
  }
}

bool OutputTaskCard::fill() {
  if (!feedStale_) return false;
  feedStale_ = false;
  return fillFrom(task_.outputPreview, task_.artifacts);
}

// The feed shows the last segments only: a long output is joined and cut
// from where they begin. A long reply's was worked out ahead, as its run
// wound up; another long output's is worked out on a worker and shown
// once ready, while the card shows what it showed before.
bool OutputTaskCard::fillFrom(const QString& output, const QList<TaskArtifact>& artifacts) {
  const quint64 generation = ++fillGeneration_;
  preparing_ = false;
  if (const std::optional<PreparedCardFeed> ready = preparedCardFeed(output)) {
    feed_->setPreparedInputs(ready->text, ready->segments, ready->prose, artifacts);
    return true;
  }
  if (output.size() < kCardFeedAheadCharacters) {
    feed_->setInputs(cardOutputText(output), artifacts, false);
    return true;
  }
  QFuture<PreparedCardFeed> preparing = QtConcurrent::run(&backgroundPool(), [output] { return prepareCardFeed(output); });
  preparing_ = true;
  afterFuture(preparing, this, [this, generation, artifacts](const PreparedCardFeed& ready) {
    if (generation != fillGeneration_) return;
    preparing_ = false;
    feed_->setPreparedInputs(ready.text, ready.segments, ready.prose, artifacts);
    Q_EMIT filled();
  });
  return false;
}

}  // namespace korvantis
