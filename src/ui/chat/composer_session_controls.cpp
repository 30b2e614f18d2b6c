/*
 * Builds four round buttons and a popup over the view model's session archive, and turns clicks
 * into view-model calls. An archive or language change runs syncSessionList, which refreshes the
 * count and titles and marks the rows stale; makeSessionRows then rebuilds them if the popup is
 * open, or else when it is next opened. Rows and menu entries carry plain indexes, so their
 * handlers check the index against the list as it stands at the click. syncTexts ends in the list
 * sync, so the one call at the end of the constructor fills in both texts and archive state.
 */
#include "composer_session_controls.h"

#include "artifacts/streaming_manager.h"
#include "composer_logic.h"
#include "model/chat_view_model.h"
#include "orchestration/app_view_model.h"
#include "ui/window/popover_placement.h"
#include "ui/window/symbol_icon.h"
#include "ui/window/window_widgets.h"
#include "view_palette.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace korvantis {

namespace {

// The radius of 13 is half the 26-pixel side, which makes the button a circle. The menu-indicator
// rule removes the arrow Qt would otherwise draw on the button that has a menu.
QToolButton* circleButton(QWidget* parent, const QString& symbol) {
  auto* button = new QToolButton(parent);
  button->setFixedSize(26, 26);
  button->setIcon(symbolIcon(symbol));
  button->setIconSize(QSize(12, 12));
  button->setCursor(Qt::PointingHandCursor);
  button->setStyleSheet(QStringLiteral("QToolButton { background: %1; border: 1px solid %2; border-radius: 13px; }"
                                       "QToolButton::menu-indicator { image: none; width: 0; }")
                            .arg(theme::css(theme::deepest()), theme::css(theme::hairline())));
  return button;
}

}  // namespace

// The signals are connected and syncTexts is called last, because it writes to the buttons, the
// menu and the popup's labels, which must all exist by then.
ComposerSessionControls::ComposerSessionControls(AppViewModel& viewModel, QWidget* parent)
    : QWidget(parent), vm_(viewModel) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(5);
  templatesButton_ = circleButton(this, QStringLiteral("text.badge.star"));
  // With InstantPopup a press opens the menu at once, so this button needs no clicked handler,
  // unlike the other three.
  templatesButton_->setPopupMode(QToolButton::InstantPopup);
  templatesMenu_ = new QMenu(templatesButton_);
  templatesButton_->setMenu(templatesMenu_);
  row->addWidget(templatesButton_);
  archiveButton_ = circleButton(this, QStringLiteral("clock.arrow.circlepath"));
  connect(archiveButton_, &QToolButton::clicked, this, &ComposerSessionControls::openSessionList);
  row->addWidget(archiveButton_);
  newButton_ = circleButton(this, QStringLiteral("plus.message.fill"));
  connect(newButton_, &QToolButton::clicked, this, &ComposerSessionControls::newSession);
  row->addWidget(newButton_);
  resetButton_ = circleButton(this, QStringLiteral("trash.circle"));
  connect(resetButton_, &QToolButton::clicked, this, &ComposerSessionControls::askReset);
  row->addWidget(resetButton_);

  // The archive popover: a frameless popup under the archive button.
  popover_ = new QFrame(this, Qt::Popup);
  // The style sheet below selects by this name, so the border stays on the popup's frame and is
  // not repeated on the labels and the other frames inside it.
  popover_->setObjectName(QStringLiteral("sessionPopover"));
  popover_->setFixedWidth(280);
  popover_->setStyleSheet(QStringLiteral("#sessionPopover { background: %1; border: 1px solid %2; }")
                              .arg(theme::css(theme::panel()), theme::css(theme::hairline())));
  auto* column = new QVBoxLayout(popover_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto* header = new QHBoxLayout;
  header->setContentsMargins(12, 10, 12, 10);
  popoverTitle_ = new OneLineLabel(popover_);
  popoverTitle_->setFont(theme::font(theme::TextStyle::subheadline, QFont::DemiBold));
  popoverTitle_->setStyleSheet(QStringLiteral("color: white;"));
  header->addWidget(popoverTitle_);
  header->addStretch(1);
  popoverCount_ = new OneLineLabel(popover_);
  popoverCount_->setFont(theme::font(theme::TextStyle::caption2));
  popoverCount_->setStyleSheet(colourStyle(theme::muted()));
  header->addWidget(popoverCount_);
  column->addLayout(header);
  auto* divider = new QFrame(popover_);
  divider->setFixedHeight(1);
  divider->setStyleSheet(QStringLiteral("background: %1;").arg(theme::css(theme::hairline())));
  column->addWidget(divider);
  // This text and the scroll area below it share the popup: syncSessionList shows one and hides
  // the other.
  emptyText_ = new OneLineLabel(popover_);
  emptyText_->setFont(theme::font(theme::TextStyle::caption));
  emptyText_->setStyleSheet(QStringLiteral("color: %1; padding: 14px;").arg(theme::css(theme::muted())));
  column->addWidget(emptyText_);
  auto* scroll = new QScrollArea(popover_);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setMaximumHeight(260);
  // The second selector reaches the list host inside the viewport, so the popup's panel colour
  // shows between the rows.
  scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
  listHost_ = new QWidget(scroll);
  list_ = new QVBoxLayout(listHost_);
  list_->setContentsMargins(6, 6, 6, 6);
  list_->setSpacing(2);
  // setWidget puts the host under the scroll area's viewport. syncSessionList climbs those two
  // parents to find the scroll area, so another widget in between would make it hide the wrong
  // one.
  scroll->setWidget(listHost_);
  column->addWidget(scroll);
  popover_->hide();

  connect(&vm_, &AppViewModel::archivedSessionsChanged, this, &ComposerSessionControls::syncSessionList);
  connect(&vm_, &AppViewModel::appLanguageChanged, this, &ComposerSessionControls::syncTexts);
  syncTexts();
}

