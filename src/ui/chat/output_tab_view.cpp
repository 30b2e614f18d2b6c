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

namespace {

// The transparent element at the bottom of the tab's list that scrolling to
// the end aims at.
constexpr int kBottomAnchorHeight = 20;
// The least height of the welcome screen's own scroll view.
constexpr int kWelcomeMinimumHeight = 120;

}  // namespace

// ------------------------------------------------------------------ the tab

OutputTabView::OutputTabView(AppViewModel& viewModel, bool pulse, OutputSearchState& search, Clock& clock,
                             QWidget* parent)
    : QWidget(parent), vm_(viewModel), search_(search), clock_(clock) {
  setObjectName(QStringLiteral("OutputTabView"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  // The search bar goes first, made when the search is first opened.
  column_ = column;
  scroll_ = new QScrollArea(this);
  // The output grows and keeps at its bottom at every streamed piece: its
  // bar is painted only when that moved its handle on screen.
  scroll_->setVerticalScrollBar(new SteadyScrollBar(Qt::Vertical));
  hits_ = new OutputSearchHits(scroll_, [this] { settleLayoutFully(); }, this);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setWidgetResizable(true);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The session restored at launch mostly brings more cards than the view
  // holds: they are made and laid out with the scroll bar shown, at the
  // width they keep, not laid out once more when the bar comes on a later
  // turn. A session that does not fill the view loses the bar as the
  // restore ends, and its few texts take the whole width then.
  if (vm_.isRestoringSession) scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  auto* content = new QWidget(scroll_);
  auto* stack = new QVBoxLayout(content);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(0);

  // The welcome and start screens go first, made when first shown.
  content_ = content;
  contentStack_ = stack;

  taskList_ = new QWidget(content);
  auto* list = new QVBoxLayout(taskList_);
  list->setContentsMargins(0, 0, 0, 0);
  list->setSpacing(0);
  cards_ = new QVBoxLayout;
  cards_->setSpacing(0);
  list->addLayout(cards_);

  liveSection_ = new QWidget(taskList_);
  auto* live = new QVBoxLayout(liveSection_);
  live->setContentsMargins(0, 0, 0, 0);
  live->setSpacing(0);
  banner_ = new QWidget(liveSection_);
  banner_->setObjectName(QStringLiteral("promptBanner"));
  banner_->setAttribute(Qt::WA_StyledBackground);
  banner_->setStyleSheet(QStringLiteral("#promptBanner { background: %1; border-bottom: 1px solid %2; }")
                             .arg(theme::css(theme::withAlpha(theme::panel(), 0.7)), theme::css(theme::hairline())));
  auto* bannerRow = new QHBoxLayout(banner_);
  // The copy button stands at the banner's trailing end while output shows:
  // the prompt keeps clear of it.
  bannerRow->setContentsMargins(14, 10, 14 + 28 + 10, 10);
  bannerRow->setSpacing(8);
  auto* pin = new OneLineLabel(banner_);
  pin->setPixmap(symbolIconPixmap(QStringLiteral("pin.fill"), 10));
  bannerRow->addWidget(pin, 0, Qt::AlignTop);
  // Laid out anew only when its text or width changes, not at every layout
  // of the run's feed below it.
  bannerText_ = new WrappedLabel(banner_);
  bannerText_->setTextFormat(Qt::PlainText);
  bannerText_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  bannerText_->setFont(theme::font(theme::TextStyle::callout));
  bannerText_->setStyleSheet(colourStyle(theme::whiteAt(0.85)));
  bannerText_->setMaximumHeight(QFontMetrics(bannerText_->font()).lineSpacing() * kBannerLines + 2);
  bannerRow->addWidget(bannerText_, 1);
  live->addWidget(banner_);
  thinking_ = new QWidget(liveSection_);
  auto* thinkingColumn = new QVBoxLayout(thinking_);
  thinkingColumn->setContentsMargins(0, 0, 0, 0);
  thinkingColumn->setSpacing(0);
  thinkingColumn->addWidget(new OutputSkeletonView(thinking_));
  live->addWidget(thinking_);
  auto* feedBox = new QVBoxLayout;
  feedBox->setContentsMargins(16, 16, 16, 16);
  liveFeed_ = new LiveOutputFeedView(clock_, liveSection_);
  feedBox->addWidget(liveFeed_);
  live->addLayout(feedBox);
  list->addWidget(liveSection_);
  stack->addWidget(taskList_);
  stack->addStretch(1);
  auto* anchor = new QWidget(content);
  anchor->setFixedHeight(kBottomAnchorHeight);
  stack->addWidget(anchor);
  scroll_->setWidget(content);
  scroll_->viewport()->installEventFilter(this);
  liveSection_->installEventFilter(this);
  fitLiveTail();
  column->addWidget(scroll_, 1);

  copyButton_ = new QToolButton(this);
  copyButton_->setFixedSize(28, 28);
  copyButton_->setIcon(symbolIcon(QStringLiteral("doc.on.doc")));
  copyButton_->setIconSize(QSize(12, 12));
  copyButton_->setStyleSheet(QStringLiteral("QToolButton { background: %1; border: 1px solid %2; border-radius: 14px; }")
                                 .arg(theme::css(theme::withAlpha(theme::panel(), 0.8)), theme::css(theme::hairline())));
  connect(copyButton_, &QToolButton::clicked, this, &OutputTabView::copyOutput);

  // Streamed output redraws at most once a frame step.
  liveThrottle_ = std::make_unique<Throttler>(16, [this] { syncLive(); }, clock_);

  StreamingManager& streaming = vm_.streaming();
  connect(&streaming, &StreamingManager::cachedLiveOutputForDisplayChanged, this, [this] { liveThrottle_->trigger(); });
  connect(&streaming, &StreamingManager::liveArtifactsChanged, this, [this] { liveThrottle_->trigger(); });
  connect(&streaming, &StreamingManager::liveOutputChanged, this, [this] {
    const qsizetype length = vm_.streaming().liveOutput().size();
    if (length == lastLiveLength_) return;
    lastLiveLength_ = length;
    scrollToBottom();
  });
  connect(scroll_->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this](int, int max) {
    if (bottomHold_) scroll_->verticalScrollBar()->setValue(max);
  });
  connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this, &OutputTabView::placeCopyButton);
  connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
    // While a session is applied the view moves on its own, and the cards
    // that fill it are added after (fillWithCards).
    if (vm_.isApplyingSnapshot) return;
    lastMovedToBottom_ = value >= scroll_->verticalScrollBar()->maximum() - 4;
    if (value < scroll_->verticalScrollBar()->maximum()) keptAtBottom_ = false;
    if (value <= scroll_->viewport()->height() / 2) showOlderCards();
  });
  // A restored queue stays at its bottom while its cards' texts take their
  // final heights (as they are first painted), until the view is moved.
  connect(scroll_->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this](int, int maximum) {
    if (keptAtBottom_) scroll_->verticalScrollBar()->setValue(maximum);
  });
  connect(&vm_, &AppViewModel::taskQueueChanged, this, [this] {
    if (dormant_) retireGoneCards();
    syncContent();
    const qsizetype size = vm_.taskQueue().size();
    if (size == lastQueueSize_) return;
    lastQueueSize_ = size;
    if (queueScroll_) queueScroll_->cancel();
    if (dormant_) followOnWake_ = true;
    else queueScroll_ = clock_.schedule(100, this, [this] { scrollToBottom(); });
  });
  connect(&vm_, &AppViewModel::taskEnding, this, &OutputTabView::stageCard);
  connect(&vm_, &AppViewModel::launchRestoreFinished, this, [this] {
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    syncContent();
    if (scroll_->isVisible() && scroll_->verticalScrollBar()->isHidden()) scrollToBottomNow();
  });
  connect(&vm_, &AppViewModel::selectedTaskIDChanged, this, [this] {
    hits_->clear();
    if (dormant_) staleWhileDormant_ = true;
    else if (searchBar_) searchBar_->recount();
  });
  connect(&vm_, &AppViewModel::isSendingChanged, this, &OutputTabView::syncContent);
  connect(&vm_, &AppViewModel::liveTaskIDChanged, this, &OutputTabView::syncContent);
  // A message added (the prompt of a send) shows at once; a reply's text
  // growing is followed at most once a frame.
  connect(&vm_.chat(), &ChatViewModel::messagesChanged, this, [this] {
    const qsizetype count = vm_.chat().messages().size();
    if (count == lastMessageCount_ && vm_.isSending()) {
      liveThrottle_->trigger();
      return;
    }
    lastMessageCount_ = count;
    syncLive();
  });
  connect(&vm_.agentVM(), &AgentViewModel::localAgentsChanged, this, &OutputTabView::syncContent);
  connect(&vm_.agentVM(), &AgentViewModel::apiAgentsChanged, this, &OutputTabView::syncContent);
  connect(&vm_, &AppViewModel::appLanguageChanged, this, &OutputTabView::syncTexts);
  connect(&search_, &OutputSearchState::textChanged, hits_, &OutputSearchHits::clear);
  connect(&search_, &OutputSearchState::openChanged, this, [this] {
    if (!search_.isOpen()) hits_->clear();
    syncSearchBar();
    // Opened while the tab is on screen: what is typed next is the query.
    if (search_.isOpen() && searchBar_->isVisible()) searchBar_->focusField();
  });
  syncSearchBar();
  lastLiveLength_ = streaming.liveOutput().size();
  lastQueueSize_ = vm_.taskQueue().size();
  lastMessageCount_ = vm_.chat().messages().size();
  allCards_ = !finishedTasksForOutput(vm_.taskQueue()).isEmpty();
  syncTexts();
  setPulse(pulse);
}

