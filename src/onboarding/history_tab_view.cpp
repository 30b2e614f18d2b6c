/*
 * Shows the archived sessions or the finished tasks, filtered by a search text, as a list of cards
 * or as an empty state. refresh works out which items to show, stores their positions in
 * shownSessions_ or shownTasks_ and ends in showList or showEmpty. The list later asks for cards
 * by row, and a row leads through those positions into the view model's lists, so the positions
 * have to be renewed when those lists change. Signals of the view model and findings of the
 * session search come in through scheduleRefresh, which folds a burst into one refresh, while
 * typing or switching the section refreshes at once. The cards' actions hold ids instead of rows,
 * since rows move.
 */
#include "history_tab_view.h"

#include "artifacts/history_card.h"
#include "onboarding/history_session_card.h"
#include "ui/common/lazy_column.h"
#include "onboarding/view_buttons.h"
#include "orchestration/app_view_model.h"
#include "ui/window/empty_state_view.h"
#include "ui/window/theme.h"
#include "ui/window/window_widgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

namespace korvantis {

namespace {

// The search field's capsule: its own dark inside and outline.
class SearchCapsule : public QWidget {
 public:
  explicit SearchCapsule(QWidget* parent) : QWidget(parent) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(theme::hairline(), 1));
    p.setBrush(theme::deepest());
    // A radius of half the height makes the ends half circles at any height.
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
  }
};

QString sectionTitle(HistoryTabView::HistorySection section, AppLanguage lang) {
  return section == HistoryTabView::HistorySection::sessions
             ? bilingual(lang, QStringLiteral("Sessions"), QStringLiteral("Сессии"))
             : bilingual(lang, QStringLiteral("Tasks"), QStringLiteral("Задачи"));
}

QString sectionSymbol(HistoryTabView::HistorySection section) {
  return section == HistoryTabView::HistorySection::sessions ? QStringLiteral("bubble.left.and.text.bubble.right")
                                                             : QStringLiteral("checkmark.circle");
}

}  // namespace

// Does not depend on the language; the constructor derives the object names of the buttons from
// it, such as "sessionsButton".
QString HistoryTabView::historySectionRawValue(HistorySection section) {
  return section == HistorySection::sessions ? QStringLiteral("sessions") : QStringLiteral("tasks");
}

HistoryTabView::HistoryTabView(AppViewModel& viewModel, bool pulse, QString historySearch, QWidget* parent)
    : QWidget(parent),
      viewModel_(&viewModel),
      pulse_(pulse),
      historySearch_(std::move(historySearch)),
      lang_(viewModel.appLanguage()),
      search_(new HistorySessionSearch(this)) {
  setObjectName(QStringLiteral("HistoryTabView"));
  // The search reports session by session, so a direct refresh here would redo the list for each
  // finding.
  connect(search_, &HistorySessionSearch::progressed, this, &HistoryTabView::scheduleRefresh);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  auto* bar = new QHBoxLayout;
  bar->setContentsMargins(14, 8, 14, 8);
  bar->setSpacing(0);
  const auto makeSectionButton = [this](HistorySection section) {
    auto* button = new QPushButton(this);
    button->setObjectName(historySectionRawValue(section) + QStringLiteral("Button"));
    button->setCursor(Qt::PointingHandCursor);
    button->setFont(theme::font(theme::TextStyle::caption, QFont::DemiBold));
    button->setIconSize(QSize(10, 10));
    connect(button, &QPushButton::clicked, this, [this, section] { setSelectedSection(section); });
    return button;
  };
  sessionsButton_ = makeSectionButton(HistorySection::sessions);
  tasksButton_ = makeSectionButton(HistorySection::tasks);
  bar->addWidget(sessionsButton_);
  bar->addWidget(tasksButton_);
  bar->addStretch(1);

  auto* capsule = new SearchCapsule(this);
  auto* search = new QHBoxLayout(capsule);
  search->setContentsMargins(8, 4, 8, 4);
  search->setSpacing(6);
  auto* magnifier = new QLabel(capsule);
  magnifier->setPixmap(onboardingSymbol(QStringLiteral("magnifyingglass"), theme::withAlpha(theme::muted(), 0.5), 10));
  magnifier->setProperty("symbol", QStringLiteral("magnifyingglass"));
  field_ = new QLineEdit(capsule);
  field_->setObjectName(QStringLiteral("historySearchField"));
  field_->setFrame(false);
  field_->setFixedWidth(120);
  field_->setFont(theme::font(theme::TextStyle::caption));
  QPalette palette = field_->palette();
  palette.setColor(QPalette::Text, Qt::white);
  palette.setColor(QPalette::Base, Qt::transparent);
  palette.setColor(QPalette::PlaceholderText, theme::withAlpha(theme::muted(), 0.8));
  field_->setPalette(palette);
  field_->setStyleSheet(QStringLiteral("QLineEdit{background:transparent;border:none;padding:0;}"));
  field_->setText(historySearch_);
  clear_ = plainSymbolButton(QStringLiteral("xmark.circle.fill"), theme::muted(), 10, capsule);
  clear_->setObjectName(QStringLiteral("clearSearchButton"));
  search->addWidget(magnifier);
  search->addWidget(field_);
  search->addWidget(clear_);
  bar->addWidget(capsule);
  column->addLayout(bar);

  auto* rule = new QWidget(this);
  rule->setFixedHeight(1);
  rule->setAutoFillBackground(true);
  QPalette rulePalette = rule->palette();
  rulePalette.setColor(QPalette::Window, theme::hairline());
  rule->setPalette(rulePalette);
  column->addWidget(rule);

  content_ = new QStackedLayout;
  column->addLayout(content_, 1);

  // textEdited is emitted for the user's edits and not for setText, so setHistorySearch can write
  // the field without coming back here.
  connect(field_, &QLineEdit::textEdited, this, [this](const QString& text) {
    if (text == historySearch_) return;
    historySearch_ = text;
    Q_EMIT historySearchChanged(historySearch_);
    refresh();
  });
  connect(clear_, &QPushButton::clicked, this, &HistoryTabView::clearSearch);
  connect(&viewModel, &AppViewModel::taskQueueChanged, this, &HistoryTabView::scheduleRefresh);
  connect(&viewModel, &AppViewModel::archivedSessionsChanged, this, &HistoryTabView::scheduleRefresh);
  connect(&viewModel, &AppViewModel::appLanguageChanged, this, &HistoryTabView::scheduleRefresh);
  // Comes last because it uses the field, the buttons and content_ made above.
  refresh();
}

