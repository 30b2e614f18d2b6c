#include "terminal_input_view.h"

#include "process/terminal_text_view.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocumentFragment>

namespace korvantis {

namespace {

// Keys with a sequence of their own, whatever Shift and Alt say.
std::optional<QString> keySequence(int key) {
  const QString esc = QStringLiteral("\x1b");
  switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      return QStringLiteral("\r");
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
      return QStringLiteral("\t");
    case Qt::Key_Backspace:
      return QStringLiteral("\x7f");
    case Qt::Key_Escape:
      return esc;
    case Qt::Key_Clear:
      return esc + QStringLiteral("[2~");
    case Qt::Key_Home:
      return esc + QStringLiteral("[H");
    case Qt::Key_PageUp:
      return esc + QStringLiteral("[5~");
    case Qt::Key_Delete:
      return esc + QStringLiteral("[3~");
    case Qt::Key_End:
      return esc + QStringLiteral("[F");
    case Qt::Key_PageDown:
      return esc + QStringLiteral("[6~");
    case Qt::Key_Left:
      return esc + QStringLiteral("[D");
    case Qt::Key_Right:
      return esc + QStringLiteral("[C");
    case Qt::Key_Down:
      return esc + QStringLiteral("[B");
    case Qt::Key_Up:
      return esc + QStringLiteral("[A");
    default:
      return std::nullopt;
  }
}

// The character of a key without its modifiers, lower-cased.
QChar unmodifiedCharacter(const QKeyEvent* event) {
  const int key = event->key();
  if (key >= Qt::Key_A && key <= Qt::Key_Z) return QChar(u'a' + (key - Qt::Key_A));
  if (key >= 0x20 && key < 0x7f) return QChar(key).toLower();
  const QString text = event->text();
  if (!text.isEmpty() && text[0].unicode() >= 0x20) return text[0].toLower();
  return QChar();
}

// Ctrl+Shift+A, C and V are the view's own select-all, copy and paste;
// every other Ctrl combination keeps its control-character meaning.
bool isCommandShortcut(const QKeyEvent* event) {
  const auto mods =
      event->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier);
  if (mods != (Qt::ControlModifier | Qt::ShiftModifier)) return false;
  const int key = event->key();
  return key == Qt::Key_A || key == Qt::Key_C || key == Qt::Key_V;
}

}  // namespace

TerminalInputView::TerminalInputView(QWidget* parent) : QPlainTextEdit(parent) {
  setReadOnly(true);
  setTextInteractionFlags(Qt::TextSelectableByMouse);
  setUndoRedoEnabled(false);
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_InputMethodEnabled, true);
  setContextMenuPolicy(Qt::DefaultContextMenu);
}

std::optional<QString> TerminalInputView::controlByte(QChar c) {
  const char16_t u = c.unicode();
  static const char16_t letters[] = u"abcdefklnprtuwyz";
  for (const char16_t* p = letters; *p; ++p) {
    if (*p == u) return QString(QChar(u - u'a' + 1));
  }
  switch (u) {
    case u'[':
      return QStringLiteral("\x1b");
    case u'\\':
      return QStringLiteral("\x1c");
    case u']':
      return QStringLiteral("\x1d");
    case u'_':
      return QStringLiteral("\x1f");
    default:
      return std::nullopt;
  }
}

bool TerminalInputView::event(QEvent* e) {
  // Every key belongs to the terminal: no focus change on Tab and no
  // application shortcut takes Ctrl combinations away from it.
  if (ptyWriter && e->type() == QEvent::ShortcutOverride) {
    e->accept();
    return true;
  }
  if (ptyWriter && e->type() == QEvent::KeyPress) {
    keyPressEvent(static_cast<QKeyEvent*>(e));
    return true;
  }
  return QPlainTextEdit::event(e);
}

void TerminalInputView::resizeEvent(QResizeEvent* event) {
  QScrollBar* bar = verticalScrollBar();
  // The plain text view scrolls by lines; "at the end" as the output sees it.
  const int slackLines =
      qMax(1, TerminalOutputNSView::kBottomSlack / qMax(1, fontMetrics().lineSpacing()));
  const bool following = bar->maximum() - bar->value() <= slackLines && !textCursor().hasSelection();
  QPlainTextEdit::resizeEvent(event);
  if (following) bar->setValue(bar->maximum());
}

void TerminalInputView::keyPressEvent(QKeyEvent* event) {
  if (!ptyWriter) {
    event->ignore();
    return;
  }
  const Qt::KeyboardModifiers mods = event->modifiers();
  const bool control = mods & Qt::ControlModifier;
  const bool alt = mods & Qt::AltModifier;
  if (isCommandShortcut(event)) {
    switch (event->key()) {
      case Qt::Key_A:
        selectAll();
        break;
      case Qt::Key_C:
        copyToClipboard();
        break;
      default:
        pasteFromPTY();
        break;
    }
    return;
  }
  if (control && !alt) {
    const QChar c = unmodifiedCharacter(event);
    if (c.isNull()) return;
    if (const std::optional<QString> byte = controlByte(c)) ptyWriter(*byte);
    return;
  }
  if (const std::optional<QString> sequence = keySequence(event->key())) {
    ptyWriter(*sequence);
    return;
  }
  if (!event->text().isEmpty()) ptyWriter(event->text());
}

void TerminalInputView::inputMethodEvent(QInputMethodEvent* event) {
  // Composed text (dead keys, input methods) goes to the terminal as typed.
  if (ptyWriter && !event->commitString().isEmpty()) ptyWriter(event->commitString());
  event->accept();
}

void TerminalInputView::copyToClipboard() {
  QString text = textCursor().hasSelection() ? textCursor().selection().toPlainText()
                                             : document()->toPlainText();
  if (text.isEmpty()) return;
  QApplication::clipboard()->setText(text);
}

void TerminalInputView::pasteFromPTY() {
  const QMimeData* data = QApplication::clipboard()->mimeData();
  if (!ptyWriter || !data || !data->hasText()) return;
  const QString text = data->text();
  if (!text.isEmpty()) ptyWriter(text);
}

QMenu* TerminalInputView::createTerminalMenu() {
  auto* menu = new QMenu(this);
  menu->addAction(QStringLiteral("Copy"), this, &TerminalInputView::copyToClipboard);
  menu->addAction(QStringLiteral("Paste"), this, &TerminalInputView::pasteFromPTY);
  return menu;
}

void TerminalInputView::contextMenuEvent(QContextMenuEvent* event) {
  QMenu* menu = createTerminalMenu();
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->popup(event->globalPos());
}

}  // namespace korvantis
