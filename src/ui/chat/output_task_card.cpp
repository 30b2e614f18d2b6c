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

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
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

bool OutputTaskCard::show(const TaskItem& task, const QDateTime& now, bool tabShown) {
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
  // The output is laid out when the card is on screen: a task that ends
  // while another tab is in front costs nothing here. A card about to be
  // shown in the tab on screen (also in a list shown after its cards)
  // fills it first, so that the show sizes and places what it holds
  // before the next paint (filled once shown, each new section would be
  // shown on a later turn, painted where it was first put, on top of the
  // others, all of them laid out at once).
  if (!tabShown) return false;
  return fillFeed();
}

QString OutputTaskCard::elapsedText() const { return elapsed_->text(); }
const QWidget* OutputTaskCard::elapsedLabel() const { return elapsed_; }

void OutputTaskCard::layOutTexts() {
  fillFeed();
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

void OutputTaskCard::showEvent(QShowEvent* event) {
  fillFeed();
  QWidget::showEvent(event);
}

bool OutputTaskCard::fillFeed() {
  if (!feedStale_) return false;
  feedStale_ = false;
  fillFrom(task_.outputPreview, task_.artifacts);
  return true;
}

// The feed shows the last segments only: a long output is joined and cut
// from where they begin. A long reply's was worked out ahead, as its run
// wound up; another long output's is worked out on a worker and shown
// once ready, while the card shows what it showed before.
void OutputTaskCard::fillFrom(const QString& output, const QList<TaskArtifact>& artifacts) {
  const quint64 generation = ++fillGeneration_;
  if (const std::optional<PreparedCardFeed> ready = preparedCardFeed(output)) {
    feed_->setPreparedInputs(ready->text, ready->segments, ready->prose, artifacts);
    return;
  }
  if (output.size() < kCardFeedAheadCharacters) {
    feed_->setInputs(cardOutputText(output), artifacts, false);
    return;
  }
  QFuture<PreparedCardFeed> preparing = QtConcurrent::run(&backgroundPool(), [output] { return prepareCardFeed(output); });
  afterFuture(preparing, this, [this, generation, artifacts](const PreparedCardFeed& ready) {
    if (generation == fillGeneration_) feed_->setPreparedInputs(ready.text, ready.segments, ready.prose, artifacts);
  });
}

}  // namespace korvantis