OutputTabView::~OutputTabView() {
  if (queueScroll_) queueScroll_->cancel();
  if (bottomHold_) bottomHold_->cancel();
  if (feedFill_) feedFill_->cancel();
  if (stageStep_) stageStep_->cancel();
  if (cardFillTurn_) cardFillTurn_->cancel();
  if (retireTurn_) retireTurn_->cancel();
}

// The search bar, shown while the search is open, is made when it is first
// opened.
void OutputTabView::syncSearchBar() {
  if (search_.isOpen() && !searchBar_) {
    searchBar_ = new OutputSearchBar(search_, [this](const QString& q) { return searchCount(q); }, this);
    searchBar_->setLanguage(vm_.appLanguage());
    searchBar_->setFocusFallback(scroll_);
    connect(searchBar_, &OutputSearchBar::stepRequested, this, &OutputTabView::stepSearch);
    column_->insertWidget(0, searchBar_);
  }
  if (searchBar_) searchBar_->setVisible(search_.isOpen());
  placeCopyButton();
}

void OutputTabView::setPulse(bool pulse) {
  pulse_ = pulse;
  if (welcome_) welcome_->setPulse(pulse);
}

// The welcome screen (no agent yet) and the start screen (agents, no task
// yet) are made when first shown: most starts show neither.
void OutputTabView::ensureWelcome() {
  if (welcomeScroll_) return;
  welcomeScroll_ = new QScrollArea(content_);
  welcomeScroll_->setFrameShape(QFrame::NoFrame);
  welcomeScroll_->setWidgetResizable(true);
  // The screen lays itself out for any width (its cards stand one above the
  // other in a narrow view): it only scrolls up and down.
  welcomeScroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  welcome_ = new OutputWelcomeView(welcomeScroll_);
  welcome_->setLanguage(vm_.appLanguage());
  welcome_->setPulse(pulse_);
  welcomeScroll_->setWidget(welcome_);
  fitWelcome();
  contentStack_->insertWidget(0, welcomeScroll_);
}

