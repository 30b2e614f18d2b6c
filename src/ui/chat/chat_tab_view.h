#pragma once
// The chat tab: the conversation as a paged, searchable list of bubbles with
// a typing bubble while a task is sent; a welcome screen of agent cards
// while the conversation is empty; files dropped on it become attachments.
// The list has bubbles for the messages near sight only (LazyColumn):
// however many messages are loaded, a few dozen bubbles exist. A long
// message is parsed on a worker as it enters the window, and its bubble is
// kept once made.
#include "artifacts/markdown_blocks.h"
#include "base/clock.h"
#include "base/debounce.h"
#include "chat_list_logic.h"
#include "chat_search.h"
#include "model/chat_message.h"
#include "model/patch_highlight.h"
#include "ui/common/list_place.h"

#include <QFuture>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QScrollArea;
class QStackedLayout;
class QToolButton;
class QVBoxLayout;
class QGridLayout;

namespace korvantis {

class AppViewModel;
struct MessageBubbleActions;
class LazyColumn;
class ChatSearch;
class MessageBubble;
class TypingBubble;

class ChatTabView : public QWidget {
  Q_OBJECT
 public:
  struct Actions {
    // Puts the message into the window's export slot and shows the picker.
    std::function<void(const ChatMessage&)> onExport;
    std::function<void()> onSwitchToOutput;
  };

  ChatTabView(AppViewModel& viewModel, bool pulse, Actions actions, Clock& clock = Clock::system(),
              QWidget* parent = nullptr);
  ~ChatTabView() override;

  void setPulse(bool pulse);

