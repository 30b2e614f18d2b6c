#pragma once
// The output tab: a card per finished task, oldest first, then the run in
// progress with its prompt pinned above it, the thinking indicator until
// output arrives and then the live output; a welcome or start screen when
// there is nothing to show; a search bar that counts occurrences. The search
// state is handed in, so that an embedded copy can keep its own.
#include "base/clock.h"
#include "artifacts/live_output_segments.h"
#include "base/debounce.h"
#include "card_feed.h"
#include "model/app_language.h"
#include "model/task_item.h"
#include "output_search_bar.h"

#include <QHash>
#include <QPointer>
#include <QUuid>
#include <QWidget>
#include <memory>

class QLabel;
class QScrollArea;
class QScrollBar;
class QToolButton;
class QVBoxLayout;

namespace korvantis {

class AppViewModel;
class LiveOutputFeedView;
class OutputSearchHits;
class OutputSearchState;
class OutputStartView;
class OutputTaskCard;
class OutputWelcomeView;

class OutputTabView : public QWidget {
  Q_OBJECT
 public:
  OutputTabView(AppViewModel& viewModel, bool pulse, OutputSearchState& search, Clock& clock = Clock::system(),
                QWidget* parent = nullptr);
  ~OutputTabView() override;
  void setPulse(bool pulse);