void OutputTabView::ensureStart() {
  if (start_) return;
  start_ = new OutputStartView([this](const QString& text) { vm_.chat().setDraftTask(text); }, content_);
  start_->setLanguage(vm_.appLanguage());
  contentStack_->insertWidget(welcomeScroll_ ? contentStack_->indexOf(welcomeScroll_) + 1 : 0, start_);
}

void OutputTabView::syncTexts() {
  const AppLanguage lang = vm_.appLanguage();
  copyButton_->setToolTip(bilingual(lang, QStringLiteral("Copy output"), QStringLiteral("Копировать вывод")));
  copyButton_->setAccessibleName(copyButton_->toolTip());
  if (searchBar_) searchBar_->setLanguage(lang);
  if (welcome_) welcome_->setLanguage(lang);
  if (start_) start_->setLanguage(lang);
  syncContent();
}

bool OutputTabView::isLive() const { return vm_.isSending() || vm_.liveTaskID().has_value(); }

QString OutputTabView::liveText() const { return vm_.streaming().cachedLiveOutputForDisplay(); }

OutputTabView::Content OutputTabView::content() const {
  if (!taskList_->isHidden()) return Content::tasks;
  return start_ && !start_->isHidden() ? Content::start : Content::welcome;
}

void OutputTabView::syncContent() {
  if (dormant_) {
    staleWhileDormant_ = true;
    return;
  }
  const QList<TaskItem> finished = finishedTasksForOutput(vm_.taskQueue());
  const bool live = isLive();
  const AgentViewModel& agents = vm_.agentVM();
  const bool hasAgents = !agents.localAgents().isEmpty() || !agents.apiAgents().isEmpty();
  const bool empty = finished.isEmpty() && !live;
  const bool welcome = empty && !hasAgents;
  const bool start = empty && hasAgents;
  // The welcome is not made while the launch restores the session: most
  // sessions bring tasks, and one that comes back empty shows it then.
  if (welcome && !vm_.isRestoringSession) ensureWelcome();
  if (start) ensureStart();
  if (welcomeScroll_) welcomeScroll_->setVisible(welcome);
  if (start_) start_->setVisible(start);
  // A list that comes in (a restore) is shown once its cards are in it: each
  // card shown into a shown list would lay out the whole window again.
  if (empty) taskList_->setVisible(false);
  // A run followed at the bottom stays followed there when its card takes
  // the place of its live output, also when its output grew or was laid out
  // anew after the view last went to the bottom.
  const QScrollBar* bar = scroll_->verticalScrollBar();
  const bool followed = !liveSection_->isHidden() && (lastMovedToBottom_ || bar->value() >= bar->maximum() - 4);
  bool cardsChanged = syncCards(finished);
  taskList_->setVisible(!empty);
  if (fillCards()) cardsChanged = true;
  syncLive();
  // A card that comes in or shows new output (a task that ended) is placed
  // before the next paint: painted where its sections were first put, on
  // top of each other, every one of them would be written and laid out at
  // once. Cards that came together (a queue replaced while another tab was
  // in front) take more than two passes to reach their heights: the scroll
  // bar they bring narrows them all again.
  if (cardsChanged && taskList_->isVisible()) settleLayoutFully();
  if (followed && (cardsChanged || liveSection_->isHidden())) holdAtBottom();
  // A restored queue is shown at its bottom at once, in the frame that shows
  // it (the scroll after a queue change then finds it there).
  if (vm_.isRestoringSession || vm_.isApplyingSnapshot) showRestoredAtBottom();
  fillWithCards();
}

