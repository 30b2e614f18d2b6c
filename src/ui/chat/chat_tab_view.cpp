#include "chat_tab_view.h"

#include "base/after_future.h"
#include "base/background_pool.h"
#include "base/dispose.h"
#include "base/thread_priority.h"
#include "ui/common/lazy_column.h"
#include "chat_search.h"
#include "message_attachments_view.h"
#include "message_bubble.h"
#include "model/chat_view_model.h"
#include "orchestration/app_view_model.h"
#include "ui/window/symbol_icon.h"
#include "view_palette.h"
#include "welcome_card.h"
#include "command_text_view.h"

#include <QDragEnterEvent>
#include <QGridLayout>
#include <QKeyEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QStackedLayout>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtConcurrent>

namespace korvantis {

namespace {

// Around the chat's rows, and between them.
constexpr int kListPadding = 14;
constexpr int kListSpacing = 8;

// The dashed drop frame over the tab; it takes no clicks.
class DropOverlay : public QWidget {
 public:
  explicit DropOverlay(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(21, 21, -21, -21);
    p.setBrush(theme::withAlpha(theme::accent(), 0.08));
    QPen pen(theme::accent(), 2, Qt::CustomDashLine);
    pen.setDashPattern({4, 2});
    p.setPen(pen);
    p.drawRoundedRect(r, 16, 16);
  }
};

// The gradient logo of the welcome screen.
class Logo : public QWidget {
 public:
  explicit Logo(QWidget* parent) : QWidget(parent) { setFixedSize(62 + 44, 62 + 44); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF circle(22, 22, 62, 62);
    QRadialGradient glow(circle.center(), 53);
    glow.setColorAt(0.55, theme::withAlpha(theme::accent(), 0.45));
    glow.setColorAt(1, Qt::transparent);
    p.setPen(Qt::NoPen);
    p.setBrush(glow);
    p.drawEllipse(circle.center(), 53, 53);
    QLinearGradient fill(circle.topLeft(), circle.bottomRight());
    fill.setColorAt(0, theme::accent());
    fill.setColorAt(1, theme::violet());
    p.setBrush(fill);
    p.drawEllipse(circle);
    symbolIcon(QStringLiteral("person.3.sequence.fill")).paint(&p, circle.adjusted(18, 18, -18, -18).toRect());
  }
};

}  // namespace

ChatTabView::ChatTabView(AppViewModel& viewModel, bool pulse, Actions actions, Clock& clock, QWidget* parent)
    : QWidget(parent), vm_(viewModel), pulse_(pulse), actions_(std::move(actions)), clock_(clock) {
  setObjectName(QStringLiteral("ChatTabView"));
  setAcceptDrops(true);
  stack_ = new QStackedLayout(this);
  buildList();
  buildWelcome();
  stack_->addWidget(listForm_);
  stack_->addWidget(welcomeScroll_);

  dropOverlay_ = new DropOverlay(this);
  auto* overlayColumn = new QVBoxLayout(dropOverlay_);
  overlayColumn->setAlignment(Qt::AlignCenter);
  overlayColumn->setSpacing(8);
  auto* dropIcon = new QLabel(dropOverlay_);
  dropIcon->setPixmap(symbolIcon(QStringLiteral("arrow.down.doc.fill")).pixmap(32, 32));
  dropIcon->setAlignment(Qt::AlignCenter);
  overlayColumn->addWidget(dropIcon);
  dropText_ = new QLabel(dropOverlay_);
  dropText_->setFont(theme::font(theme::TextStyle::callout, QFont::Medium));
  dropText_->setStyleSheet(colourStyle(theme::accent()));
  dropText_->setAlignment(Qt::AlignCenter);
  overlayColumn->addWidget(dropText_);
  dropOverlay_->hide();

  streamThrottle_ = std::make_unique<Throttler>(16, [this] { syncList(); }, clock_);
  streamThrottle_->setCostShare(kStreamSyncShare);
  ChatViewModel& chat = vm_.chat();
  search_ = new ChatSearch([this] { return vm_.chat().messages(); }, this);
  connect(search_, &ChatSearch::answered, this, &ChatTabView::syncList);
  lastCount_ = int(chat.messages().size());
  if (lastCount_ > 0) lastId_ = chat.messages().last().id;
  connect(&chat, &ChatViewModel::messagesChanged, this, &ChatTabView::onMessagesChanged);
  connect(&chat, &ChatViewModel::patchHighlightsChanged, this, &ChatTabView::syncList);
  connect(&vm_, &AppViewModel::isSendingChanged, this, &ChatTabView::syncTyping);
  connect(&vm_, &AppViewModel::taskQueueChanged, this, &ChatTabView::syncTyping);
  connect(&vm_, &AppViewModel::appLanguageChanged, this, [this] {
    syncTexts();
    // Bubbles and cards carry the language: rebuild them in the new one.
    list_->releaseWidgets();
    for (MessageBubble* bubble : std::as_const(bubbles_)) {
      bubble->hide();
      bubble->deleteLater();
    }
    bubbles_.clear();
    awaitingParse_.clear();
    list_->place();
    syncList();
    syncWelcome();
    syncTyping();
  });
  AgentViewModel& agents = vm_.agentVM();
  connect(&agents, &AgentViewModel::localAgentsChanged, this, &ChatTabView::syncWelcome);
  connect(&agents, &AgentViewModel::statusesChanged, this, &ChatTabView::syncWelcome);
  connect(&agents, &AgentViewModel::selectedAgentChanged, this, &ChatTabView::syncTyping);
  syncTexts();
  syncForm();
  syncWelcome();
  syncTyping();
}

ChatTabView::~ChatTabView() {
  // The parses made ahead go on a worker (each a long text's blocks).
  for (ParseAhead& parse : parses_) {
    if (parse.ready) disposeOffThread(std::move(*parse.ready));
    // A parse done whose answer is still on its way to this view is taken
    // here: the way ends with the view.
    if (parse.future.isFinished() && !parse.future.isCanceled() && parse.future.isValid() &&
        parse.future.resultCount() > 0)
      disposeOffThread(parse.future.takeResult());
  }
}

void ChatTabView::buildList() {
  listForm_ = new QWidget(this);
  auto* column = new QVBoxLayout(listForm_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  auto* top = new QHBoxLayout;
  top->setContentsMargins(10, 4, 10, 4);
  top->setSpacing(6);
  top->addStretch(1);
  searchCapsule_ = new QWidget(listForm_);
  searchCapsule_->setObjectName(QStringLiteral("searchCapsule"));
  searchCapsule_->setAttribute(Qt::WA_StyledBackground);
  searchCapsule_->setStyleSheet(QStringLiteral("#searchCapsule { background: %1; border: 1px solid %2; border-radius: 13px; }")
                                    .arg(theme::css(theme::deepest()), theme::css(theme::hairline())));
  auto* capsule = new QHBoxLayout(searchCapsule_);
  capsule->setContentsMargins(8, 4, 8, 4);
  capsule->setSpacing(6);
  auto* glass = new QLabel(searchCapsule_);
  glass->setPixmap(symbolIcon(QStringLiteral("magnifyingglass")).pixmap(11, 11));
  glass->setStyleSheet(QStringLiteral("background: transparent; border: none;"));
  capsule->addWidget(glass);
  searchField_ = new QLineEdit(searchCapsule_);
  searchField_->setFixedWidth(160);
  searchField_->setFrame(false);
  searchField_->setFont(theme::font(theme::TextStyle::callout));
  searchField_->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; color: white; }"));
  connect(searchField_, &QLineEdit::textEdited, this, &ChatTabView::setSearchText);
  searchField_->installEventFilter(this);
  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), searchField_);
  escape->setContext(Qt::WidgetShortcut);
  connect(escape, &QShortcut::activated, this, &ChatTabView::closeSearch);
  capsule->addWidget(searchField_);
  matchCount_ = new QLabel(searchCapsule_);
  matchCount_->setFont(theme::systemFont(10, QFont::Normal, true));
  capsule->addWidget(matchCount_);
  closeSearchButton_ = new QToolButton(searchCapsule_);
  closeSearchButton_->setAutoRaise(true);
  closeSearchButton_->setIcon(symbolIcon(QStringLiteral("xmark.circle.fill")));
  closeSearchButton_->setIconSize(QSize(12, 12));
  connect(closeSearchButton_, &QToolButton::clicked, this, &ChatTabView::closeSearch);
  capsule->addWidget(closeSearchButton_);
  top->addWidget(searchCapsule_);
  searchButton_ = new QToolButton(listForm_);
  searchButton_->setAutoRaise(true);
  searchButton_->setFixedSize(24, 24);
  searchButton_->setIcon(symbolIcon(QStringLiteral("magnifyingglass")));
  connect(searchButton_, &QToolButton::clicked, this, &ChatTabView::toggleSearch);
  top->addWidget(searchButton_);
  column->addLayout(top);

  LazyColumn::Source rows;
  rows.make = [this](int row, QWidget*) { return makeRow(row); };
  rows.release = [this](const QString& key, QWidget* widget) { releaseRow(key, widget); };
  rows.estimate = [this](int row, int width) { return estimateRow(row, width); };
  list_ = new LazyColumn(std::move(rows), QMargins(kListPadding, kListPadding, kListPadding, kListPadding), kListSpacing,
                         listForm_);
  // Replies are parsed as they come near: a screen above and below.
  list_->setReach(0);
  // The newest message comes last: a chat shown whole is at its end.
  list_->setGrowsAtEnd(true);
  list_->viewport()->setObjectName(QStringLiteral("chatContent"));
  // The button, centred in its row.
  loadMoreRow_ = new QWidget(list_->viewport());
  auto* loadMoreLine = new QHBoxLayout(loadMoreRow_);
  loadMoreLine->setContentsMargins(0, 0, 0, 0);
  loadMoreButton_ = new QToolButton(loadMoreRow_);
  loadMoreButton_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  loadMoreButton_->setIcon(symbolIcon(QStringLiteral("arrow.up.circle")));
  loadMoreButton_->setFont(theme::font(theme::TextStyle::caption));
  loadMoreButton_->setStyleSheet(QStringLiteral("QToolButton { color: %1; background: %2; border: none; border-radius: 12px; padding: 6px 12px; }")
                                     .arg(theme::css(theme::muted()), theme::css(theme::deepest())));
  connect(loadMoreButton_, &QToolButton::clicked, this, &ChatTabView::loadMore);
  loadMoreLine->addWidget(loadMoreButton_, 0, Qt::AlignHCenter);
  loadMoreRow_->hide();
  // The typing bubble, at the leading edge of its row.
  typingRow_ = new QWidget(list_->viewport());
  auto* typingLine = new QHBoxLayout(typingRow_);
  typingLine->setContentsMargins(0, 0, 0, 0);
  typing_ = new TypingBubble(clock_, typingRow_);
  typingLine->addWidget(typing_, 0, Qt::AlignLeft);
  typingRow_->hide();
  column->addWidget(list_, 1);
}