void ComposerSessionControls::syncTexts() {
  const AppLanguage lang = vm_.appLanguage();
  templatesButton_->setToolTip(bilingual(lang, QStringLiteral("Task templates"), QStringLiteral("Шаблоны задач")));
  templatesButton_->setAccessibleName(templatesButton_->toolTip());
  // actions() returns a copy of the list, so removing entries does not upset the loop. Section
  // headings are actions too and go with the rest. deleteLater keeps an action alive until control
  // is back in the event loop, in case it is still being handled.
  for (QAction* action : templatesMenu_->actions()) {
    templatesMenu_->removeAction(action);
    action->deleteLater();
  }
  const QList<TaskTemplate>& all = taskTemplates();
  QString group;
  for (int i = 0; i < all.size(); ++i) {
    // A heading is added whenever the group differs from that of the entry before, so templates of
    // one group must stand next to each other. Groups A, A, B give two headings; A, B, A would
    // give three, with A twice.
    if (all[i].group(lang) != group) {
      group = all[i].group(lang);
      templatesMenu_->addSection(group);
    }
    // Qt reads a single & in action text as a mnemonic mark, hence the escaping of the title.
    QAction* action = templatesMenu_->addAction(escapeMnemonic(all[i].title(lang)));
    connect(action, &QAction::triggered, this, [this, i] { chooseTemplate(i); });
  }
  archiveButton_->setToolTip(bilingual(lang, QStringLiteral("Session archive"), QStringLiteral("Архив сессий")));
  archiveButton_->setAccessibleName(archiveButton_->toolTip());
  newButton_->setToolTip(
      bilingual(lang, QStringLiteral("New session (with archiving)"), QStringLiteral("Новая сессия (с архивацией)")));
  newButton_->setAccessibleName(bilingual(lang, QStringLiteral("New session"), QStringLiteral("Новая сессия")));
  newButton_->setAccessibleDescription(bilingual(lang, QStringLiteral("Archives the current session and starts a new one"),
                                                 QStringLiteral("Архивирует текущую сессию и начинает новую")));
  resetButton_->setToolTip(
      bilingual(lang, QStringLiteral("Clean slate — reset everything"), QStringLiteral("Чистый лист — сбросить всё")));
  resetButton_->setAccessibleName(bilingual(lang, QStringLiteral("Reset everything"), QStringLiteral("Сбросить всё")));
  resetButton_->setAccessibleDescription(bilingual(lang, QStringLiteral("Deletes all messages and tasks without archiving"),
                                                   QStringLiteral("Удаляет все сообщения и задачи без архивации")));
  popoverTitle_->setText(bilingual(lang, QStringLiteral("Sessions"), QStringLiteral("Сессии")));
  emptyText_->setText(bilingual(lang, QStringLiteral("No saved sessions"), QStringLiteral("Нет сохранённых сессий")));
  // The rows contain a translated word for the message count, so a language change has to make
  // them stale as well.
  syncSessionList();
}

// Replaces the whole draft with the template's text in the current language and sends nothing. The
// editor picks the text up through the draft's change signal. An index outside the list is
// ignored.
void ComposerSessionControls::chooseTemplate(int index) {
  const QList<TaskTemplate>& all = taskTemplates();
  if (index < 0 || index >= all.size()) return;
  vm_.chat().setDraftTask(all[index].text(vm_.appLanguage()));
}