// At the bottom now, and for a moment while what the new card shows is sized
// (its sections grow from their estimates as they are laid out).
void OutputTabView::holdAtBottom() {
  if (dormant_) {
    followOnWake_ = true;
    return;
  }
  scrollToBottomNow();
  if (bottomHold_) bottomHold_->cancel();
  bottomHold_ = clock_.schedule(1000, this, [this] { bottomHold_.reset(); });
}

// Lays the cards out and sizes the scrolled content now, not on a later turn.
void OutputTabView::settleLayout() {
  // Twice: the cards' texts take their heights once the first pass has
  // given them their width.
  for (int pass = 0; pass < 2; ++pass) {
    scroll_->widget()->layout()->activate();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  }
}

namespace {

// Counts the layout requests handled while it is installed.
class LayoutRequestCount : public QObject {
 public:
  int count = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::LayoutRequest) ++count;
    return false;
  }
};

}  // namespace

void OutputTabView::settleLayoutFully() {
  // A text made in this step takes its height from its width in one pass,
  // the column that holds it in the next, and so on out to the scrolled
  // content (and the scroll bar it may bring narrows them all again): pass
  // after pass until one has nothing left to do.
  QWidget* content = scroll_->widget();
  LayoutRequestCount requests;
  QCoreApplication::instance()->installEventFilter(&requests);
  for (int pass = 0; pass < 12; ++pass) {
    const int handled = requests.count;
    const bool activated = content->layout()->activate();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    if (!activated && requests.count == handled) break;
  }
  QCoreApplication::instance()->removeEventFilter(&requests);
}

