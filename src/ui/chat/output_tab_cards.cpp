// The output tab's cards of finished tasks: which tasks get one, filling
// them with their output a frame's worth at a time, the card of a run about
// to end made ahead, and the cards of tasks gone let go a card a turn.
#include "output_tab_view.h"

#include "artifacts/live_output_feed_view.h"
#include "base/frame_step.h"
#include "base/text_head.h"
#include "artifacts/live_output_segments.h"
#include "artifacts/markdown_text_view.h"
#include "artifacts/streaming_manager.h"
#include "artifacts/text_styles.h"
#include "housekeeping/output_line_joining.h"
#include "model/chat_view_model.h"
#include "orchestration/app_view_model.h"
#include "output_logic.h"
#include "output_search_hits.h"
#include "output_task_card.h"
#include "output_welcome_view.h"
#include "ui/window/empty_state_view.h"
#include "ui/window/symbol_icon.h"
#include "ui/window/thinking_indicator_view.h"
#include "ui/window/window_widgets.h"
#include "view_palette.h"

#include <QApplication>
#include <QClipboard>
#include <QHideEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace korvantis {

// How many of the newest finished tasks get cards: tasks that finish while
// the tab is open add theirs to those already shown.
int OutputTabView::cardsInUse(const QList<TaskItem>& finished) {
  if (allCards_) return int(finished.size());
  if (lastFinishedCount_ > 0 && finished.size() > lastFinishedCount_)
    shownCards_ += int(finished.size() - lastFinishedCount_);
  lastFinishedCount_ = finished.size();
  return int(std::min<qsizetype>(shownCards_, finished.size()));
}

// Cards for older tasks until the cards fill the view twice over: a view
// that cannot be scrolled would never ask for them.
void OutputTabView::fillWithCards() {
  if (dormant_ || allCards_ || addingCards_ || taskList_->isHidden()) return;
  while (shownCards_ < lastFinishedCount_) {
    settleLayout();
    if (scroll_->widget()->height() >= 2 * scroll_->viewport()->height()) break;
    showOlderCards();
  }
}

// The next page of older cards above those shown, the view kept where it is.
void OutputTabView::showOlderCards() {
  if (allCards_ || addingCards_ || shownCards_ >= lastFinishedCount_) return;
  addingCards_ = true;
  QScrollBar* bar = scroll_->verticalScrollBar();
  const int fromBottom = bar->maximum() - bar->value();
  shownCards_ += kCardPage;
  syncCards(finishedTasksForOutput(vm_.taskQueue()));
  fillCards();
  settleLayout();
  bar->setValue(bar->maximum() - fromBottom);
  addingCards_ = false;
}

OutputTaskCard* OutputTabView::makeCard() {
  auto* card = new OutputTaskCard(clock_, taskList_);
  connect(card, &OutputTaskCard::filled, this, [this, card] { cardFilled(card); });
  return card;
}

// The cards whose output is yet to be shown are filled newest first (the
// view mostly stands at its bottom), as many in one turn as take a frame of
// the main thread, and one at a time of those worked out on a worker; the
// rest in the turns after. A session of long replies that comes while
// another tab is in front is shown, a card at a time, from what is in sight.
bool OutputTabView::fillCards() {
  if (cardFillTurn_) cardFillTurn_->cancel();
  cardFillTurn_.reset();
  if (cardFilling_ && !cardFilling_->isPreparing()) cardFilling_ = nullptr;
  if (dormant_ || !isVisible() || taskList_->isHidden() || cardFilling_) return false;
  const qint64 started = clock_.monotonicMs();
  bool filled = false;
  for (auto it = cardOrder_.crbegin(); it != cardOrder_.crend(); ++it) {
    OutputTaskCard* card = *it;
    if (!card->needsFill()) continue;
    if (filled && clock_.monotonicMs() - started >= kCardFillMs) {
      cardFillTurn_ = clock_.schedule(0, this, [this] {
        cardFillTurn_.reset();
        fillCardsKeepingPlace();
      });
      break;
    }
    if (card->fill()) {
      filled = true;
    } else {
      cardFilling_ = card;
      break;
    }
  }
  return filled;
}

// Cards filled on a later turn grow: the view keeps to what it shows.
void OutputTabView::fillCardsKeepingPlace() {
  const ViewAnchor anchor = viewAnchor();
  if (!fillCards()) return;
  settleLayout();
  restoreAnchor(anchor);
}

void OutputTabView::cardFilled(OutputTaskCard* card) {
  if (cardFilling_ == card) cardFilling_ = nullptr;
  if (dormant_ || !cardOrder_.contains(card)) return;
  if (isVisible() && !taskList_->isHidden()) {
    const ViewAnchor anchor = viewAnchor();
    settleLayout();
    restoreAnchor(anchor);
  }
  fillCardsKeepingPlace();
}

// While the tab is out of sight, the cards of tasks that left the queue go
// (their memory with them); the rest waits until it is shown again.
void OutputTabView::retireGoneCards() {
  QSet<QUuid> ids;
  for (const TaskItem& task : vm_.taskQueue()) ids.insert(task.id);
  for (auto it = cardByID_.begin(); it != cardByID_.end();) {
    if (ids.contains(it.key())) {
      ++it;
      continue;
    }
    cards_->removeWidget(it.value());
    cardOrder_.removeAll(it.value());
    retireCard(it.value());
    it = cardByID_.erase(it);
  }
}