  // View-local state, readable for tests.
  bool isEmptyForm() const;
  int displayedMessageCount() const { return paging_.displayedCount(); }
  bool showsLoadMore() const;
  void loadMore();
  void toggleSearch();
  // Opens the search (when the conversation is not empty) with the focus in
  // its field: the window's Ctrl+F on this tab.
  void openSearch();
  // Closes the search and empties its text; Esc in the field does the same.
  void closeSearch();
  void setSearchText(const QString& text);
  bool isSearchOpen() const { return searchOpen_; }
  QString searchText() const { return searchText_; }
  // The count as shown ("" while the search text is empty). The search
  // runs off the window's thread: the list and the count follow once it is
  // done, and a newer text drops the answer for an older one.
  QString matchCountText() const;
  // The search text whose answer the list and the count show ("" while
  // none is).
  QString answeredSearchText() const;
  // Enter in the search field (Shift+Enter: backward): the next occurrence
  // of the text in the list's messages, found off the window's thread, is
  // brought into view and marked; the next press goes on from there.
  void goToNextHit(bool forward = true);
  // The occurrence marked (its bubble identifier, empty before any).
  QString hitKey() const { return hit_ ? hit_->key : QString(); }
  qsizetype hitOffset() const { return hit_ ? hit_->at : -1; }
  // The bubbles that exist, near sight, in order.
  QList<MessageBubble*> visibleBubbles() const;
  // The messages the list holds (the window, filtered by the search).
  int visibleMessageCount() const;
  LazyColumn* listView() const { return list_; }
  // Where the list is: the message at its top and how far into it, or its
  // end, with the window of messages it holds. A new view of the tab shows
  // the place the last one was left at: the same message at the same
  // place, or the end, followed as the chat grows.
  ListPlace shownPlace() const;
  void showPlace(const ListPlace& place);
  // Messages at least this long are parsed on a worker as they enter the
  // window, and their bubbles kept once made.
  static constexpr qsizetype kLongText = 32 * 1024;
  // A few parts of a long text not parsed yet, parsed: the text is about as
  // tall for its length as they are.
  struct TextSample {
    std::vector<PreparedMarkdown> parts;
    qsizetype characters = 0;
    int width = 0;  // of the height per character
    double perCharacter = 0;
  };
  bool showsTypingBubble() const;
  TypingBubble* typingBubble() const { return typing_; }
  // The bubble identifier of the last scroll request (empty before any).
  QString lastScrollTarget() const { return lastScrollTarget_; }
  int welcomeCardCount() const;
  bool isDropOverlayShown() const;
  void dropUrls(const QList<QUrl>& urls);

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragLeaveEvent(QDragLeaveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void showHit(const ChatHit& hit);
  void dropHit();
  void buildList();
  void buildWelcome();
  void onMessagesChanged();
  void syncForm();
  void syncList();
  void syncSearchRow();
  void syncTyping();
  void syncWelcome();
  void syncTexts();
  void scrollToLast();
  // The rows of the list: what each shows, its widget, its estimate.
  QWidget* makeRow(int row);
  void releaseRow(const QString& key, QWidget* widget);
  qint64 estimateRow(int row, int width) const;
  MessageBubbleActions actionsFor(const ChatMessage& message);
  std::optional<PatchHighlight> highlightFor(const ChatMessage& message) const;
  MessageBubble* makeBubble(int index, const QString& key);
  void updateBubble(MessageBubble* bubble, int index);
  // Long messages of the window not shown yet are parsed on a worker.
  void parseAhead(const QList<int>& indices);
  void takeParse(const QString& key, PreparedMarkdown prepared);
  // Bubbles, and parses made ahead, of messages no longer in the list.
  void dropGone();

  AppViewModel& vm_;
  bool pulse_ = false;
  Actions actions_;
  Clock& clock_;
  ChatPaging paging_;
  ChatSearch* search_ = nullptr;
  // The occurrence marked; a search for the next one running (a newer
  // text drops its answer), and presses of Enter waiting for it.
  std::optional<ChatHit> hit_;
  std::shared_ptr<std::atomic<quint64>> hitGeneration_ = std::make_shared<std::atomic<quint64>>(0);
  bool findingHit_ = false;
  int pendingSteps_ = 0;
  bool searchOpen_ = false;
  std::optional<bool> searchButtonStyledOpen_;  // the search state the button is styled for
  QString searchText_;
  bool dropping_ = false;
  int lastCount_ = 0;
  std::optional<QUuid> lastId_;  // of the last message, at the last change
  QString lastScrollTarget_;
  // Streamed text reaches the bubbles at most once a frame step, and no
  // sooner than kStreamSyncShare times the last such update's own time after
  // it: a reply's bubble costs more to update as the reply grows, and so a
  // long one is followed less often, taking at most about a fifth of the main
  // thread. The share is small so that the text added between two updates,
  // which the next one lays out, stays small too.
  std::unique_ptr<Throttler> streamThrottle_;
  // Long finished replies are parsed ahead for the bubbles while the tab exists.
  MarkdownParseAheadTaker parseAheadTaker_;
  static constexpr int kStreamSyncShare = 4;

  QStackedLayout* stack_ = nullptr;
  QWidget* listForm_ = nullptr;
  QWidget* welcomeForm_ = nullptr;
  QScrollArea* welcomeScroll_ = nullptr;  // holds welcomeForm_
  QWidget* searchCapsule_ = nullptr;
  QLineEdit* searchField_ = nullptr;
  QLabel* matchCount_ = nullptr;
  QToolButton* searchButton_ = nullptr;
  QToolButton* closeSearchButton_ = nullptr;
  // The list; its rows are the load-more button, the bubbles of the
  // window's messages and the typing bubble, each row's message index in
  // rowMessages_ (kLoadMoreRow, kTypingRow for the others).
  LazyColumn* list_ = nullptr;
  QList<int> rowMessages_;
  static constexpr int kLoadMoreRow = -1;
  static constexpr int kTypingRow = -2;
  QWidget* loadMoreRow_ = nullptr;
  QToolButton* loadMoreButton_ = nullptr;
  QWidget* typingRow_ = nullptr;
  TypingBubble* typing_ = nullptr;
  // Bubbles by bubble identifier: those near sight, and those of long
  // messages kept out of sight.
  QHash<QString, MessageBubble*> bubbles_;
  // Parses made ahead for long messages, by bubble identifier: running, or
  // done and waiting for the bubble.
  struct ParseAhead {
    QFuture<PreparedMarkdown> future;
    std::optional<PreparedMarkdown> ready;
    // The text's height estimated from the parse, at a width.
    mutable int estimateWidth = 0;
    mutable qint64 estimate = 0;
  };
  QHash<QString, ParseAhead> parses_;
  // Bubbles made before their text's parse was done.
  QSet<QString> awaitingParse_;
  // Long texts not parsed yet: a few parts of each, parsed, and their
  // height per character at the width last asked.
  mutable QHash<QString, TextSample> samples_;
  QLabel* welcomeTitle_ = nullptr;
  QLabel* welcomeSubtitle_ = nullptr;
  QList<QLabel*> hints_;
  QGridLayout* grid_ = nullptr;
  QWidget* gridHost_ = nullptr;
  QWidget* dropOverlay_ = nullptr;
  QLabel* dropText_ = nullptr;
};

}  // namespace korvantis
