// The output tab's run in progress: its prompt banner, the thinking
// indicator and the live feed, filled from the live output's tail at a pace
// set by its cost.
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

void OutputTabView::syncLive() {
  if (dormant_) {
    staleWhileDormant_ = true;
    return;
  }
  const bool live = isLive();
  // The feed of the run before is not shown again with the section.
  if (live && liveSection_->isHidden() && awaitsRun()) liveFeed_->hide();
  liveSection_->setVisible(live);
  // The newest user message only; an older one never stands in for it.
  // The banner shows two lines of it: it is given their head only, so that
  // a pasted task of megabytes is not laid out whole at every step of its
  // run (nor copied to see that it is not blank).
  std::optional<QString> prompt;
  const QList<ChatMessage>& messages = vm_.chat().messages();
  for (auto it = messages.crbegin(); it != messages.crend(); ++it) {
    if (it->role != MessageRole::user) continue;
    if (!QStringView(it->text).trimmed().isEmpty()) prompt = textHead(it->text, kBannerLines);
    break;
  }
  banner_->setVisible(live && prompt.has_value());
  if (prompt && bannerText_->text() != *prompt) bannerText_->setText(*prompt);
  refreshLive();
}

void OutputTabView::refreshLive() {
  const bool live = isLive();
  const QString text = liveText();
  const bool thinking = live && vm_.isSending() && text.isEmpty();
  if (thinking && !thinkingIndicator_) {
    std::optional<TaskItem> selected = vm_.selectedTask();
    const QColor colour = selected ? agentColor(selected->agent) : theme::cyan();
    thinkingIndicator_ = new ThinkingIndicatorView(colour, vm_.appLanguage(), &clock_, thinking_);
    thinkingIndicator_->setContentsMargins(18, 18, 18, 18);
    static_cast<QVBoxLayout*>(thinking_->layout())->insertWidget(0, thinkingIndicator_);
  } else if (!thinking && thinkingIndicator_) {
    thinkingIndicator_->deleteLater();
    thinkingIndicator_ = nullptr;
  }
  thinking_->setVisible(thinking);
  const bool feed = live && !text.isEmpty();
  if (feed && awaitsRun()) {
    // A send shows the live section before its run has begun and cleared
    // the output of the run before, which would be shown and laid out here
    // only to be dropped later in the same step: the feed waits for the
    // next turn and shows what the live output holds then. So does a run
    // that has ended (its final artifacts come in as the send ends, and
    // the section goes with it in the same step): the feed keeps what it
    // shows until the next turn, when it is gone or filled anew.
    if (!feedFill_) feedFill_ = clock_.schedule(0, this, [this] {
      feedFill_.reset();
      fillLiveFeed();
    });
  } else {
    liveFeed_->setVisible(feed);
    if (feed && feedFilled_ && vm_.isSending() && clock_.monotonicMs() < nextFeedFillMs_) {
      // The last fill's share of the main thread is not over yet: the next
      // comes at the first frame step after it, with the other views that
      // move then.
      if (!feedFill_) feedFill_ = FrameStep::of(clock_).at(nextFeedFillMs_, this, [this] {
        feedFill_.reset();
        fillLiveFeed();
      });
    } else if (feed) {
      fillLiveFeed();
    }
  }
  const bool copyShown = live && !text.isEmpty();
  if (copyShown == copyButton_->isHidden()) {
    copyButton_->setVisible(copyShown);
    placeCopyButton();
    if (copyShown) copyButton_->raise();
  }
  if (searchBar_) searchBar_->recount();
}

void OutputTabView::fillLiveFeed() {
  // Cut at its front inside a code block, the output is shown from that
  // block's opening line on, so that its code reads as code.
  const QString text = withOpenFence(liveText(), vm_.streaming().cachedLiveOutputOpenFence());
  if (!isLive() || text.isEmpty()) return;
  // Each drained piece of a reply comes by here; the feed is redone only
  // when what it shows has changed.
  const QList<TaskArtifact>& artifacts = vm_.streaming().liveArtifacts();
  const bool sending = vm_.isSending();
  if (!feedFilled_ || text != feedText_ || sending != feedSending_ || artifacts != feedArtifacts_) {
    const qint64 started = clock_.monotonicMs();
    // While it streams, only the tail that the view shows at its bottom is
    // laid out, and a new piece only lengthens it.
    if (!sending && liveTailScale_ > 1) {
      // The run is over: the next one starts from the view's own rows.
      liveTailScale_ = 1;
      fitLiveTail();
    }
    QString tail = sending ? liveTail_.tailOf(text) : text;
    liveFeed_->setInputs(summarizeAgentOutput(tail), artifacts, sending);
    feedFilled_ = true;
    feedText_ = text;
    feedSending_ = sending;
    feedArtifacts_ = artifacts;
    liveFeed_->show();
    // The feed follows the output at its bottom: placed there now, before
    // the paint, so that the paint lays out the texts in sight only, not
    // every new one where it was first put, on top of the others.
    if (!taskList_->isHidden()) {
      settleLayoutFully();
      // A tail of as many lines as the view has rows that is still shorter
      // than the view (its lines joined, or much of it code in a card) is
      // taken longer, from now on.
      const auto fallsShort = [&] {
        const int viewHeight = scroll_->viewport()->height();
        if (!sending || tail.size() >= text.size() || liveFeed_->height() >= viewHeight) return false;
        // All of it is in sight: its texts not written yet are written now,
        // at the heights their lines take rather than as estimated.
        liveFeed_->layOutTexts();
        settleLayoutFully();
        return liveFeed_->height() < viewHeight;
      };
      while (liveTailScale_ < kLiveTailScaleLimit && fallsShort()) {
        liveTailScale_ *= 2;
        fitLiveTail();
        liveTail_.reset();
        tail = liveTail_.tailOf(text);
        liveFeed_->setInputs(summarizeAgentOutput(tail), artifacts, sending);
        settleLayoutFully();
      }
      scroll_->verticalScrollBar()->setValue(scroll_->verticalScrollBar()->maximum());
    }
    const qint64 ended = clock_.monotonicMs();
    nextFeedFillMs_ = ended + kFeedFillShare * (ended - started);
    return;
  }
  liveFeed_->show();
}

}  // namespace korvantis