void OutputTabView::scrollToBottomNow() {
  if (taskList_->isHidden()) return;
  settleLayout();
  keptAtBottom_ = true;
  QScrollBar* bar = scroll_->verticalScrollBar();
  bar->setValue(bar->maximum());
}

// A restored queue at its bottom, with the cards in sight laid out at their
// real heights before they are first painted (not at their estimates, and
// again after that paint). Not for a run that ends: its card can hold a
// reply of megabytes, whose sections are laid out as they come into sight.
void OutputTabView::showRestoredAtBottom() {
  if (taskList_->isHidden()) return;
  scrollToBottomNow();
  QScrollBar* bar = scroll_->verticalScrollBar();
  QSet<OutputTaskCard*> laidOut;
  for (int pass = 0; pass < 3; ++pass) {
    const int top = bar->value();
    const int bottom = top + scroll_->viewport()->height();
    bool more = false;
    for (OutputTaskCard* card : std::as_const(cardOrder_)) {
      if (laidOut.contains(card) || card->isHidden()) continue;
      const int y = card->mapTo(scroll_->widget(), QPoint(0, 0)).y();
      if (y >= bottom || y + card->height() <= top) continue;
      card->layOutTexts();
      laidOut.insert(card);
      more = true;
    }
    if (!more) break;
    settleLayout();
    bar->setValue(bar->maximum());
  }
}

// A send under way whose run has not begun yet.
bool OutputTabView::awaitsRun() const { return vm_.isSending() && !vm_.liveTaskID(); }

// The feed that shows the searched output: the selected task's card, or
// the run in progress when it is the one selected or none is.
LiveOutputFeedView* OutputTabView::searchedFeed() {
  const std::optional<TaskItem> selected = vm_.selectedTask();
  const std::optional<QUuid> live = vm_.liveTaskID();
  if (!selected || (live && *live == selected->id)) return liveSection_->isHidden() ? nullptr : liveFeed_;
  OutputTaskCard* card = cardByID_.value(selected->id);
  if (!card) return nullptr;
  card->fill();
  return card->feed();
}

// Going to a hit, the view leaves its bottom: it no longer follows it.
void OutputTabView::stepSearch(bool forward) {
  LiveOutputFeedView* feed = searchedFeed();
  if (!feed) return;
  if (bottomHold_) bottomHold_->cancel();
  bottomHold_.reset();
  keptAtBottom_ = false;
  settleLayout();
  hits_->step(feed, search_.text(), forward);
}

int OutputTabView::searchCount(const QString& query) const {
  return outputOccurrenceCount(outputSearchText(liveText(), vm_.selectedTask(), vm_.liveTaskID()), query);
}

void OutputTabView::scrollToBottom() {
  if (dormant_) {
    followOnWake_ = true;
    return;
  }
  ++scrolls_;
  QPointer<QScrollArea> scroll(scroll_);
  QTimer::singleShot(0, this, [scroll] {
    if (!scroll) return;
    scroll->widget()->layout()->activate();
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
  });
}

void OutputTabView::copyOutput() { QApplication::clipboard()->setText(liveText()); }

void OutputTabView::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  // Hidden by the window (another tab in front), not minimised with it.
  if (!event->spontaneous()) dormant_ = true;
}