void ChatTabView::buildWelcome() {
  welcomeForm_ = new QWidget(this);
  auto* column = new QVBoxLayout(welcomeForm_);
  column->setContentsMargins(32, 32, 32, 32);
  column->setSpacing(28);
  column->addStretch(1);
  auto* header = new QVBoxLayout;
  header->setSpacing(10);
  header->addWidget(new Logo(welcomeForm_), 0, Qt::AlignHCenter);
  welcomeTitle_ = new QLabel(QStringLiteral("Korvantis"), welcomeForm_);
  welcomeTitle_->setFont(theme::systemFont(17, QFont::Black));
  welcomeTitle_->setStyleSheet(QStringLiteral("color: white;"));
  header->addWidget(welcomeTitle_, 0, Qt::AlignHCenter);
  welcomeSubtitle_ = new QLabel(welcomeForm_);
  welcomeSubtitle_->setFont(theme::font(theme::TextStyle::subheadline));
  welcomeSubtitle_->setStyleSheet(colourStyle(theme::muted()));
  header->addWidget(welcomeSubtitle_, 0, Qt::AlignHCenter);
  column->addLayout(header);

  gridHost_ = new QWidget(welcomeForm_);
  gridHost_->setMaximumWidth(540);
  grid_ = new QGridLayout(gridHost_);
  grid_->setContentsMargins(0, 0, 0, 0);
  grid_->setVerticalSpacing(10);
  // Two columns that share the width alike, whatever the cards hold.
  grid_->setColumnStretch(0, 1);
  grid_->setColumnStretch(1, 1);
  // Centred by stretches, not by alignment: the column then asks the grid
  // for its height at the width it gets, so the cards get the height their
  // texts need at that width.
  auto* gridRow = new QHBoxLayout;
  gridRow->addStretch(1);
  gridRow->addWidget(gridHost_, 540);
  gridRow->addStretch(1);
  column->addLayout(gridRow);

  auto* hints = new QHBoxLayout;
  hints->setSpacing(20);
  hints->setContentsMargins(0, 4, 0, 0);
  hints->addStretch(1);
  const char* icons[] = {"keyboard", "arrow.triangle.branch", "point.3.connected.trianglepath.dotted"};
  for (const char* icon : icons) {
    auto* hint = new QHBoxLayout;
    hint->setSpacing(6);
    auto* symbol = new QLabel(welcomeForm_);
    symbol->setPixmap(symbolIcon(QString::fromLatin1(icon)).pixmap(11, 11));
    hint->addWidget(symbol);
    auto* text = new QLabel(welcomeForm_);
    text->setFont(theme::font(theme::TextStyle::footnote));
    text->setStyleSheet(colourStyle(theme::withAlpha(theme::muted(), 0.5)));
    hint->addWidget(text);
    hints_ << text;
    hints->addLayout(hint);
  }
  hints->addStretch(1);
  column->addLayout(hints);
  column->addStretch(1);

  // A window too short for the cards scrolls the empty chat instead of
  // squeezing them.
  welcomeScroll_ = new QScrollArea(this);
  welcomeScroll_->setFrameShape(QFrame::NoFrame);
  welcomeScroll_->setWidgetResizable(true);
  welcomeScroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  welcomeScroll_->setWidget(welcomeForm_);
}

