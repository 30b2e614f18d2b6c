#pragma once
// The chat tab: the conversation as a paged, searchable list of bubbles with
// a typing bubble while a task is sent; a welcome screen of agent cards
// while the conversation is empty; files dropped on it become attachments.
#include "artifacts/markdown_blocks.h"
#include "base/clock.h"
#include "base/debounce.h"
#include "chat_list_logic.h"
#include "model/chat_message.h"

#include <QHash>
#include <QPointer>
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
  // The count as shown ("" while the search text is empty).
  QString matchCountText() const;
  QList<MessageBubble*> visibleBubbles() const;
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

 private:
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
  // Puts the end of the bubble scrolled to last at the bottom of the view.
  void keepScrollTarget();
  MessageBubble* bubbleFor(int index);

  AppViewModel& vm_;
  bool pulse_ = false;
  Actions actions_;
  Clock& clock_;
  ChatPaging paging_;
  bool searchOpen_ = false;
  std::optional<bool> searchButtonStyledOpen_;  // the search state the button is styled for
  QString searchText_;
  bool dropping_ = false;
  int lastCount_ = 0;
  QString lastScrollTarget_;
  // The bubble scrolled to last, kept in place while the texts in and above
  // it take their real heights (each is as tall as estimated until painted),
  // until the user scrolls, loads more, searches or the text changes.
  QPointer<MessageBubble> scrollTarget_;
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
  QScrollArea* scroll_ = nullptr;
  QVBoxLayout* listLayout_ = nullptr;
  QToolButton* loadMoreButton_ = nullptr;
  TypingBubble* typing_ = nullptr;
  QHash<QString, MessageBubble*> bubbles_;
  QList<MessageBubble*> order_;
  QLabel* welcomeTitle_ = nullptr;
  QLabel* welcomeSubtitle_ = nullptr;
  QList<QLabel*> hints_;
  QGridLayout* grid_ = nullptr;
  QWidget* gridHost_ = nullptr;
  QWidget* dropOverlay_ = nullptr;
  QLabel* dropText_ = nullptr;
};

}  // namespace korvantis
