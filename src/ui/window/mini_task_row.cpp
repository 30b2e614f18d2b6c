#include "mini_task_row.h"

#include "base/frame_step.h"
#include "base/text_head.h"
#include "circular_progress.h"
#include "model/app_language.h"
#include "theme.h"
#include "ticker.h"
#include "window_texts.h"
#include "window_widgets.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

namespace korvantis {

QColor taskStateColor(TaskState state) {
  switch (state) {
    case TaskState::queued: return theme::muted();
    case TaskState::running: return theme::accent();
    case TaskState::done: return theme::green();
    case TaskState::failed: return theme::red();
  }
  return theme::muted();
}

namespace {

// The thin bar along the bottom of a running task's row.
class ProgressBarStrip : public QWidget {
 public:
  explicit ProgressBarStrip(QWidget* parent) : QWidget(parent) { setFixedHeight(2); }
  double fraction = 0;
  QColor color;
  // How wide the bar is drawn, in pixels of the screen.
  int drawnWidth() const { return int(std::round(width() * qBound(0.0, fraction, 1.0) * devicePixelRatioF())); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double w = width() * qBound(0.0, fraction, 1.0);
    if (w <= 0) return;
    QLinearGradient g(0, 0, w, 2);
    g.setColorAt(0, color);
    g.setColorAt(1, theme::withAlpha(color, 0.6));
    p.setOpacity(0.35);
    QPainterPath path;
    path.addRoundedRect(QRectF(0, 0, w, 2), 1, 1);
    p.fillPath(path, g);
  }
};

}  // namespace

MiniTaskRow::MiniTaskRow(Clock* clock, QWidget* parent)
    : QWidget(parent), clock_(clock), ticker_(new Ticker(clock, 1000, [this] { refreshProgress(); }, this)) {
  setAttribute(Qt::WA_Hover);
  setCursor(Qt::PointingHandCursor);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);

  auto* line = new QHBoxLayout;
  line->setContentsMargins(8, 7, 8, 7);
  line->setSpacing(8);
  dot_ = new Dot(7, 0, this);
  line->addWidget(dot_);

  auto* textBlock = new QVBoxLayout;
  textBlock->setSpacing(2);
  text_ = new ElidedLabel(theme::font(theme::TextStyle::caption), theme::primaryText(), this);
  textBlock->addWidget(text_);
  auto* meta = new QHBoxLayout;
  meta->setSpacing(4);
  const QFont c2 = theme::font(theme::TextStyle::caption2);
  // A long agent name is cut short, not the sidebar made wider for it.
  agent_ = new ElidedLabel(c2, theme::muted(), this);
  agent_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);  // whole when it fits
  separator_ = plainLabel(QStringLiteral("·"), c2, theme::muted(), this);
  state_ = plainLabel(QString(), c2, theme::muted(), this);
  meta->addWidget(agent_);
  meta->addWidget(separator_);
  meta->addWidget(state_);
  meta->addStretch(1);
  textBlock->addLayout(meta);
  line->addLayout(textBlock, 1);

  elapsed_ = plainLabel(QString(), theme::systemFont(9, QFont::Medium, true),
                        theme::withAlpha(theme::muted(), 0.6), this);
  line->addWidget(elapsed_);
  ring_ = new CircularProgress(this, clock_);
  ring_->setFixedSize(22, 22);
  line->addWidget(ring_);
  retry_ = new QToolButton(this);
  retry_->setAutoRaise(true);
  // Its symbol is drawn when a failed task first shows it (see setItem):
  // most rows never do.
  retry_->setIconSize(QSize(12, 12));
  retry_->setAccessibleName(QStringLiteral("Retry task"));
  retry_->setCursor(Qt::PointingHandCursor);
  connect(retry_, &QToolButton::clicked, this, [this] {
    if (onRetry_) onRetry_();
  });
  line->addWidget(retry_);
  outer->addLayout(line);

  auto* barBox = new QHBoxLayout;
  barBox->setContentsMargins(4, 0, 4, 4);
  bar_ = new ProgressBarStrip(this);
  barBox->addWidget(bar_);
  outer->addLayout(barBox);
  setItem(TaskItem{}, false, {});
}