void ChatTabView::syncTexts() {
  const AppLanguage lang = vm_.appLanguage();
  searchButton_->setToolTip(bilingual(lang, QStringLiteral("Search chat"), QStringLiteral("Поиск в чате")));
  searchField_->setPlaceholderText(bilingual(lang, QStringLiteral("Search…"), QStringLiteral("Поиск…")));
  loadMoreButton_->setText(
      bilingual(lang, QStringLiteral("Load more messages"), QStringLiteral("Загрузить ещё сообщения")));
  dropText_->setText(bilingual(lang, QStringLiteral("Drop file here"), QStringLiteral("Перетащите файл сюда")));
  welcomeSubtitle_->setText(
      bilingual(lang, QStringLiteral("Select an agent and send a task"), QStringLiteral("Выбери агента и отправь задачу")));
  hints_[0]->setText(QStringLiteral("Ctrl+Enter — ") + bilingual(lang, QStringLiteral("send"), QStringLiteral("отправить")));
  hints_[1]->setText(QStringLiteral("Auto — ") +
                     bilingual(lang, QStringLiteral("auto-routing"), QStringLiteral("авто-роутинг")));
  hints_[2]->setText(QStringLiteral("Flow — ") +
                     bilingual(lang, QStringLiteral("team pipeline"), QStringLiteral("командный конвейер")));
}

