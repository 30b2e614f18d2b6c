/*
 * Shows the task queue in the sidebar, and a small output pane that leads to the full output.
 * setQueue is the queue section's single entry for data: it sets title and badge, settles which
 * task is selected, and reuses a row per task id, with order_ keeping the display order beside the
 * rows_ hash. Clicks, retries and menu choices go out as signals, and the queue itself is not
 * changed here. The output pane takes in an existing widget and watches the mouse events of
 * everything inside it.
 */
#include "sidebar_queue_section.h"

#include "mini_task_row.h"
#include "theme.h"
#include "window_widgets.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QToolButton>
#include <QVBoxLayout>

namespace korvantis {

SidebarQueueSection::SidebarQueueSection(Clock* clock, QWidget* parent)
    : SidebarSection(QStringLiteral("Задачи"), QStringLiteral("list.bullet.rectangle"), theme::orange(), parent),
      clock_(clock) {
  menuButton_ = new QToolButton;
  menuButton_->setObjectName(QStringLiteral("taskActions"));
  menuButton_->setPopupMode(QToolButton::InstantPopup);
  menuButton_->setFixedSize(20, 20);
  menuButton_->setIcon(QIcon(tintedSymbol(QStringLiteral("ellipsis"), theme::muted(), 10)));
  // Hides the arrow that a tool button with a menu would otherwise draw beside the symbol.
  menuButton_->setStyleSheet(QStringLiteral("QToolButton{background:%1;border:none;border-radius:10px;}"
                                            "QToolButton::menu-indicator{image:none;width:0;}")
                                 .arg(theme::css(theme::deepest())));
  menu_ = new QMenu(menuButton_);
  menuButton_->setMenu(menu_);
  setTrailing(menuButton_);

  content_ = new QWidget(this);
  rowsLayout_ = new QVBoxLayout(content_);
  rowsLayout_->setContentsMargins(0, 0, 0, 0);
  rowsLayout_->setSpacing(6);
  setContentWidget(content_);
  // Sets the first texts with an empty queue; it needs the menu and rowsLayout_, so it stays at
  // the end.
  setQueue({}, std::nullopt, false, AppLanguage::ru);
}

void SidebarQueueSection::setQueue(const QList<TaskItem>& queue, std::optional<QUuid> selectedTaskId,
                                   bool isSending, AppLanguage language) {
  setTitle(bilingual(language, QStringLiteral("Tasks"), QStringLiteral("Задачи")));
  if (isSending)
    setBadge(bilingual(language, QStringLiteral("Running"), QStringLiteral("В работе")), theme::orange());
  else
    setBadge(std::nullopt, theme::orange());
  if (language != menuLanguage_) rebuildMenu(language);

  // The selected task is the one with the selected id, else the first one.
  std::optional<QUuid> selected;
  // Searches the whole queue, not just the rows shown. A selected task beyond kMaxRows therefore
  // stays the selected one, and no visible row is marked in its place. An id that is not in the
  // queue falls back to the first task.
  for (const TaskItem& t : queue)
    if (selectedTaskId && t.id == *selectedTaskId) selected = t.id;
  if (!selected && !queue.isEmpty()) selected = queue.first().id;

  QList<QUuid> shown;
  QList<QWidget*> ordered;
  for (int i = 0; i < queue.size() && i < kMaxRows; ++i) {
    const TaskItem& t = queue.at(i);
    MiniTaskRow* row = rows_.value(t.id);
    if (!row) {
      row = new MiniTaskRow(clock_, content_);
      // The connection is made once, when the row is created, and holds a copy of the id because t
      // refers to the caller's list. It stays right on reuse, since a row is only looked up by
      // that same id.
      const QUuid id = t.id;
      connect(row, &MiniTaskRow::clicked, this, [this, id] { Q_EMIT taskChosen(id); });
      rows_.insert(t.id, row);
    }
    const QUuid id = t.id;
    row->setItem(t, selected == t.id, [this, id] { Q_EMIT retryRequested(id); });
    shown.append(t.id);
    ordered.append(row);
  }
  // Tasks that left the queue and tasks pushed past kMaxRows are both absent from shown, so they
  // are treated alike.
  dropRowsNotIn(rows_, shown);
  placeRows(rowsLayout_, ordered);
  order_ = shown;
}

// The menu follows the language only: the queue changes with every streamed
// chunk, and a rebuild would empty a menu the user has open.
void SidebarQueueSection::rebuildMenu(AppLanguage language) {
  menuLanguage_ = language;
  menuButton_->setAccessibleName(bilingual(language, QStringLiteral("Task actions"), QStringLiteral("Действия с задачами")));
  // Also deletes the old actions, which the menu owns, and their connections with them, so a
  // change of language does not leave doubled entries.
  menu_->clear();
  menu_->addAction(bilingual(language, QStringLiteral("Clear failed"), QStringLiteral("Очистить провалы")), this,
                   &SidebarQueueSection::clearFailedRequested);
  menu_->addAction(bilingual(language, QStringLiteral("Clear completed"), QStringLiteral("Очистить завершённые")),
                   this, &SidebarQueueSection::clearCompletedRequested);
  menu_->addSeparator();
  menu_->addAction(bilingual(language, QStringLiteral("Clear all"), QStringLiteral("Очистить всё")), this,
                   &SidebarQueueSection::clearAllRequested);
}

QList<MiniTaskRow*> SidebarQueueSection::rows() const {
  QList<MiniTaskRow*> out;
  for (const QUuid& id : order_) out.append(rows_.value(id));
  return out;
}

SidebarMiniOutputView::SidebarMiniOutputView(QWidget* outputView, AppLanguage language, QWidget* parent)
    : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(6);
  auto* header = new QHBoxLayout;
  const QFont caption = theme::font(theme::TextStyle::caption, QFont::DemiBold);
  header->addWidget(symbolLabel(QStringLiteral("play.display"), theme::muted(), 11, this));
  header->addWidget(plainLabel(bilingual(language, QStringLiteral("Output"), QStringLiteral("Вывод")), caption,
                               theme::muted(), this));
  header->addStretch(1);
  expand_ = new QToolButton(this);
  expand_->setAutoRaise(true);
  expand_->setIcon(QIcon(tintedSymbol(QStringLiteral("arrow.up.left.and.arrow.down.right"), theme::muted(), 10)));
  connect(expand_, &QToolButton::clicked, this, &SidebarMiniOutputView::expandRequested);
  header->addWidget(expand_);
  column->addLayout(header);
  auto* frame = new RoundedFrame(this);
  frame->setRadius(8);
  frame->setOutline(theme::hairline());
  frame->setFixedHeight(180);
  auto* inner = new QVBoxLayout(frame);
  inner->setContentsMargins(1, 1, 1, 1);
  // The frame becomes the parent and so the owner of the given view, which is deleted with it.
  // This has to come before the search for children below, or the view would not be among them.
  outputView->setParent(frame);
  inner->addWidget(outputView);
  pane_ = frame;
  column->addWidget(frame);
  // A click anywhere on the pane leads to the output tab.
  frame->installEventFilter(this);
  // findChildren goes through all levels, so nested widgets such as a scroll area's viewport are
  // included. Widgets added to the output view later are not watched.
  for (QWidget* child : frame->findChildren<QWidget*>()) child->installEventFilter(this);
}

bool SidebarMiniOutputView::eventFilter(QObject* watched, QEvent* event) {
  // Reacts to the release of the left button only, so other buttons and the wheel do not lead away
  // from the pane.
  if (event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
    Q_EMIT expandRequested();
  // The base filter returns false, so the event still reaches the widget it was meant for and the
  // output view keeps its own mouse handling.
  return QWidget::eventFilter(watched, event);
}

}  // namespace korvantis