void MiniTaskRow::setItem(const TaskItem& item, bool isSelected, std::function<void()> onRetry) {
  onRetry_ = item.state == TaskState::failed ? std::move(onRetry) : std::function<void()>();
  // The queue is set again at every streamed piece of a running task, which
  // changes only its progress (and its output preview, not shown here): the
  // labels, dot and ring are touched only when what they show changed, and
  // the row is painted again only when its selection did.
  const bool first = !hasItem_;
  const bool selectionChanged = first || isSelected != selected_;
  const bool stateChanged = first || item.state != item_.state;
  const bool agentChanged = first || item.agent != item_.agent;
  const bool textChanged = first || item.text != item_.text;
  const bool timesChanged = stateChanged || item.startedAt != item_.startedAt ||
                            item.finishedAt != item_.finishedAt || item.createdAt != item_.createdAt;
  hasItem_ = true;
  item_ = item;
  selected_ = isSelected;
  const QColor stateColor = taskStateColor(item.state);
  const QColor agentColour = agentColor(item.agent);
  if (stateChanged) {
    dot_->setColor(stateColor);
    dot_->setGlow(theme::withAlpha(stateColor, 0.5), 3);
    state_->setText(taskStateRawValue(item.state));
    setLabelColor(state_, stateColor);
  }
  // One line of the task's text shows: the row takes its head, not the
  // megabytes of a pasted task, which it would measure at every layout.
  if (textChanged) {
    const QString head = oneLineTextHead(item.text);
    text_->setFullText(head);
    setAccessibleName(head);
  }
  if (selectionChanged) setLabelColor(text_, isSelected ? QColor(Qt::white) : theme::primaryText());
  if (agentChanged) {
    agent_->setFullText(item.agent.name);
    setLabelColor(agent_, agentColour);
    ring_->setColor(agentColour);
    static_cast<ProgressBarStrip*>(bar_)->color = agentColour;
    bar_->update();
  }
  if (timesChanged) {
    const std::optional<QString> elapsed =
        taskStateIsTerminal(item.state) ? miniTaskElapsedText(item) : std::nullopt;
    elapsed_->setText(elapsed.value_or(QString()));
    elapsed_->setVisible(elapsed.has_value());
  }
  ring_->setVisible(isRunning());
  bar_->setVisible(isRunning());
  retry_->setVisible(bool(onRetry_));
  // Only a shown button needs its tip (the language is read from the
  // settings file: not for every row of every progress step) and its symbol.
  if (onRetry_) {
    if (retry_->icon().isNull())
      retry_->setIcon(QIcon(tintedSymbol(QStringLiteral("arrow.clockwise"), theme::cyan(), 12)));
    retry_->setToolTip(bilingual(appLanguageCurrent(), QStringLiteral("Retry task"),
                                 QStringLiteral("Повторить задачу")));
  }
  refreshProgress();
  if (isRunning() && isVisible())
    ticker_->start();
  else if (!isRunning())
    ticker_->stop();
  if (selectionChanged) update();
}

// The progress creeps on with every piece of a running task's output: the
// ring eases on the slow frame steps, and the bar is painted again at the
// next of them only when it grew by a pixel, not once for each piece as it
// arrives.
void MiniTaskRow::refreshProgress() {
  if (!isRunning()) return;
  const double p = item_.displayProgress(clock_->now());
  ring_->setProgress(p);
  auto* bar = static_cast<ProgressBarStrip*>(bar_);
  if (bar->fraction == p) return;
  const int drawn = bar->drawnWidth();
  bar->fraction = p;
  if (bar->drawnWidth() != drawn) paintBarAtNextStep();
}

void MiniTaskRow::paintBarAtNextStep() {
  if (barPaint_ || bar_->isHidden()) return;
  barPaint_ = FrameStep::of(*clock_).nextSlow(this, [this] {
    barPaint_.reset();
    bar_->update();
  });
}

QString MiniTaskRow::elapsedText() const { return elapsed_->isHidden() ? QString() : elapsed_->text(); }
bool MiniTaskRow::showsProgressRing() const { return !ring_->isHidden(); }
bool MiniTaskRow::showsProgressBar() const { return !bar_->isHidden(); }
bool MiniTaskRow::showsRetry() const { return !retry_->isHidden(); }
QString MiniTaskRow::stateText() const { return state_->text(); }
QString MiniTaskRow::taskText() const { return text_->fullText(); }

void MiniTaskRow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  if (hovered_) {
    // Grows by 1 % about the centre while the pointer is over it.
    const double dx = r.width() * 0.005, dy = r.height() * 0.005;
    r = r.adjusted(-dx + 0.5, -dy + 0.5, dx - 0.5, dy - 0.5);
  }
  QPainterPath path;
  path.addRoundedRect(r, 9, 9);
  QColor fill = theme::rgb(0.1, 0.105, 0.14, 0.65);
  if (selected_)
    fill = theme::withAlpha(theme::accent(), 0.15);
  else if (hovered_)
    fill = theme::rgb(0.102, 0.106, 0.145);
  p.fillPath(path, fill);
  p.setPen(QPen(selected_ ? theme::withAlpha(theme::accent(), 0.4) : theme::hairline(), 1));
  p.drawPath(path);
}

void MiniTaskRow::enterEvent(QEnterEvent* event) {
  hovered_ = true;
  update();
  QWidget::enterEvent(event);
}

void MiniTaskRow::leaveEvent(QEvent* event) {
  hovered_ = false;
  update();
  QWidget::leaveEvent(event);
}

void MiniTaskRow::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
    Q_EMIT clicked();
  QWidget::mouseReleaseEvent(event);
}

void MiniTaskRow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (isRunning()) {
    refreshProgress();
    ticker_->start();
  }
}

void MiniTaskRow::hideEvent(QHideEvent* event) {
  ticker_->stop();
  QWidget::hideEvent(event);
}

}  // namespace korvantis