// Left to the base class, the list would be deleted after this class's members are gone, and the
// destroyed handler of a task card would then write to a cardTasks_ that no longer exists.
HistoryTabView::~HistoryTabView() {
  // The cards go first, while what their ends refer to is still here.
  delete list_;
  list_ = nullptr;
}

QPushButton* HistoryTabView::sectionButton(HistorySection section) const {
  return section == HistorySection::sessions ? sessionsButton_ : tasksButton_;
}

void HistoryTabView::setHistorySearch(const QString& text) {
  // An unchanged text sends no signal, so a listener that answers historySearchChanged by setting
  // the same text again does not start a loop.
  if (text == historySearch_) return;
  historySearch_ = text;
  // setText moves the cursor to the end and drops the undo history, so a field that already holds
  // the text is left alone.
  if (field_->text() != text) field_->setText(text);
  Q_EMIT historySearchChanged(historySearch_);
  refresh();
}

void HistoryTabView::clearSearch() { setHistorySearch(QString()); }

void HistoryTabView::setSelectedSection(HistorySection section) {
  if (section == selectedSection_) return;
  selectedSection_ = section;
  refresh();
}

// A single id is kept, so at most one session is open: expanding another one collapses the first.
void HistoryTabView::toggleExpanded(const QUuid& sessionID) {
  if (expandedSessionID_ == sessionID)
    expandedSessionID_.reset();
  else
    expandedSessionID_ = sessionID;
  // Which sessions are listed does not depend on the expanded one, so the positions stay valid and
  // the cards just have to be updated.
  if (list_ && shown_ == Content::sessions) list_->refreshRows();
}

void HistoryTabView::reuseTask(const TaskItem& task) {
  if (!viewModel_) return;
  // A failed task is retried under its own id; one that is done gives just its text, as a draft in
  // the chat.
  if (task.state == TaskState::failed)
    viewModel_->retryFailedTask(task.id);
  else
    viewModel_->chat().setDraftTask(task.text);
}

void HistoryTabView::scheduleRefresh() {
  if (refreshPending_) return;
  refreshPending_ = true;
  // Runs once control is back in the event loop, so three signals sent in a row lead to one
  // refresh. The timer is bound to this view and does not fire after its end.
  QTimer::singleShot(0, this, [this] {
    // A direct refresh in the meantime clears the flag, and then there is nothing left to do.
    if (refreshPending_) refresh();
  });
}