  enum class Content { welcome, start, tasks };
  Content content() const;
  bool isLive() const;
  // The ids of the task cards shown, top to bottom. A tab made while the
  // queue has finished tasks shows them all; one that sees them come later
  // (the launch's restored session) shows the newest, as many as fill the
  // view twice over (at least kCardPage), and older ones as the view is
  // scrolled up to them.
  QList<QUuid> cardTaskIDs() const;
  static constexpr int kCardPage = 8;
  // Characters of the live output's tail that the feed lays out while the
  // run streams (at least; up to twice as many).
  static constexpr qsizetype kLiveTailCharacters = 6000;
  // While a run streams, the live feed is filled anew no sooner than this
  // many times the last fill's own time after it: however much a fill has
  // to lay out, the feed takes a bounded share of the main thread, and a
  // slow stream costs little. The fill's own time is a part only of what it
  // sets off (the paint of the feed, its scroll bar and all behind them
  // follow), so the share it is given is small: a fill of a few lines comes
  // at every change, one that lays out a page of text a few times a second.
  static constexpr int kFeedFillShare = 60;
  QString cardElapsedText(int index) const;
  // The prompt banner shows at most this many lines of the newest user
  // message.
  static constexpr int kBannerLines = 2;
  bool showsBanner() const;
  QString bannerText() const;
  bool showsThinking() const;
  bool showsLiveFeed() const;
  bool showsCopyButton() const;
  // Where the copy button and a card's time stand, in the tab.
  QRect copyButtonGeometry() const;
  QRect cardElapsedGeometry(int index) const;
  void copyOutput();
  // The search bar, made when the search is first opened (null until then).
  OutputSearchBar* searchBar() const { return searchBar_; }
  // The search's hits: where Enter in the search bar went, what it marks.
  const OutputSearchHits& searchHits() const { return *hits_; }
  // The start screen, made when first shown (null until then).
  OutputStartView* startView() const { return start_; }
  // The welcome screen, made when first shown (null until then).
  OutputWelcomeView* welcomeView() const { return welcome_; }
  QScrollBar* verticalScrollBar() const;
  // How many times the tab scrolled to its bottom.
  int scrollCount() const { return scrolls_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void fitWelcome();
  void syncContent();
  void syncSearchBar();
  void ensureWelcome();
  void ensureStart();
  // Whether the cards shown, or the output of one on screen, changed.
  bool syncCards(const QList<TaskItem>& finished);
  void stageCard(QUuid taskID, const QString& output, const QList<TaskArtifact>& artifacts);
  void dropStagedCard();
  OutputTaskCard* makeCard();
  bool fillCards();
  void fillCardsKeepingPlace();
  void cardFilled(OutputTaskCard* card);
  struct ViewAnchor {
    bool bottom = false;
    QPointer<OutputTaskCard> card;
    int offset = 0;
  };
  ViewAnchor viewAnchor() const;
  void retireCard(OutputTaskCard* card);
  void retireGoneCards();
  void deleteRetiredCard();
  void restoreAnchor(const ViewAnchor& anchor);
  OutputTaskCard* takeStagedCard(QUuid taskID);
  void fillWithCards();
  void showOlderCards();
  void scrollToBottomNow();
  void showRestoredAtBottom();
  void holdAtBottom();
  void settleLayout();
  // Lays out and sizes until nothing is left to do, for what was made in
  // this step.
  void settleLayoutFully();
  int cardsInUse(const QList<TaskItem>& finished);
  void syncLive();
  void refreshLive();
  void fillLiveFeed();
  bool awaitsRun() const;
  void syncTexts();
  void scrollToBottom();
  void placeCopyButton();
  int searchCount(const QString& query) const;
  LiveOutputFeedView* searchedFeed();
  void stepSearch(bool forward);
  QString liveText() const;

  void wake();

  AppViewModel& vm_;
  // Hidden after it was shown (another tab in front): the tab follows
  // nothing but notes what it left undone, and catches up when shown again.
  bool dormant_ = false;
  bool staleWhileDormant_ = false;
  bool followOnWake_ = false;
  // A long reply's card is worked out ahead while this tab exists.
  CardFeedAheadTaker cardFeedAheadTaker_;
  OutputSearchState& search_;
  Clock& clock_;
  qsizetype lastLiveLength_ = 0;
  qsizetype lastQueueSize_ = 0;
  int scrolls_ = 0;
  std::unique_ptr<Throttler> liveThrottle_;
  ScheduledCallHandle queueScroll_;
  ScheduledCallHandle bottomHold_;  // while set, the view stays at its bottom
  ScheduledCallHandle feedFill_;    // the live feed's fill, put off to the next turn or its time
  qint64 nextFeedFillMs_ = 0;       // on the clock's monotonic time

  OutputSearchBar* searchBar_ = nullptr;
  OutputSearchHits* hits_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  QVBoxLayout* column_ = nullptr;
  QWidget* content_ = nullptr;
  QVBoxLayout* contentStack_ = nullptr;
  bool pulse_ = false;
  OutputWelcomeView* welcome_ = nullptr;
  QScrollArea* welcomeScroll_ = nullptr;
  OutputStartView* start_ = nullptr;
  QWidget* taskList_ = nullptr;
  QVBoxLayout* cards_ = nullptr;
  QHash<QUuid, OutputTaskCard*> cardByID_;
  QList<OutputTaskCard*> cardOrder_;
  // The card made ahead for a run about to end, out of sight until it ends.
  QPointer<OutputTaskCard> staged_;
  QUuid stagedTask_;
  ScheduledCallHandle stageStep_;  // its next step of staging
  // Cards are filled a frame's worth of the main thread at a time.
  static constexpr int kCardFillMs = 16;
  ScheduledCallHandle cardFillTurn_;
  QPointer<OutputTaskCard> cardFilling_;  // its output worked out on a worker
  QList<QPointer<OutputTaskCard>> retired_;  // hidden, to be deleted
  ScheduledCallHandle retireTurn_;
  int shownCards_ = kCardPage;     // how many of the newest finished tasks have cards
  qsizetype lastFinishedCount_ = 0;
  bool allCards_ = false;
  bool addingCards_ = false;
  bool keptAtBottom_ = false;  // a restored queue, until the view is moved
  // The view was at its bottom when it last moved: the output growing or
  // being laid out anew since does not count as leaving it.
  bool lastMovedToBottom_ = true;
  QWidget* liveSection_ = nullptr;
  QWidget* banner_ = nullptr;
  QLabel* bannerText_ = nullptr;
  QWidget* thinking_ = nullptr;
  QWidget* thinkingIndicator_ = nullptr;
  LiveOutputFeedView* liveFeed_ = nullptr;
  // While a run streams, the feed lays out the live output's tail only: as
  // many lines as the view shows rows, times a scale that grows when a tail
  // of that many lines (lines joined, long code cards) fell short of it.
  LiveOutputTail liveTail_{kLiveTailCharacters};
  int liveTailScale_ = 1;
  static constexpr int kLiveTailScaleLimit = 16;
  void fitLiveTail();
  qsizetype lastMessageCount_ = 0;
  // What the live feed was last given.
  bool feedFilled_ = false;
  QString feedText_;
  bool feedSending_ = false;
  QList<TaskArtifact> feedArtifacts_;
  QToolButton* copyButton_ = nullptr;
};

}  // namespace korvantis