// A card that goes leaves the view at once, and is deleted a card a turn (a
// card of a long reply holds many widgets: a session of them emptied or
// replaced would otherwise go in one step); meanwhile its texts no longer
// follow the view.
void OutputTabView::retireCard(OutputTaskCard* card) {
  if (cardFilling_ == card) cardFilling_ = nullptr;
  card->hide();
  card->stopFollowing(scroll_);
  retired_.append(card);
  if (!retireTurn_) retireTurn_ = clock_.schedule(0, this, [this] { deleteRetiredCard(); });
}

void OutputTabView::deleteRetiredCard() {
  retireTurn_.reset();
  if (retired_.isEmpty()) return;
  delete retired_.takeFirst().data();
  if (!retired_.isEmpty()) retireTurn_ = clock_.schedule(0, this, [this] { deleteRetiredCard(); });
}

// What the view shows: its bottom, or a card and how far into it the view's
// top lies (placed, not yet laid out anew).
OutputTabView::ViewAnchor OutputTabView::viewAnchor() const {
  ViewAnchor anchor;
  const QScrollBar* bar = scroll_->verticalScrollBar();
  if (bottomHold_ || keptAtBottom_ || bar->value() >= bar->maximum() - 4) {
    anchor.bottom = true;
    return anchor;
  }
  for (OutputTaskCard* card : cardOrder_) {
    const int y = card->mapTo(scroll_->widget(), QPoint(0, 0)).y();
    if (y + card->height() <= bar->value()) continue;
    anchor.card = card;
    anchor.offset = bar->value() - y;
    break;
  }
  return anchor;
}

void OutputTabView::restoreAnchor(const ViewAnchor& anchor) {
  QScrollBar* bar = scroll_->verticalScrollBar();
  if (anchor.bottom) bar->setValue(bar->maximum());
  else if (anchor.card) bar->setValue(anchor.card->mapTo(scroll_->widget(), QPoint(0, 0)).y() + anchor.offset);
}

// A run about to end: its card is made and given the run's output now; on
// the next turn it is shown out of sight beside the list, at the list's
// width, and on the one after, the texts of what the view shows of it are
// laid out. Its end then only puts it in its place, and the paint that
// shows it finds those texts laid out at the width it has there.
void OutputTabView::stageCard(QUuid taskID, const QString& output, const QList<TaskArtifact>& artifacts) {
  dropStagedCard();
  if (!isVisible() || taskList_->isHidden() || output.isEmpty() || cardByID_.contains(taskID)) return;
  OutputTaskCard* card = makeCard();
  card->fillAhead(output, artifacts);
  stagedTask_ = taskID;
  staged_ = card;
  stageStep_ = Clock::system().schedule(0, this, [this, card] {
    stageStep_.reset();
    const int width = taskList_->width();
    if (staged_ != card || taskList_->isHidden() || width <= 0) return;
    card->setGeometry(-2 * width, 0, width, card->sizeHint().height());
    card->QWidget::show();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    stageStep_ = Clock::system().schedule(0, this, [this, card] {
      stageStep_.reset();
      if (staged_ != card) return;
      card->layOutBottom(scroll_->viewport()->height());
      QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    });
  });
}

void OutputTabView::dropStagedCard() {
  if (stageStep_) stageStep_->cancel();
  stageStep_.reset();
  if (staged_) {
    staged_->stopFollowing(scroll_);
    staged_->hide();
    staged_->deleteLater();
  }
  staged_ = nullptr;
}

// The card made ahead for the task, taken out of its staging.
OutputTaskCard* OutputTabView::takeStagedCard(QUuid taskID) {
  if (!staged_ || stagedTask_ != taskID) return nullptr;
  OutputTaskCard* card = staged_;
  staged_ = nullptr;
  if (stageStep_) stageStep_->cancel();
  stageStep_.reset();
  return card;
}

bool OutputTabView::syncCards(const QList<TaskItem>& allFinished) {
  const QDateTime now = vm_.clock().now();
  const int inUse = cardsInUse(allFinished);
  const QList<TaskItem> finished = allFinished.mid(allFinished.size() - inUse);
  QList<OutputTaskCard*> wanted;
  QSet<OutputTaskCard*> kept;
  bool changed = false;
  for (const TaskItem& task : finished) {
    OutputTaskCard* card = cardByID_.value(task.id);
    if (!card) {
      card = takeStagedCard(task.id);
      if (!card) card = makeCard();
      cardByID_.insert(task.id, card);
    }
    card->show(task, now);
    wanted << card;
    kept.insert(card);
  }
  for (auto it = cardByID_.begin(); it != cardByID_.end();) {
    if (!kept.contains(it.value())) {
      cards_->removeWidget(it.value());
      retireCard(it.value());
      it = cardByID_.erase(it);
    } else {
      ++it;
    }
  }
  if (wanted != cardOrder_) {
    for (int i = 0; i < wanted.size(); ++i) {
      if (cards_->indexOf(wanted[i]) != i) {
        cards_->removeWidget(wanted[i]);
        cards_->insertWidget(i, wanted[i]);
      }
      // A card made in a hidden list is shown with the list, laid out once
      // at its width; shown now, it would be laid out at a guess first.
      if (wanted[i]->isHidden()) wanted[i]->QWidget::show();
    }
    cardOrder_ = wanted;
    changed = true;
  }
  // A card made ahead for a task that is gone, or that ended without one.
  if (staged_) {
    const QList<TaskItem>& queue = vm_.taskQueue();
    const auto task = std::find_if(queue.cbegin(), queue.cend(), [&](const TaskItem& t) { return t.id == stagedTask_; });
    if (task == queue.cend() || taskStateIsTerminal(task->state)) dropStagedCard();
  }
  return changed;
}

}  // namespace korvantis