void HistoryTabView::updateSectionButtons() {
  // Style sheets are costly to apply: only a new section or language restyles.
  const auto look = std::make_pair(selectedSection_, lang_);
  if (buttonsLook_ == look) return;
  buttonsLook_ = look;
  for (const HistorySection section : {HistorySection::sessions, HistorySection::tasks}) {
    QPushButton* button = sectionButton(section);
    const bool selected = section == selectedSection_;
    const QColor ink = selected ? QColor(Qt::white) : theme::muted();
    button->setText(escapeMnemonic(sectionTitle(section, lang_)));
    button->setIcon(QIcon(onboardingSymbol(sectionSymbol(section), ink, 10)));
    button->setProperty("symbol", sectionSymbol(section));
    // Text and icon have to be set before this, as the corner radius is half the height they lead
    // to: a size hint of 26 gives 13px.
    button->setStyleSheet(QStringLiteral("QPushButton{color:%1;background:%2;border:none;border-radius:%3px;"
                                         "padding:6px 12px;}")
                              .arg(theme::css(ink), selected ? theme::css(theme::withAlpha(theme::accent(), 0.6))
                                                             : QStringLiteral("transparent"))
                              .arg(button->sizeHint().height() / 2));
  }
}

void HistoryTabView::refreshTopBar() {
  updateSectionButtons();
  field_->setPlaceholderText(bilingual(lang_, QStringLiteral("Search…"), QStringLiteral("Поиск…")));
  // The button is wanted when there is text, so the two sides differ just when its state is wrong;
  // setVisible is not called otherwise.
  if (clear_->isHidden() != historySearch_.isEmpty()) clear_->setVisible(!historySearch_.isEmpty());
}

void HistoryTabView::refresh() {
  // Cleared first, so that a change signalled during the refresh can ask for another one.
  refreshPending_ = false;
  if (!viewModel_) return;
  const AppViewModel& vm = *viewModel_;
  if (vm.appLanguage() != lang_) {
    // Has to be stored before anything is built below, because cards and empty states take their
    // language when they are made.
    lang_ = vm.appLanguage();
    // Everything with words in it is made again.
    showEmpty(Content::none);
  }
  refreshTopBar();
  // Kept in a member because updateSessionCard needs the same query when the list fills a card
  // later.
  query_ = historyQuery();
  if (selectedSection_ == HistorySection::tasks) {
    const QList<TaskItem>& queue = vm.taskQueue();
    shownSessions_.clear();
    // The unfiltered order is looked at first, to tell a history without finished tasks from a
    // search without matches; the latter offers a button that clears the search.
    if (index_.finishedOrder(queue).isEmpty()) {
      shownTasks_.clear();
      showEmpty(Content::noTasks);
      return;
    }
    // These are positions in the queue, in display order. With {2, 1}, row 0 shows the task at
    // position 2 of the queue and row 1 the one at position 1.
    shownTasks_ = filterHistoryTasks(queue, query_, index_);
    if (shownTasks_.isEmpty()) {
      showEmpty(Content::nothingFound);
      return;
    }
    QStringList keys;
    keys.reserve(shownTasks_.size());
    // A key made from the id stays the same when the task moves to another row.
    for (const int i : shownTasks_) keys.append(LazyColumn::keyOf(queue.at(i).id));
    showList(Content::tasks, std::move(keys));
    return;
  }
  const QList<ArchivedSession>& sessions = vm.archivedSessions();
  shownTasks_.clear();
  if (sessions.isEmpty()) {
    shownSessions_.clear();
    showEmpty(Content::emptyArchive);
    return;
  }
  // What the cards show of a session is its summary, made when it was
  // listed or archived; the search reads the messages off this thread.
  search_->search(sessions, query_);
  shownSessions_.clear();
  for (int i = 0; i < sessions.size(); ++i) {
    const QUuid& id = sessions.at(i).id;
    // A session that the search has not looked at yet stays listed until it is ruled out. Of five
    // sessions, with one known to match, two known not to and two still unknown, three are shown;
    // while a search runs on an unchanged archive, the list can just shrink.
    if (query_.isEmpty() || !search_->knows(id) || search_->hits(id)) shownSessions_.append(i);
  }
  // With sessions in the archive, this takes a query and an answer for each of them, so "Nothing
  // found" does not flash up while the search is still at work.
  if (shownSessions_.isEmpty()) {
    showEmpty(Content::nothingFound);
    return;
  }
  QStringList keys;
  keys.reserve(shownSessions_.size());
  for (const int i : shownSessions_) keys.append(LazyColumn::keyOf(sessions.at(i).id));
  showList(Content::sessions, std::move(keys));
}