bool ChatTabView::isEmptyForm() const { return stack_->currentWidget() == welcomeScroll_; }

void ChatTabView::syncForm() {
  const bool empty = vm_.chat().messages().isEmpty();
  stack_->setCurrentWidget(empty ? static_cast<QWidget*>(welcomeScroll_) : listForm_);
  // The list brings the search row up to date as well.
  if (!empty) syncList();
}

void ChatTabView::onMessagesChanged() {
  search_->messagesChanged();
  const QList<ChatMessage>& messages = vm_.chat().messages();
  const int count = int(messages.size());
  const bool wasEmpty = isEmptyForm();
  const int old = lastCount_;
  const std::optional<QUuid> lastBefore = lastId_;
  lastCount_ = count;
  lastId_ = count > 0 ? std::optional<QUuid>(messages.last().id) : std::nullopt;
  // The list reacts to later changes of the count only, not to its own
  // creation when the first message ends the empty form.
  if (count != old && !wasEmpty && count > 0) {
    // It goes to the newest message when the view was at its end (or
    // where it began), when the user sent one, or when the conversation is
    // another one; a user who scrolled up stays where they are, history
    // loaded included.
    const bool appended = count > old && old > 0 && lastBefore && messages[old - 1].id == *lastBefore;
    bool userSent = false;
    for (int i = old; appended && i < count && !userSent; ++i) userSent = messages[i].role == MessageRole::user;
    const bool follow = list_->followsEnd() || !list_->movedByUser() || userSent || !appended;
    if (follow) paging_.countChanged(old, count, vm_.isSending());
    syncForm();
    if (follow) scrollToLast();
    return;
  }
  // A reply streaming in changes a message's text every few milliseconds:
  // the bubbles follow once a frame step (and the view with them, when it
  // is at the end).
  if (count == old && !wasEmpty && count > 0 && vm_.isSending()) {
    streamThrottle_->trigger();
    return;
  }
  syncForm();
}

