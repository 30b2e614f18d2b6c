/*
 * Builds two window-modal dialogs: an editor for one agent's stored prompt, and a read-only list
 * of shortcuts and slash commands. The editor works on a draft held in its text field: the first
 * show fills it from the view model, Save hands it back under the same key, and closing in another
 * way leaves the stored text alone. Its labels are refilled when the app language changes. The
 * list is built whole in its constructor from two static row tables, for one language and one
 * developer flag, so a change of either needs a new dialog.
 */
#include "prompt_and_shortcuts_sheets.h"

#include "orchestration/app_view_model.h"
#include "settings/settings_panels.h"
#include "ui/window/symbol_icon.h"
#include "ui/window/theme.h"
#include "ui/window/window_widgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QVBoxLayout>

namespace korvantis {

namespace {

// The symbol is requested at twice the icon size, 36 for an 18 icon, and the icon scales it down,
// which leaves detail for dense screens. The caller connects the click, since the button does
// nothing by itself.
QPushButton* closeSymbolButton(QWidget* parent, int size) {
  auto* button = new QPushButton(parent);
  button->setObjectName(QStringLiteral("closeButton"));
  button->setFlat(true);
  button->setCursor(Qt::PointingHandCursor);
  button->setIcon(QIcon(symbolPixmap(QStringLiteral("xmark.circle.fill"), theme::muted(), size * 2)));
  button->setIconSize(QSize(size, size));
  button->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"));
  return button;
}

// A fixed height of 1 lets the layout stretch the line only sideways. The colour is written into
// the style sheet once, at creation.
QFrame* divider(QWidget* parent) {
  auto* line = new QFrame(parent);
  line->setFixedHeight(1);
  line->setStyleSheet(QStringLiteral("background: %1;").arg(theme::css(theme::hairline())));
  return line;
}

}  // namespace

// Keeps a reference to the view model, which must therefore outlive the dialog. The editor stays
// empty here; its text is read at the first show.
PromptEditorSheetView::PromptEditorSheetView(AppViewModel& viewModel, QString key, QString title, QWidget* parent)
    : QDialog(parent), viewModel_(viewModel), key_(std::move(key)), title_(std::move(title)) {
  setObjectName(QStringLiteral("PromptEditorSheetView"));
  setWindowModality(Qt::WindowModal);
  setMinimumSize(720, 420);
  const settings_ui::SheetHead head = settings_ui::sheetHead(this);
  QVBoxLayout* column = head.column;
  QHBoxLayout* header = head.header;
  heading_ = head.title;
  heading_->setWordWrap(true);
  note_ = head.subtitle;
  close_ = closeSymbolButton(this, 18);
  // Esc ends in the same reject, so both ways out skip the save.
  connect(close_, &QPushButton::clicked, this, &QDialog::reject);  // the draft is dropped
  header->addWidget(close_, 0, Qt::AlignTop);
  column->addLayout(header);

  editor_ = new QPlainTextEdit(this);
  editor_->setObjectName(QStringLiteral("promptEditor"));
  editor_->setFont(theme::font(theme::TextStyle::subheadline));
  editor_->setMinimumHeight(220);
  editor_->setStyleSheet(QStringLiteral("QPlainTextEdit { background: %1; color: white; border: 1px solid %2;"
                                        " border-radius: 12px; padding: 10px; }")
                             .arg(theme::css(theme::deepest()), theme::css(theme::hairline())));
  settings_ui::styleThinScrollBar(editor_->verticalScrollBar());
  // The stretch of 1 gives the editor the extra height when the dialog grows past its minimum.
  column->addWidget(editor_, 1);

  auto* actions = new QHBoxLayout;
  clear_ = new QPushButton(this);
  clear_->setObjectName(QStringLiteral("clearButton"));
  clear_->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: 1px solid %2;"
                                       " border-radius: 6px; padding: 5px 12px; }")
                            .arg(theme::css(theme::withAlpha(Qt::white, 0.08)), theme::css(theme::hairline())));
  // Empties the draft alone; the stored prompt changes only if Save follows. The editor's undo
  // history goes too, so Ctrl+Z cannot bring the text back, but closing without Save keeps what
  // was stored.
  connect(clear_, &QPushButton::clicked, editor_, &QPlainTextEdit::clear);
  save_ = new QPushButton(this);
  save_->setObjectName(QStringLiteral("saveButton"));
  save_->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 6px;"
                                      " padding: 5px 14px; }")
                           .arg(theme::css(theme::accent())));
  // The text is handed over before accept, so whoever reacts to the accepted dialog runs after the
  // model has been given the new prompt.
  connect(save_, &QPushButton::clicked, this, [this] {
    viewModel_.setAgentPrompt(editor_->toPlainText(), key_);  // as typed; the model drops blanks
    accept();
  });
  actions->addWidget(clear_);
  actions->addStretch(1);
  actions->addWidget(save_);
  column->addLayout(actions);

  connect(&viewModel_, &AppViewModel::appLanguageChanged, this, &PromptEditorSheetView::retranslate);
  // The heading fallback, the note and both buttons get their first text here. It has to come
  // after all of them are created, because retranslate uses the pointers unchecked.
  retranslate();
}