void HistoryTabView::showEmpty(Content content) {
  // Content::none is let through even when it is current: it stands for clearing the area, which
  // showList and a change of language rely on.
  if (content == shown_ && content != Content::none) return;
  shown_ = content;
  if (list_) {
    content_->removeWidget(list_);
    list_->deleteLater();
    list_ = nullptr;
  }
  if (emptyBox_) {
    content_->removeWidget(emptyBox_);
    // The click that leads here may come from the "Clear search" button inside this very box, so
    // the box must not be deleted before that click has been handled.
    emptyBox_->deleteLater();
    emptyBox_ = nullptr;
    // The empty state is a child of the box and goes with it.
    empty_ = nullptr;
  }
  if (content == Content::none) return;
  int top = 80;
  if (content == Content::emptyArchive) {
    empty_ = new EmptyStateView(
        QStringLiteral("bubble.left.and.text.bubble.right"),
        bilingual(lang_, QStringLiteral("No saved sessions"), QStringLiteral("Нет сохранённых сессий")),
        bilingual(lang_, QStringLiteral("Click \"New session\" to archive current chat"),
                  QStringLiteral("Нажмите «Новая сессия» чтобы архивировать текущий чат")));
  } else if (content == Content::noTasks) {
    empty_ = new EmptyStateView(
        QStringLiteral("checkmark.circle"), bilingual(lang_, QStringLiteral("No tasks"), QStringLiteral("Задач нет")),
        bilingual(lang_, QStringLiteral("Completed tasks will appear here"),
                  QStringLiteral("Завершённые задачи будут отображаться здесь")));
  } else {
    // What is left is a search without matches, the one case that gets a button.
    top = 60;
    empty_ = new EmptyStateView(
        QStringLiteral("magnifyingglass"), bilingual(lang_, QStringLiteral("Nothing found"), QStringLiteral("Ничего не найдено")),
        bilingual(lang_, QStringLiteral("Try a different search query"), QStringLiteral("Попробуйте другой запрос")),
        bilingual(lang_, QStringLiteral("Clear search"), QStringLiteral("Сбросить поиск")), [this] { clearSearch(); });
  }
  emptyBox_ = new QWidget(this);
  auto* box = new QVBoxLayout(emptyBox_);
  box->setContentsMargins(0, top, 0, 0);
  box->addWidget(empty_, 0, Qt::AlignHCenter | Qt::AlignTop);
  box->addStretch(1);
  content_->addWidget(emptyBox_);
  content_->setCurrentWidget(emptyBox_);
}

// Expects the positions for this content to be stored already, since the list fills its cards by
// row through them. A list of the same kind is kept and just gets the new keys; another kind, or
// an empty state before it, means a new list.
void HistoryTabView::showList(Content content, const QStringList& keys) {
  if (content != shown_ || !list_) {
    showEmpty(Content::none);
    // Set after showEmpty, which has just put Content::none there.
    shown_ = content;
    LazyColumn::Source source;
    if (content == Content::tasks) {
      source.make = [this](int row, QWidget* parent) { return makeTaskCard(row, parent); };
      source.update = [this](QWidget* widget, int row) { updateTaskCard(widget, row); };
      // Whether a task card is open is known to the card alone, so giving an open one to another
      // task would lose that. Session cards need no such rule, as the expanded session is
      // remembered in this view.
      source.keep = [](QWidget* widget) {
        const auto* card = qobject_cast<HistoryCard*>(widget);
        return card && card->isExpanded();
      };
      // A collapsed card that leaves the view shows the next task to come in.
      source.reuse = [this](QWidget* widget, int row) { updateTaskCard(widget, row); };
      list_ = new LazyColumn(std::move(source), QMargins(14, 14, 14, 14), 10, this);
    } else {
      // No reuse function is given here: the actions of a session card are bound to one id for
      // good, so it cannot be passed on to another session.
      source.make = [this](int row, QWidget* parent) { return makeSessionCard(row, parent); };
      source.update = [this](QWidget* widget, int row) { updateSessionCard(widget, row); };
      list_ = new LazyColumn(std::move(source), QMargins(14, 14, 14, 14), 8, this);
    }
    list_->setObjectName(content == Content::tasks ? QStringLiteral("tasksList") : QStringLiteral("sessionsList"));
    // Without a fill of its own, the viewport lets the background from paintEvent show between the
    // cards.
    list_->viewport()->setAutoFillBackground(false);
    content_->addWidget(list_);
    content_->setCurrentWidget(list_);
  }
  list_->setRows(keys);
}