void ChatTabView::syncList() {
  if (isEmptyForm()) return;
  const QList<ChatMessage>& messages = vm_.chat().messages();
  // The window's messages; while a search text is given, those the search
  // found (the last answer, until the one for this text is in).
  QList<int> indices = paging_.visibleIndices(messages, QString());
  const std::optional<ChatSearchAnswer>& answer = search_->answer();
  if (!searchText_.isEmpty() && answer)
    indices.removeIf([&](int index) { return !answer->matched.contains(bubbleIdentifier(messages[index])); });
  QStringList keys;
  QList<int> rows;
  keys.reserve(indices.size() + 2);
  rows.reserve(indices.size() + 2);
  if (paging_.showsLoadMore(int(messages.size()), searchText_)) {
    keys << QStringLiteral("load-more");
    rows << kLoadMoreRow;
  }
  for (int index : indices) {
    keys << bubbleIdentifier(messages[index]);
    rows << index;
  }
  if (vm_.isSending()) {
    keys << QStringLiteral("typing");
    rows << kTypingRow;
  }
  rowMessages_ = rows;
  if (keys != list_->keys()) {
    list_->setRows(keys);
    dropGone();
    parseAhead(indices);
  }
  // The bubbles that exist follow their messages (those made just now
  // already do).
  for (int row = 0; row < list_->rowCount(); ++row)
    if (auto* bubble = qobject_cast<MessageBubble*>(list_->rowWidget(row))) updateBubble(bubble, rows[row]);
  syncSearchRow();
}

void ChatTabView::syncTyping() {
  std::optional<LocalAgent> agent;
  if (const std::optional<TaskItem> task = vm_.selectedTask())
    agent = task->agent;
  else
    agent = vm_.agentVM().selectedAgent();
  typing_->setAgent(agent, vm_.appLanguage());
  typing_->setVisible(vm_.isSending());
  // Its row is in the list while a task is sent.
  syncList();
}

bool ChatTabView::showsTypingBubble() const { return !isEmptyForm() && list_->indexOf(QStringLiteral("typing")) >= 0; }