void OutputTabView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (std::exchange(dormant_, false)) wake();
  // Shown for the first time: the cards made meanwhile are filled now
  // (those at hand, a frame's worth), before the first paint.
  else if (fillCards()) settleLayout();
}

// Back in front: what changed meanwhile is shown once, and the view is where
// it was left, or at its bottom when it was there, or when output came in
// meanwhile (the tab follows the output as it comes).
void OutputTabView::wake() {
  const bool follow = std::exchange(followOnWake_, false) || lastMovedToBottom_;
  if (std::exchange(staleWhileDormant_, false)) syncTexts();
  if (follow) holdAtBottom();
}

void OutputTabView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  fillWithCards();
  placeCopyButton();
}

// The copy button floats 10 points from the top trailing corner of the
// list, but never above the run it copies: while the live section begins
// further down (the cards of finished tasks above it in sight), it stands
// at the section's top, beside the prompt, not over a card's time.
void OutputTabView::placeCopyButton() {
  if (!copyButton_) return;
  int top = scroll_->viewport()->mapTo(this, QPoint(0, 0)).y();
  if (!liveSection_->isHidden() && !taskList_->isHidden())
    top = std::max(top, liveSection_->mapTo(this, QPoint(0, 0)).y());
  const QPoint at(width() - copyButton_->width() - 10 - 12, top + 10);
  if (copyButton_->pos() != at) copyButton_->move(at);
}

bool OutputTabView::eventFilter(QObject* watched, QEvent* event) {
  if (watched == scroll_->viewport() && event->type() == QEvent::Resize) {
    fitWelcome();
    fitLiveTail();
  }
  if ((watched == liveSection_ || watched == scroll_->viewport()) &&
      (event->type() == QEvent::Move || event->type() == QEvent::Resize || event->type() == QEvent::Show))
    placeCopyButton();
  return QWidget::eventFilter(watched, event);
}

// The lines of prose the view shows at its height: each of the feed's lines
// is at least a row of its text and the space before it high.
void OutputTabView::fitLiveTail() {
  static const int lineHeight =
      QFontMetrics(textStyleFont(TextStyle::subheadline)).lineSpacing() + MarkdownTextView::kBlockSpacing;
  liveTail_.setKeepRows((scroll_->viewport()->height() / lineHeight + 2) * liveTailScale_);
}

// The welcome screen scrolls in a view of its own, as high as the tab's view
// leaves beside the bottom anchor, so the tab itself has nothing to scroll.
void OutputTabView::fitWelcome() {
  if (!welcomeScroll_) return;
  welcomeScroll_->setFixedHeight(std::max(kWelcomeMinimumHeight, scroll_->viewport()->height() - kBottomAnchorHeight));
}

QList<QUuid> OutputTabView::cardTaskIDs() const {
  QList<QUuid> ids;
  for (OutputTaskCard* card : cardOrder_) ids << cardByID_.key(card);
  return ids;
}

QScrollBar* OutputTabView::verticalScrollBar() const { return scroll_->verticalScrollBar(); }

QString OutputTabView::cardElapsedText(int index) const { return cardOrder_.value(index)->elapsedText(); }
bool OutputTabView::showsBanner() const { return !banner_->isHidden() && !liveSection_->isHidden(); }
QString OutputTabView::bannerText() const { return bannerText_->text(); }
bool OutputTabView::showsThinking() const { return !thinking_->isHidden() && !liveSection_->isHidden(); }
bool OutputTabView::showsLiveFeed() const { return !liveFeed_->isHidden() && !liveSection_->isHidden(); }
bool OutputTabView::showsCopyButton() const { return !copyButton_->isHidden(); }
QRect OutputTabView::copyButtonGeometry() const { return copyButton_->geometry(); }
QRect OutputTabView::cardElapsedGeometry(int index) const {
  const QWidget* label = cardOrder_.value(index)->elapsedLabel();
  return QRect(label->mapTo(this, QPoint(0, 0)), label->size());
}

}  // namespace korvantis