QWidget* HistoryTabView::makeTaskCard(int row, QWidget* parent) {
  const TaskItem& task = viewModel_->taskQueue().at(shownTasks_.at(row));
  // The card's actions follow whichever task it shows (cards are reused).
  auto id = std::make_shared<QUuid>(task.id);
  auto* card = new HistoryCard(
      task,
      [this, id] {
        if (!viewModel_) return;
        // The task is looked up again at the click, as the queue may have changed since the card
        // was made; if it is gone, nothing happens.
        for (const TaskItem& t : viewModel_->taskQueue()) {
          if (t.id != *id) continue;
          const TaskItem item = t;  // retrying changes the queue
          reuseTask(item);
          return;
        }
      },
      [this, id] {
        if (viewModel_) viewModel_->toggleBookmark(*id);
      },
      lang_, parent);
  // The map shares the pointer held by both actions above, so writing a new id through it
  // redirects the buttons without replacing the actions.
  cardTasks_.insert(card, id);
  // A later card may get the same address, so the entry must not outlive its card.
  connect(card, &QObject::destroyed, this, [this, card] { cardTasks_.remove(card); });
  return card;
}

void HistoryTabView::updateTaskCard(QWidget* widget, int row) {
  auto* card = qobject_cast<HistoryCard*>(widget);
  // Positions may have become fewer since the list last got its rows, so the row is checked before
  // it is used as an index.
  if (!card || !viewModel_ || row < 0 || row >= shownTasks_.size()) return;
  const TaskItem& task = viewModel_->taskQueue().at(shownTasks_.at(row));
  if (const auto id = cardTasks_.value(card)) *id = task.id;
  // An equal task is not set again, which spares the card the work when the queue changed
  // elsewhere.
  if (!(card->item() == task)) card->setItem(task);
}

QWidget* HistoryTabView::makeSessionCard(int row, QWidget* parent) {
  // The id is copied for the actions below; the row would point to another session as soon as one
  // is added or removed before it.
  const QUuid id = viewModel_->archivedSessions().at(shownSessions_.at(row)).id;
  HistorySessionCard::Actions actions;
  actions.toggleExpanded = [this, id] { toggleExpanded(id); };
  actions.restore = [this, id] {
    if (!viewModel_) return;
    for (const ArchivedSession& s : viewModel_->archivedSessions()) {
      if (s.id != id) continue;
      // A copy: restoring changes the list the entry lives in.
      const ArchivedSession session = s;
      viewModel_->restoreArchivedSession(session);
      // The loop has to end here, because restoring may have changed the list it runs over.
      return;
    }
  };
  actions.remove = [this, id] {
    if (viewModel_) viewModel_->deleteArchivedSession(id);
  };
  auto* card = new HistorySessionCard(lang_, std::move(actions), parent);
  // A new card is filled on the same path as an existing one, so the two cannot come to differ.
  updateSessionCard(card, row);
  return card;
}

void HistoryTabView::updateSessionCard(QWidget* widget, int row) {
  auto* card = qobject_cast<HistorySessionCard*>(widget);
  if (!card || !viewModel_ || row < 0 || row >= shownSessions_.size()) return;
  const ArchivedSession& session = viewModel_->archivedSessions().at(shownSessions_.at(row));
  const bool expanded = expandedSessionID_ == session.id;
  // An expanded card lists its messages instead of hits, and without a query there are none. Null
  // also covers a session not searched yet. A session found by its title alone has hits without
  // lines, so its collapsed card is just the header. The pointer leads into the search's own table
  // and is used at once, not kept.
  const HistoryHits* hits = expanded || query_.isEmpty() ? nullptr : search_->hits(session.id);
  card->setSession(session, expanded, hits ? *hits : HistoryHits());
}

// Null while anything but the task list is shown, since the list then holds cards of another kind
// or is gone.
HistoryCard* HistoryTabView::taskCard(const QUuid& taskID) const {
  return list_ && shown_ == Content::tasks ? qobject_cast<HistoryCard*>(list_->widgetFor(LazyColumn::keyOf(taskID))) : nullptr;
}

HistorySessionCard* HistoryTabView::sessionCard(const QUuid& sessionID) const {
  return list_ && shown_ == Content::sessions ? qobject_cast<HistorySessionCard*>(list_->widgetFor(LazyColumn::keyOf(sessionID))) : nullptr;
}

void HistoryTabView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), theme::deepest());
}

}  // namespace korvantis
