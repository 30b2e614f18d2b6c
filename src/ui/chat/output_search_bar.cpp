/*
 * A search row with a field, a match count, a clear button and a close button, all driven by a
 * shared OutputSearchState. Typing writes to the state, and the state's textChanged brings sync,
 * which updates the field, the count and the clear button; a text set from elsewhere takes the
 * same path. Counting is left to the function given, and moving between matches to whoever listens
 * to stepRequested. The bar notes where the focus was before it came in and hands it back when
 * hidden.
 */
#include "output_search_bar.h"

#include "output_logic.h"
#include "ui/window/symbol_icon.h"
#include "ui/window/theme.h"
#include "ui/window/window_widgets.h"
#include "view_palette.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <optional>

namespace korvantis {

namespace {

// The cast holds for key events alone, so callers check the event's type first. Escape with Shift,
// Ctrl or the like is not plain.
bool isPlainEscape(const QEvent* event) {
  const auto* key = static_cast<const QKeyEvent*>(event);
  return key->key() == Qt::Key_Escape && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

}  // namespace

// The bar keeps using `state` through its connections and handlers, so the state must outlive it.
// `count` may be empty; the count shown is then 0.
OutputSearchBar::OutputSearchBar(OutputSearchState& state, std::function<int(const QString&)> count, QWidget* parent)
    : QWidget(parent), state_(state), count_(std::move(count)) {
  setObjectName(QStringLiteral("outputSearchBar"));
  // A QWidget subclass does not paint its style sheet's background without this attribute.
  setAttribute(Qt::WA_StyledBackground);
  setStyleSheet(QStringLiteral("#outputSearchBar { background: %1; border-bottom: 1px solid %2; }")
                    .arg(theme::css(theme::deepest()), theme::css(theme::hairline())));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(14, 7, 14, 7);
  row->setSpacing(8);
  auto* glass = new OneLineLabel(this);
  glass->setPixmap(symbolIconPixmap(QStringLiteral("magnifyingglass"), 11));
  row->addWidget(glass);
  field_ = new QLineEdit(this);
  field_->setFrame(false);
  field_->setFont(theme::font(theme::TextStyle::callout));
  field_->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; color: white; }"));
  row->addWidget(field_, 1);
  count_label_ = new OneLineLabel(this);
  count_label_->setFont(theme::systemFont(10, QFont::Normal, true));
  row->addWidget(count_label_);
  clear_ = new QToolButton(this);
  clear_->setAutoRaise(true);
  clear_->setIcon(symbolIcon(QStringLiteral("xmark.circle.fill")));
  clear_->setIconSize(QSize(11, 11));
  connect(clear_, &QToolButton::clicked, this, &OutputSearchBar::clear);
  row->addWidget(clear_);
  close_ = new QToolButton(this);
  close_->setText(QStringLiteral("Esc"));
  close_->setFont(theme::systemFont(9, QFont::DemiBold, true));
  close_->setStyleSheet(QStringLiteral("QToolButton { color: %1; background: %2; border: none; border-radius: 4px; "
                                       "padding: 2px 6px; }")
                            .arg(theme::css(theme::withAlpha(theme::muted(), 0.5)), theme::css(theme::deepest())));
  connect(close_, &QToolButton::clicked, this, &OutputSearchBar::close);
  row->addWidget(close_);
  field_->installEventFilter(this);
  // textEdited comes from the user's edits alone, so the setText in sync is not sent back to the
  // state.
  connect(field_, &QLineEdit::textEdited, this, [this](const QString& text) { state_.setText(text); });
  connect(&state_, &OutputSearchState::textChanged, this, &OutputSearchBar::sync);
  // This runs sync, which touches the field, the count label and the clear button, so it has to
  // come after they are made.
  setLanguage(AppLanguage::ru);
  sync();
  // Remembers where the focus came from each time the bar takes it.
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) {
    // Moves inside the bar, as from the field to a button, leave the remembered widget as it is.
    if (holds(now) && !holds(old)) focusBefore_ = old;
  });
}

void OutputSearchBar::setLanguage(AppLanguage lang) {
  lang_ = lang;
  field_->setPlaceholderText(bilingual(lang, QStringLiteral("Search in output…"), QStringLiteral("Поиск в выводе…")));
  sync();
}