void ChatTabView::syncWelcome() {
  while (QLayoutItem* item = grid_->takeAt(0)) {
    // The widget may be the one whose click caused this rebuild.
    if (QWidget* widget = item->widget()) widget->hide(), widget->deleteLater();
    delete item;
  }
  const AgentViewModel& agents = vm_.agentVM();
  const QList<LocalAgent>& list = agents.localAgents();
  for (int i = 0; i < list.size(); ++i) {
    const LocalAgent agent = list[i];
    const bool running = agents.statuses().value(agent.id).isInstalled;
    auto* card = new WelcomeCard(agent, running, agent.isEnabled, pulse_, vm_.appLanguage(), [this, agent] {
      vm_.selectAgentManually(agent);
      if (actions_.onSwitchToOutput) actions_.onSwitchToOutput();
    }, gridHost_);
    grid_->addWidget(card, i / 2, i % 2);
  }
}

int ChatTabView::welcomeCardCount() const { return grid_->count(); }

void ChatTabView::setPulse(bool pulse) {
  if (pulse_ == pulse) return;
  pulse_ = pulse;
  syncWelcome();
}

bool ChatTabView::showsLoadMore() const { return !isEmptyForm() && list_->indexOf(QStringLiteral("load-more")) >= 0; }

void ChatTabView::loadMore() {
  list_->releaseEnd();
  paging_.loadMore();
  syncList();
}

QList<MessageBubble*> ChatTabView::visibleBubbles() const {
  QList<MessageBubble*> out;
  for (QWidget* widget : list_->rowWidgets())
    if (auto* bubble = qobject_cast<MessageBubble*>(widget)) out << bubble;
  return out;
}

int ChatTabView::visibleMessageCount() const {
  return int(std::count_if(rowMessages_.cbegin(), rowMessages_.cend(), [](int index) { return index >= 0; }));
}

void ChatTabView::scrollToLast() {
  const QList<ChatMessage>& messages = vm_.chat().messages();
  if (messages.isEmpty()) return;
  lastScrollTarget_ = bubbleIdentifier(messages.last());
  // Filtered out by the search: the position stays.
  if (list_->indexOf(lastScrollTarget_) < 0) return;
  // Its end stays at the bottom while the texts in and above it take their
  // real heights (each is as tall as estimated until painted), until the
  // user scrolls, loads more, searches or the text changes.
  list_->keepEndInSight(lastScrollTarget_);
}

ListPlace ChatTabView::shownPlace() const {
  ListPlace place;
  if (!isEmptyForm()) place = list_->shownPlace();
  else place.at = ListPlace::At::end;
  place.window = paging_.displayedCount();
  return place;
}

void ChatTabView::showPlace(const ListPlace& place) {
  if (isEmptyForm()) return;
  if (place.window > paging_.displayedCount()) {
    paging_.showAtLeast(place.window);
    syncList();
  }
  if (place.at == ListPlace::At::row) {
    list_->showPlace(place);
    return;
  }
  // At the end: it goes on following the end, where messages may have
  // come since.
  const QList<ChatMessage>& messages = vm_.chat().messages();
  if (place.at == ListPlace::At::rowEnd && place.key == bubbleIdentifier(messages.last())) list_->showPlace(place);
  else if (place.at == ListPlace::At::rowEnd) scrollToLast();
  else list_->showPlace(place);
}

void ChatTabView::dropUrls(const QList<QUrl>& urls) {
  for (const QUrl& url : urls)
    if (url.isLocalFile()) vm_.attachFiles(url.toLocalFile());
}

bool ChatTabView::isDropOverlayShown() const { return dropping_; }

void ChatTabView::dragEnterEvent(QDragEnterEvent* event) {
  if (event->mimeData()->hasUrls()) {
    dropping_ = true;
    dropOverlay_->setGeometry(rect());
    dropOverlay_->raise();
    dropOverlay_->show();
  }
  event->acceptProposedAction();
}

void ChatTabView::dragLeaveEvent(QDragLeaveEvent* event) {
  dropping_ = false;
  dropOverlay_->hide();
  event->accept();
}

void ChatTabView::dropEvent(QDropEvent* event) {
  dropping_ = false;
  dropOverlay_->hide();
  dropUrls(localFileUrls(event->mimeData()));
  event->acceptProposedAction();
}

void ChatTabView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  dropOverlay_->setGeometry(rect());
}

}  // namespace korvantis
