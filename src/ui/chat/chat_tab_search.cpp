// The chat tab's search: the capsule that opens and closes it, the text
// searched off the window's thread with its count, and Enter going from
// hit to hit, each brought into view and marked.
#include "base/after_future.h"
#include "base/background_pool.h"
#include "base/thread_priority.h"
#include "chat_search.h"
#include "chat_tab_view.h"
#include "message_bubble.h"
#include "model/chat_view_model.h"
#include "orchestration/app_view_model.h"
#include "ui/common/lazy_column.h"
#include "view_palette.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QtConcurrent>

namespace korvantis {

void ChatTabView::syncSearchRow() {
  searchCapsule_->setVisible(searchOpen_);
  // Restyled only when the search opens or closes: a style sheet set again
  // polishes the button anew, and the list is synced once a frame while a
  // reply streams.
  if (searchButtonStyledOpen_ != searchOpen_) {
    searchButtonStyledOpen_ = searchOpen_;
    searchButton_->setStyleSheet(QStringLiteral("QToolButton { border: none; color: %1; }")
                                     .arg(theme::css(searchOpen_ ? theme::accent() : theme::muted())));
  }
  if (searchField_->text() != searchText_) searchField_->setText(searchText_);
  const std::optional<ChatSearchAnswer>& answer = search_->answer();
  if (searchText_.isEmpty() || !answer) {
    matchCount_->hide();
    return;
  }
  const int count = answer->count;
  matchCount_->setText(QString::number(count));
  matchCount_->setStyleSheet(colourStyle(count == 0 ? theme::red() : theme::cyan()));
  matchCount_->show();
}

QString ChatTabView::matchCountText() const { return matchCount_->isHidden() ? QString() : matchCount_->text(); }

QString ChatTabView::answeredSearchText() const {
  return !searchText_.isEmpty() && search_->answer() ? search_->answer()->query : QString();
}

void ChatTabView::toggleSearch() {
  list_->releaseEnd();
  searchOpen_ = !searchOpen_;
  if (!searchOpen_) searchText_.clear();
  if (search_->query() != searchText_) dropHit();
  search_->setQuery(searchText_);
  syncList();
  if (searchOpen_) searchField_->setFocus();
}

void ChatTabView::openSearch() {
  if (isEmptyForm()) return;
  list_->releaseEnd();
  if (!searchOpen_) {
    searchOpen_ = true;
    syncList();
  }
  searchField_->setFocus(Qt::ShortcutFocusReason);
}

void ChatTabView::closeSearch() {
  searchOpen_ = false;
  searchText_.clear();
  if (search_->query() != searchText_) dropHit();
  search_->setQuery(searchText_);
  syncList();
}

void ChatTabView::setSearchText(const QString& text) {
  if (searchText_ == text) return;
  searchText_ = text;
  dropHit();
  // The list and the count follow once the search is done; an emptied
  // text shows the whole window at once.
  search_->setQuery(text);
  if (text.isEmpty()) syncList();
  else syncSearchRow();
}

bool ChatTabView::eventFilter(QObject* watched, QEvent* event) {
  if (watched == searchField_ && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
      goToNextHit(!(key->modifiers() & Qt::ShiftModifier));
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void ChatTabView::goToNextHit(bool forward) {
  if (searchText_.isEmpty() || isEmptyForm()) return;
  if (findingHit_) {
    pendingSteps_ += forward ? 1 : -1;
    return;
  }
  // The list's messages as they are now; their texts are shared, not copied.
  ChatHitRows rows;
  const QList<ChatMessage>& messages = vm_.chat().messages();
  const QStringList& keys = list_->keys();
  for (int row = 0; row < rowMessages_.size() && row < keys.size(); ++row)
    if (rowMessages_[row] >= 0) rows.append({keys[row], messages[rowMessages_[row]].text});
  findingHit_ = true;
  const quint64 mine = *hitGeneration_;
  QFuture<std::optional<ChatHit>> finding =
      QtConcurrent::run(&backgroundPool(), [rows = std::move(rows), from = hit_, forward, query = searchText_, generation = hitGeneration_, mine] {
        runThisThreadInBackground(kAwaitedWorkNiceSteps);
        return findChatHit(rows, from, forward, query, [&] { return generation->load(std::memory_order_relaxed) != mine; });
      });
  afterFuture(finding, this, [this, mine](std::optional<ChatHit> hit) {
    if (mine != *hitGeneration_) return;  // the text changed meanwhile
    findingHit_ = false;
    if (hit) showHit(*hit);
    if (pendingSteps_ != 0) {
      const bool onward = pendingSteps_ > 0;
      pendingSteps_ += onward ? -1 : 1;
      goToNextHit(onward);
    }
  });
}

void ChatTabView::showHit(const ChatHit& hit) {
  if (hit_ && hit_->key != hit.key)
    if (MessageBubble* bubble = bubbles_.value(hit_->key)) bubble->setMark(-1, 0);
  hit_ = hit;
  if (MessageBubble* bubble = bubbles_.value(hit.key)) bubble->setMark(hit.at, hit.length);
  const QString key = hit.key;
  // Where the hit lies in its row: its line once its bubble shows its text,
  // else its share of the text.
  list_->keepInSight(key, [this, key](qint64 rowHeight) -> qint64 {
    if (!hit_ || hit_->key != key) return 0;
    if (MessageBubble* bubble = bubbles_.value(key))
      if (const qint64 y = bubble->markTop(); y >= 0) return y;
    const int row = list_->indexOf(key);
    const int index = row >= 0 && row < rowMessages_.size() ? rowMessages_[row] : -1;
    if (index < 0) return 0;
    const qsizetype size = vm_.chat().messages()[index].text.size();
    return size > 0 ? qint64(double(rowHeight) * double(hit_->at) / double(size)) : 0;
  });
}

void ChatTabView::dropHit() {
  ++*hitGeneration_;
  findingHit_ = false;
  pendingSteps_ = 0;
  if (!hit_) return;
  if (MessageBubble* bubble = bubbles_.value(hit_->key)) bubble->setMark(-1, 0);
  hit_.reset();
  list_->releaseEnd();
}

}  // namespace korvantis