QString PromptEditorSheetView::titleText() const { return heading_->text(); }

void PromptEditorSheetView::retranslate() {
  const AppLanguage lang = viewModel_.appLanguage();
  // A title given by the caller is shown unchanged in both languages; only an empty one falls back
  // to the translated default. The window title below copies the result.
  heading_->setText(title_.isEmpty() ? bilingual(lang, "Agent instructions", "Инструкции агента") : title_);
  setWindowTitle(heading_->text());
  note_->setText(bilingual(lang, "Added to every request for this agent.", "Добавляется к каждому запросу для этого агента."));
  clear_->setText(bilingual(lang, "Clear", "Очистить"));
  save_->setText(bilingual(lang, "Save", "Сохранить"));
}

void PromptEditorSheetView::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // The draft is filled once; later changes of the stored text do not reach it.
  if (loaded_ || event->spontaneous()) return;
  // One object loads once: hidden and shown again, it keeps the text it had. A fresh read of the
  // stored prompt takes a new dialog.
  loaded_ = true;
  editor_->setPlainText(viewModel_.agentPrompt(key_));
}

// These rows are only text and bind no keys, so a changed shortcut must be edited here as well.
// The developer row goes in the middle: 7 rows, then it, then 3 more, giving 11 with the flag and
// 10 without.
QList<ShortcutsSheetView::Row> ShortcutsSheetView::shortcutRows(AppLanguage lang, bool dev) {
  QList<Row> rows = {
      {QStringLiteral("Ctrl Enter"), bilingual(lang, "Send task", "Отправить задачу")},
      {QStringLiteral("Ctrl N"), bilingual(lang, "New session", "Новая сессия")},
      {QStringLiteral("Ctrl K"), bilingual(lang, "Clear chat", "Очистить чат")},
      {QStringLiteral("Ctrl F"), bilingual(lang, "Search in output", "Поиск в выводе")},
      {QStringLiteral("Ctrl T"), bilingual(lang, "Terminal tab", "Вкладка Терминал")},
      {QStringLiteral("Ctrl E"), bilingual(lang, "Export last response", "Экспорт последнего ответа")},
      {QStringLiteral("Ctrl ."), bilingual(lang, "Cancel active task", "Отменить активную задачу")},
  };
  if (dev) rows << Row{QStringLiteral("Ctrl /"), QStringLiteral("DEV ↔ PROD")};
  rows << Row{QStringLiteral("Ctrl ⇧ V"), bilingual(lang, "Voice input", "Голосовой ввод")}
       << Row{QStringLiteral("Ctrl ⇧ A"), bilingual(lang, "Orchestrator on/off", "Оркестратор вкл/выкл")}
       << Row{QStringLiteral("Ctrl ⇧ /"), bilingual(lang, "This cheat sheet", "Эта шпаргалка")};
  return rows;
}