// Updates the cheap parts at once: the count, the choice between empty text and list, and the
// titles. The row widgets are left to makeSessionRows.
void ComposerSessionControls::syncSessionList() {
  const QList<ArchivedSession>& sessions = vm_.archivedSessions();
  popoverCount_->setText(QString::number(sessions.size()));
  emptyText_->setVisible(sessions.isEmpty());
  // From the host, the first parent is the viewport and the second the scroll area, which is
  // hidden as a whole when there are no sessions.
  listHost_->parentWidget()->parentWidget()->setVisible(!sessions.isEmpty());
  // The full titles are kept apart from the widgets, so sessionRowTitles can answer before any row
  // is made and without the shortening done for display.
  rowTitles_.clear();
  for (const ArchivedSession& session : sessions) rowTitles_ << session.title;
  // The rows are made when the list is shown: the archive read at launch
  // costs nothing until it is opened.
  rowsStale_ = true;
  // An open popup is rebuilt straight away, for instance after one of its rows was deleted; a
  // closed one waits for openSessionList.
  if (popover_->isVisible()) makeSessionRows();
}

// Does nothing unless syncSessionList has run since the last build, so repeated calls cost
// nothing.
void ComposerSessionControls::makeSessionRows() {
  if (!rowsStale_) return;
  rowsStale_ = false;
  while (QLayoutItem* item = list_->takeAt(0)) {
    // This can run inside the click of a button in one of these very rows, so the widget must
    // outlive the call. Hiding it takes it off the screen at once, and deleteLater frees it
    // afterwards.
    if (QWidget* widget = item->widget()) widget->hide(), widget->deleteLater();
    // takeAt hands the layout item over to the caller, and deleting the item does not delete its
    // widget.
    delete item;
  }
  const QList<ArchivedSession>& sessions = vm_.archivedSessions();
  const AppLanguage lang = vm_.appLanguage();
  for (int i = 0; i < sessions.size(); ++i) {
    const ArchivedSession& session = sessions[i];
    auto* row = new QWidget(listHost_);
    row->setObjectName(QStringLiteral("sessionRow"));
    row->setAttribute(Qt::WA_StyledBackground);
    row->setStyleSheet(QStringLiteral("#sessionRow { background: %1; border-radius: 6px; }").arg(theme::css(theme::deepest())));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 6, 0);
    line->setSpacing(8);
    auto* open = new QToolButton(row);
    open->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    open->setCursor(Qt::PointingHandCursor);
    open->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    auto* texts = new QVBoxLayout(open);
    texts->setContentsMargins(10, 6, 10, 6);
    texts->setSpacing(2);
    auto* title = new OneLineLabel(open);
    // A title that happens to contain markup is shown as it is written instead of being rendered.
    title->setTextFormat(Qt::PlainText);
    title->setFont(theme::font(theme::TextStyle::callout, QFont::Medium));
    title->setStyleSheet(QStringLiteral("color: white;"));
    // Shortened to 200 pixels as measured in the label's own font, so the font has to be set
    // before this line.
    title->setText(QFontMetrics(title->font()).elidedText(session.title, Qt::ElideRight, 200));
    texts->addWidget(title);
    auto* meta = new OneLineLabel(open);
    meta->setFont(theme::font(theme::TextStyle::caption2));
    meta->setStyleSheet(colourStyle(theme::muted()));
    // The date follows the default QLocale, while the word after the count follows the app
    // language, so the two can differ.
    meta->setText(QLocale().toString(session.createdAt.toLocalTime(), QLocale::ShortFormat) + QStringLiteral("  •  ") +
                  QString::number(session.messageCount) + QLatin1Char(' ') +
                  bilingual(lang, QStringLiteral("msg."), QStringLiteral("сообщ.")));
    texts->addWidget(meta);
    // The labels lie on top of the button, so mouse events have to pass through them for the whole
    // row to act as one button.
    for (QLabel* label : {title, meta}) label->setAttribute(Qt::WA_TransparentForMouseEvents);
    // A tool button takes its size hint from its own icon and text, not from a layout put inside
    // it; without this minimum the two lines would be cut off.
    open->setMinimumHeight(texts->sizeHint().height());
    // The index is right only for the archive these rows were made from. That is why an archive
    // change while the popup is open rebuilds all rows.
    connect(open, &QToolButton::clicked, this, [this, i] { openSession(i); });
    line->addWidget(open, 1);
    auto* trash = new QToolButton(row);
    trash->setAutoRaise(true);
    trash->setFixedSize(24, 24);
    trash->setIcon(symbolIcon(QStringLiteral("trash")));
    connect(trash, &QToolButton::clicked, this, [this, i] { deleteSession(i); });
    line->addWidget(trash);
    list_->addWidget(row);
  }
  popover_->adjustSize();
}