void OutputSearchBar::sync() {
  // QLineEdit::setText moves the cursor to the end. While the user types in the middle of the text
  // both sides are already equal, so the cursor stays put.
  if (field_->text() != state_.text()) field_->setText(state_.text());
  const bool hasText = !state_.text().isEmpty();
  count_label_->setVisible(hasText);
  clear_->setVisible(hasText);
  if (hasText) recount();
}

void OutputSearchBar::recount() {
  if (state_.text().isEmpty()) return;
  const int n = count_ ? count_(state_.text()) : 0;
  const QString text = QString::number(n) + QLatin1Char(' ') +
                       bilingual(lang_, QStringLiteral("match."), QStringLiteral("совп."));
  if (text == count_label_->text()) return;  // as it stands: no restyling
  count_label_->setText(text);
  // The colour depends on `n` alone, and `n` is part of the text, so the early return above cannot
  // leave a wrong colour behind: "0 match." is red, "3 match." cyan.
  count_label_->setStyleSheet(colourStyle(n == 0 ? theme::red() : theme::cyan()));
}

// isHidden tells whether the label itself was hidden; isVisible would also be false whenever the
// bar or its window is not shown.
QString OutputSearchBar::countText() const { return count_label_->isHidden() ? QString() : count_label_->text(); }
bool OutputSearchBar::showsClearButton() const { return !clear_->isHidden(); }
// Goes through the state, whose signal then empties the field and hides the count and this button.
void OutputSearchBar::clear() { state_.setText(QString()); }
void OutputSearchBar::focusField() { field_->setFocus(Qt::ShortcutFocusReason); }

void OutputSearchBar::close() {
  // Closed before it is cleared, so listeners to openChanged still find the old query. Escape,
  // handled in event(), closes too but keeps the query.
  state_.setOpen(false);
  state_.setText(QString());
}

// A null widget counts as outside, which covers focus coming from or going to no widget of the
// application.
bool OutputSearchBar::holds(const QWidget* widget) const { return widget && (widget == this || isAncestorOf(widget)); }

// Escape reaches the focused field first, as a shortcut override and then as
// a key press; the field has no use for it and passes both up to the bar. The
// bar accepts the override, so that no shortcut of the window takes the key,
// and closes on the press.
bool OutputSearchBar::event(QEvent* event) {
  if ((event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) && isPlainEscape(event)) {
    event->accept();
    if (event->type() == QEvent::KeyPress) state_.setOpen(false);
    return true;
  }
  return QWidget::event(event);
}

bool OutputSearchBar::eventFilter(QObject* watched, QEvent* event) {
  if (watched != field_ || event->type() != QEvent::KeyPress) return QWidget::eventFilter(watched, event);
  const auto* key = static_cast<const QKeyEvent*>(event);
  // Keypad Enter, and the arrow keys on macOS, carry KeypadModifier; left in, it would make them
  // fail the comparisons below.
  const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
  // Stays empty for a key that is no step. Enter and Down give true, Shift+Enter and Up false.
  std::optional<bool> forward;
  if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && (mods == Qt::NoModifier || mods == Qt::ShiftModifier))
    forward = mods == Qt::NoModifier;
  else if ((key->key() == Qt::Key_Down || key->key() == Qt::Key_Up) && mods == Qt::NoModifier)
    forward = key->key() == Qt::Key_Down;
  if (!forward || state_.text().isEmpty()) return QWidget::eventFilter(watched, event);
  Q_EMIT stepRequested(*forward);
  // Returning true keeps the key from the field, which would otherwise handle Enter itself.
  return true;
}

// The hide event comes while the focus is still inside: it is handed back
// before the toolkit would move it to the next widget in the chain. A window
// minimised keeps its focus where it is.
void OutputSearchBar::hideEvent(QHideEvent* event) {
  if (!event->spontaneous() && holds(QApplication::focusWidget())) giveFocusBack();
  QWidget::hideEvent(event);
}

void OutputSearchBar::giveFocusBack() {
  // The remembered widget may since have been hidden, disabled or moved to another window. If
  // neither it nor the fallback will do, the focus is left to the toolkit.
  const auto usable = [this](const QWidget* w) {
    return w && !holds(w) && w->window() == window() && w->isVisible() && w->isEnabled() &&
           w->focusPolicy() != Qt::NoFocus;
  };
  if (usable(focusBefore_))
    focusBefore_->setFocus(Qt::OtherFocusReason);
  else if (usable(fallback_))
    fallback_->setFocus(Qt::OtherFocusReason);
}

}  // namespace korvantis