QList<ShortcutsSheetView::Row> ShortcutsSheetView::slashRows(AppLanguage lang, bool dev) {
  QList<Row> rows = {
      {QStringLiteral("/help"), bilingual(lang, "List of commands", "Список команд")},
      {QStringLiteral("/clear"), bilingual(lang, "Clear chat", "Очистить чат")},
      {QStringLiteral("/new"), bilingual(lang, "New session", "Новая сессия")},
      {QStringLiteral("/retry"), bilingual(lang, "Retry task", "Повторить задачу")},
      {QStringLiteral("/agent <name>"), bilingual(lang, "Select agent", "Выбрать агента")},
  };
  if (dev) rows << Row{QStringLiteral("/dev  /prod"), bilingual(lang, "Switch mode", "Сменить режим")};
  return rows;
}

// The language is used once and not kept, so an open sheet stays in the language it was built
// with.
ShortcutsSheetView::ShortcutsSheetView(AppLanguage lang, bool showDeveloperUI, QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("ShortcutsSheetView"));
  setWindowModality(Qt::WindowModal);
  setFixedSize(380, 460);
  setWindowTitle(bilingual(lang, "Keyboard Shortcuts", "Горячие клавиши"));
  settings_ui::paintSheetBackground(this);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto* header = new QHBoxLayout;
  header->setContentsMargins(16, 16, 16, 16);
  QFont titleFont = theme::systemFont(15, QFont::Bold);
  // Reads the window title back, so setWindowTitle has to run earlier.
  header->addWidget(plainLabel(windowTitle(), titleFont, Qt::white, this));
  header->addStretch(1);
  close_ = closeSymbolButton(this, 20);
  connect(close_, &QPushButton::clicked, this, &QDialog::reject);
  header->addWidget(close_);
  column->addLayout(header);
  column->addWidget(divider(this));

  auto* scroll = new QScrollArea(this);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  settings_ui::styleThinScrollBar(scroll->verticalScrollBar());
  // Viewport and body both stay unfilled so that the sheet's painted background shows through.
  scroll->viewport()->setAutoFillBackground(false);
  auto* body = new QWidget(scroll);
  body->setAutoFillBackground(false);
  auto* rows = new QVBoxLayout(body);
  rows->setContentsMargins(16, 16, 16, 16);
  rows->setSpacing(4);
  // Labels are appended to keys_ and actions_ together, so one index names the same row in both.
  // Shortcuts come first: without the developer flag the slash commands start at index 10, with it
  // at 11.
  const auto addRow = [&](const Row& row) {
    auto* line = new QHBoxLayout;
    line->setContentsMargins(0, 5, 0, 5);
    // The fixed width lines the actions up in a column. Of the 380 wide sheet, the margins take 32
    // and the keys 130, so an action has at most 218 and wraps.
    QLabel* keys = plainLabel(row.keys, theme::systemFont(12, QFont::DemiBold, true), theme::cyan(), body);
    keys->setFixedWidth(130);
    QLabel* action = plainLabel(row.action, theme::font(theme::TextStyle::callout), theme::muted(), body);
    action->setWordWrap(true);
    line->addWidget(keys);
    line->addWidget(action, 1);
    rows->addLayout(line);
    keys_ << keys;
    actions_ << action;
  };
  for (const Row& row : shortcutRows(lang, showDeveloperUI)) addRow(row);
  rows->addSpacing(8);
  rows->addWidget(divider(body));
  rows->addSpacing(8);
  rows->addWidget(plainLabel(bilingual(lang, "Slash-commands", "Slash-команды"), theme::font(theme::TextStyle::caption), theme::muted(), body));
  for (const Row& row : slashRows(lang, showDeveloperUI)) addRow(row);
  // Takes up any spare height, keeping the rows packed at the top.
  rows->addStretch(1);
  scroll->setWidget(body);
  body->setAutoFillBackground(false);  // setWidget turns it on
  column->addWidget(scroll, 1);
}

}  // namespace korvantis