// The sync marks the rows stale, so each opening builds them anew. Building comes before sizing,
// and sizing before placing, so that the popup is placed with its final size.
void ComposerSessionControls::openSessionList() {
  syncSessionList();
  makeSessionRows();
  popover_->adjustSize();
  placePopover(popover_, archiveButton_);
  popover_->show();
}

void ComposerSessionControls::closeSessionList() { popover_->hide(); }
bool ComposerSessionControls::isSessionListOpen() const { return popover_->isVisible(); }
QStringList ComposerSessionControls::sessionRowTitles() const { return rowTitles_; }
QString ComposerSessionControls::sessionListHeaderCount() const { return popoverCount_->text(); }
QString ComposerSessionControls::sessionListEmptyText() const {
  // isHidden looks at the label's own flag. isVisible would also be false while the popup is
  // closed, and the text would then seem missing although the archive is empty.
  return emptyText_->isHidden() ? QString() : emptyText_->text();
}

void ComposerSessionControls::openSession(int row) {
  // Taken as a copy, so the session handed to the view model stays intact even if the archive
  // changes during the restore.
  const QList<ArchivedSession> sessions = vm_.archivedSessions();
  if (row < 0 || row >= sessions.size()) return;
  vm_.restoreArchivedSession(sessions[row]);
  closeSessionList();
}

// Leaves the popup open; the archive's change signal then renews the rows, so several sessions can
// be deleted in turn.
void ComposerSessionControls::deleteSession(int row) {
  const QList<ArchivedSession>& sessions = vm_.archivedSessions();
  if (row < 0 || row >= sessions.size()) return;
  vm_.deleteArchivedSession(sessions[row].id);
}

void ComposerSessionControls::newSession() { vm_.newSession(); }

// Opens the question and returns at once; the answer arrives later through confirmReset. The box
// of an earlier call is deleted first, so at most one exists, and resetAlert_ keeps pointing to it
// after it is closed.
void ComposerSessionControls::askReset() {
  const AppLanguage lang = vm_.appLanguage();
  delete resetAlert_;
  resetAlert_ = new QMessageBox(QMessageBox::Warning, bilingual(lang, QStringLiteral("Confirm"), QStringLiteral("Подтверждение")),
                                bilingual(lang, QStringLiteral("All messages and tasks will be deleted without archiving."),
                                          QStringLiteral("Все сообщения и задачи будут удалены без архивации.")),
                                QMessageBox::NoButton, window());
  // As the only button with the reject role, Cancel is also what the Escape key triggers.
  resetAlert_->addButton(bilingual(lang, QStringLiteral("Cancel"), QStringLiteral("Отмена")), QMessageBox::RejectRole);
  QPushButton* remove =
      resetAlert_->addButton(bilingual(lang, QStringLiteral("Delete"), QStringLiteral("Удалить")), QMessageBox::DestructiveRole);
  // Only Delete is connected, so closing the box in another way changes nothing.
  connect(remove, &QPushButton::clicked, this, &ComposerSessionControls::confirmReset);
  resetAlert_->setWindowModality(Qt::WindowModal);
  resetAlert_->open();
}

// The session state and the pinned keys are cleared first, so that the live output, the artifact
// items and the scheduled save that follow work from the emptied state.
void ComposerSessionControls::confirmReset() {
  vm_.resetSessionState();
  vm_.setPinnedArtifactKeys({});
  vm_.streaming().updateCachedLiveOutput();
  vm_.refreshArtifactCenterItems();
  vm_.scheduleSessionSave();
}

// Replaces an earlier warning in the same way as askReset. The text comes from the caller, so it
// is set to plain text, and the single button also answers Escape.
void ComposerSessionControls::showTeamModeWarning(const QString& text) {
  const AppLanguage lang = vm_.appLanguage();
  delete teamAlert_;
  teamAlert_ = new QMessageBox(QMessageBox::Information, bilingual(lang, QStringLiteral("Team"), QStringLiteral("Команда")),
                               text, QMessageBox::NoButton, window());
  teamAlert_->setTextFormat(Qt::PlainText);
  teamAlert_->addButton(QStringLiteral("OK"), QMessageBox::RejectRole);
  teamAlert_->setWindowModality(Qt::WindowModal);
  teamAlert_->open();
}

}  // namespace korvantis
