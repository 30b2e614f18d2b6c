/*
 * Shows a terminal picture as wrapped rows and sends keyboard, input-method and pasted text to
 * ptyWriter; typed text shows up only when a new picture arrives through setScreen. A new picture,
 * width or font first updates the row index, then refresh() settles the top row, the at-end flag
 * and the scroll bar and asks for a paint. The scroll position and both selection ends are kept as
 * line serials, not indexes, so they still name the same lines after old ones are cut from the
 * front. Painting and mouse hits both go through rowsInView and layoutRow, which keeps clicks in
 * step with what is drawn.
 */
#include "terminal_input_view.h"

#include "process/terminal_screen_rows.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QStyleHints>
#include <QTextLayout>

#include <algorithm>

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
      // Qt reports Shift+Tab as Backtab, so both send the same plain tab.
      return QStringLiteral("\t");
    case Qt::Key_Backspace:
      // Backspace sends DEL (0x7f), as Unix terminals usually expect, not the 0x08 that Qt puts in
      // the event's text.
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
  // Letters come from the key code because with Ctrl held the event's text is usually a control
  // character. Key_C is two past Key_A, which gives "c" whatever Shift says.
  if (key >= Qt::Key_A && key <= Qt::Key_Z) return QChar(u'a' + (key - Qt::Key_A));
  if (key >= 0x20 && key < 0x7f) return QChar(key).toLower();
  const QString text = event->text();
  // Control characters in the text are refused, so the result is a printable character or null.
  if (!text.isEmpty() && text[0].unicode() >= 0x20) return text[0].toLower();
  return QChar();
}

// Ctrl+Shift+A, C and V are the view's own select-all, copy and paste;
// every other Ctrl combination keeps its control-character meaning.
bool isCommandShortcut(const QKeyEvent* event) {
  // The mask drops flags such as the keypad's; Alt stays in it, so Ctrl+Shift+Alt+C is not a
  // shortcut.
  const auto mods =
      event->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier);
  if (mods != (Qt::ControlModifier | Qt::ShiftModifier)) return false;
  const int key = event->key();
  return key == Qt::Key_A || key == Qt::Key_C || key == Qt::Key_V;
}

bool isWordCharacter(QChar c) {
  // Marks count as part of a word, so a letter followed by a combining accent does not split it.
  return c.isLetterOrNumber() || c.isMark() || c == QLatin1Char('_');
}

}  // namespace

TerminalInputView::TerminalInputView(QWidget* parent) : QAbstractScrollArea(parent) {
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_InputMethodEnabled, true);
  setContextMenuPolicy(Qt::DefaultContextMenu);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  viewport()->setCursor(Qt::IBeamCursor);
  viewport()->setBackgroundRole(QPalette::Base);
  viewport()->setAutoFillBackground(false);  // the paint event fills it
  verticalScrollBar()->setSingleStep(1);
  connect(verticalScrollBar(), &QScrollBar::valueChanged, this,
          [this](int value) { scrollBarMoved(value); });
  // The order matters: reindex() wraps at columns(), which divides by the measured cell width, and
  // refresh() reads the rows that reindex() counted.
  measureFont();
  reindex();
  refresh();
}

TerminalInputView::~TerminalInputView() = default;

std::optional<QString> TerminalInputView::controlByte(QChar c) {
  const char16_t u = c.unicode();
  static const char16_t letters[] = u"abcdefklnprtuwyz";
  for (const char16_t* p = letters; *p; ++p) {
    // The control byte is the letter's place in the alphabet: "c" gives 99 - 97 + 1 = 3. A letter
    // outside the list, such as "g", gives nothing, and keyPressEvent then sends nothing.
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

// --- the picture and where the view is in it --------------------------------

void TerminalInputView::measureFont() {
  const QFontMetricsF metrics(font());
  // The floors of 1 keep columns() and visibleRows() from dividing by zero, and rounding the line
  // height up keeps rows from overlapping.
  cellWidth_ = std::max<qreal>(1, metrics.horizontalAdvance(QLatin1Char('M')));
  lineHeight_ = std::max(1, int(std::ceil(metrics.lineSpacing())));
}

int TerminalInputView::columns() const {
  // With 8-pixel cells a viewport 824 pixels wide gives (824 - 24) / 8 = 100 columns. The result
  // is at least 1, even in a view narrower than its insets.
  return std::max(1, int((viewport()->width() - 2 * kInset) / cellWidth_));
}

int TerminalInputView::visibleRows() const {
  return std::max(1, (viewport()->height() - 2 * kInset) / lineHeight_);
}

// Needed after each change of width or font; setScreen updates the index itself because it may
// have rows counted ahead to pass on.
void TerminalInputView::reindex() { rows_.update(screen_, columns()); }

qsizetype TerminalInputView::topRow() const {
  // Turns the stored line and row into a row number of the whole text, the unit in which scrolling
  // and the scroll bar work.
  return rows_.firstRowOf(screen_.indexOf(topLine_)) + topRow_;
}

qsizetype TerminalInputView::lastTopRow() const {
  // With 100 rows and 20 visible this is 80; text that fits gives 0.
  return std::max<qsizetype>(0, rows_.totalRows() - visibleRows());
}

void TerminalInputView::setTopRow(qsizetype row) {
  // Out-of-range rows are clamped, so callers may pass a plain sum such as topRow() + delta. If
  // the first serial is 500 and the row falls in the line at index 3, topLine_ becomes 503.
  const auto [line, within] = rows_.lineAt(std::clamp<qsizetype>(row, 0, lastTopRow()));
  topLine_ = screen_.firstSerial() + quint64(line);
  topRow_ = within;
}

TerminalScreen TerminalInputView::setScreen(TerminalScreen screen, const TerminalBlockRows* rows) {
  // Decided before the swap, because both the flag and the selection still describe the old
  // picture. A selection stops the following, so the text being marked does not move away.
  const bool follow = atEnd_ && !hasSelection();
  // After the swap the parameter holds the old picture, which is what the method returns.
  std::swap(screen_, screen);
  rows_.update(screen_, columns(), rows);
  // The selection goes only when both ends lie in lines that were cut; if one end is left, the
  // other is clamped wherever it is used.
  if (anchor_.line < screen_.firstSerial() && cursor_.line < screen_.firstSerial()) clearSelection();
  if (follow) {
    setTopRow(lastTopRow());
  } else if (topLine_ < screen_.firstSerial() || topLine_ > screen_.lastSerial()) {
    // The lines in view were cut away: show the oldest kept.
    topLine_ = std::clamp(topLine_, screen_.firstSerial(), screen_.lastSerial());
    topRow_ = 0;
  }
  refresh();
  return screen;
}

void TerminalInputView::scrollToEnd() {
  setTopRow(lastTopRow());
  refresh();
}

void TerminalInputView::scrollRows(int delta) {
  setTopRow(topRow() + delta);
  refresh();
}

// Works out whether the end is in view, brings the scroll bar up to date and
// asks for a paint.
void TerminalInputView::refresh() {
  // A wider view may wrap the top line into fewer rows: row 4 of a line that now has three rows
  // becomes row 2. The clamp needs rowsOf() to be at least 1.
  topRow_ = std::clamp<qsizetype>(topRow_, 0, rows_.rowsOf(screen_.indexOf(topLine_)) - 1);
  // With 16-pixel rows the slack of 24 pixels is one row, so a view one row short of the end still
  // follows the output.
  const int slackRows = std::max(1, kBottomSlack / lineHeight_);
  atEnd_ = lastTopRow() - topRow() <= slackRows;
  syncScrollBar();
  viewport()->update();
}

// The scroll bar counts rows: its value is the row at the top. Showing or
// hiding it resizes the viewport, which may change the rows and sync again
// meanwhile: each value is read after the one before is set.
void TerminalInputView::syncScrollBar() {
  QScrollBar* bar = verticalScrollBar();
  // The earlier flag is restored, not simply cleared, so a nested sync leaves the guard of the
  // outer one in place.
  const bool syncing = syncingBar_;
  syncingBar_ = true;
  // The scroll bar takes int while rows are counted in qsizetype, hence the cap.
  bar->setRange(0, int(std::min<qsizetype>(lastTopRow(), INT_MAX)));
  bar->setPageStep(visibleRows());
  bar->setValue(int(std::min<qsizetype>(topRow(), INT_MAX)));
  syncingBar_ = syncing;
}

void TerminalInputView::scrollBarMoved(int value) {
  // Changes made by syncScrollBar itself are ignored; only a move from elsewhere, such as the
  // user's drag, scrolls the view.
  if (syncingBar_) return;
  setTopRow(value);
  refresh();
}

// --- painting ------------------------------------------------------------------

QList<TerminalInputView::Row> TerminalInputView::rowsInView() const {
  QList<Row> rows;
  const int cols = columns();
  const int bottom = viewport()->height();
  int y = kInset;
  qsizetype first = topRow_;
  // The walk stops at the lower edge, so the cost depends on the height of the view and not on the
  // length of the text below. A row cut off by the edge is still included.
  for (qsizetype line = screen_.indexOf(topLine_); line < screen_.lineCount() && y < bottom; ++line) {
    const QString& text = screen_.line(line).text;
    const QList<qsizetype> starts = terminalRowStarts(text, cols);
    for (qsizetype r = std::min(first, starts.size() - 1); r < starts.size() && y < bottom; ++r) {
      // A row ends where the next begins, the last at the end of the text: starts of 0, 80 and 160
      // in a line of 200 characters give 0-80, 80-160 and 160-200.
      rows.append(Row{line, starts[r], r + 1 < starts.size() ? starts[r + 1] : text.size(), y});
      y += lineHeight_;
    }
    // Only the top line may begin partway through; the lines after it start at their first row.
    first = 0;
  }
  return rows;
}

void TerminalInputView::layoutRow(QTextLayout& layout, const Row& row) const {
  const TerminalLine& line = screen_.line(row.line);
  layout.setText(line.text.mid(row.start, row.end - row.start));
  layout.setFont(font());
  QTextOption option;
  // The row has already been cut to the view's width, so the layout must not wrap it again; a
  // single text line is created below.
  option.setWrapMode(QTextOption::NoWrap);
  option.setTabStopDistance(cellWidth_ * kTerminalTabWidth);
  layout.setTextOption(option);
  QList<QTextLayout::FormatRange> formats;
  for (qsizetype r = 0; r < line.runs.size(); ++r) {
    // A format run lasts until the next one starts. Its overlap with the row is made relative to
    // the row: a run of 70-100 in the row 80-160 becomes start 0, length 20.
    const qsizetype start = std::max(line.runs[r].start, row.start);
    const qsizetype end =
        std::min(r + 1 < line.runs.size() ? line.runs[r + 1].start : line.text.size(), row.end);
    if (end > start)
      formats.append(QTextLayout::FormatRange{int(start - row.start), int(end - start), line.runs[r].format});
  }
  layout.setFormats(formats);
  layout.beginLayout();
  QTextLine textLine = layout.createLine();
  if (textLine.isValid()) textLine.setPosition(QPointF(0, 0));
  layout.endLayout();
}

void TerminalInputView::paintEvent(QPaintEvent*) {
  QPainter painter(viewport());
  painter.fillRect(viewport()->rect(), palette().color(QPalette::Base));
  painter.setPen(palette().color(QPalette::Text));
  // The ends may name lines that are gone, and after an upward drag the cursor comes before the
  // anchor, so both are clamped and put in order first.
  TerminalPosition from = screen_.clamped(anchor_), to = screen_.clamped(cursor_);
  if (to < from) std::swap(from, to);
  QTextCharFormat selected;
  selected.setBackground(palette().brush(QPalette::Highlight));
  selected.setForeground(palette().brush(QPalette::HighlightedText));
  for (const Row& row : rowsInView()) {
    QTextLayout layout;
    layoutRow(layout, row);
    QList<QTextLayout::FormatRange> selections;
    const quint64 serial = screen_.firstSerial() + quint64(row.line);
    if (from != to && serial >= from.line && serial <= to.line) {
      // The selection's columns limit only its first and last line; rows of the lines between are
      // marked in full.
      const qsizetype start = std::max(serial == from.line ? from.column : 0, row.start);
      const qsizetype end = std::min(serial == to.line ? to.column : row.end, row.end);
      if (end > start)
        selections.append(QTextLayout::FormatRange{int(start - row.start), int(end - start), selected});
    }
    layout.draw(&painter, QPointF(kInset, row.y), selections);
  }
}

// --- selection -----------------------------------------------------------------

bool TerminalInputView::hasSelection() const {
  // Compared after clamping, so two ends that land on the same place count as no selection.
  return screen_.clamped(anchor_) != screen_.clamped(cursor_);
}

QString TerminalInputView::selectedText() const {
  return hasSelection() ? screen_.text(anchor_, cursor_) : QString();
}

void TerminalInputView::selectAll() {
  anchor_ = TerminalPosition{screen_.firstSerial(), 0};
  cursor_ = screen_.end();
  selectionChanged();
}

void TerminalInputView::clearSelection() {
  anchor_ = cursor_ = TerminalPosition{};
  viewport()->update();
}

void TerminalInputView::setSelection(qsizetype from, qsizetype to) {
  anchor_ = screen_.positionAt(from);
  cursor_ = screen_.positionAt(to);
  selectionChanged();
}

QTextCharFormat TerminalInputView::formatAt(qsizetype offset) const {
  const TerminalPosition at = screen_.positionAt(offset);
  return screen_.line(screen_.indexOf(at.line)).formatAt(at.column);
}

void TerminalInputView::selectionChanged() {
  viewport()->update();
  // What is selected is offered to other programs as the primary selection.
  QClipboard* clipboard = QApplication::clipboard();
  // An empty selection leaves the primary selection as it was, so a plain click does not wipe what
  // was offered before.
  if (clipboard->supportsSelection() && hasSelection())
    clipboard->setText(selectedText(), QClipboard::Selection);
}

TerminalPosition TerminalInputView::positionAt(const QPoint& point) const {
  const QList<Row> rows = rowsInView();
  if (rows.isEmpty()) return screen_.end();
  // Finds the first row whose lower edge is below the point; a point above the text therefore hits
  // the top row.
  const auto found = std::find_if(rows.begin(), rows.end(),
                                  [&](const Row& row) { return point.y() < row.y + lineHeight_; });
  const Row& row = found == rows.end() ? rows.last() : *found;
  const quint64 serial = screen_.firstSerial() + quint64(row.line);
  // Below the last line of the text means its very end. If more lines follow out of view, the last
  // visible row is used with the point's x.
  if (found == rows.end() && row.line == screen_.lineCount() - 1) return screen_.end();
  QTextLayout layout;
  layoutRow(layout, row);
  const QTextLine line = layout.lineAt(0);
  const int x = point.x() - kInset;
  const qsizetype column = line.isValid() ? line.xToCursor(x) : 0;
  return TerminalPosition{serial, row.start + column};
}

void TerminalInputView::selectWordAt(TerminalPosition position) {
  const QString& text = screen_.line(screen_.indexOf(position.line)).text;
  // In "foo_bar baz" column 5 selects 0 to 7. A character outside a word is selected alone, and a
  // position past the end of the line selects nothing.
  qsizetype start = std::min(position.column, text.size()), end = start;
  if (start < text.size() && isWordCharacter(text[start])) {
    while (start > 0 && isWordCharacter(text[start - 1])) --start;
    while (end < text.size() && isWordCharacter(text[end])) ++end;
  } else if (start < text.size()) {
    ++end;
  }
  anchor_ = TerminalPosition{position.line, start};
  cursor_ = TerminalPosition{position.line, end};
  selectionChanged();
}

void TerminalInputView::selectLineAt(TerminalPosition position) {
  anchor_ = TerminalPosition{position.line, 0};
  // Ending at the start of the next line takes in the line break; the last line has no next one
  // and ends with the text. Wrapped rows count as one line.
  cursor_ = position.line < screen_.lastSerial()
                ? TerminalPosition{position.line + 1, 0}
                : screen_.end();
  selectionChanged();
}

void TerminalInputView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    QAbstractScrollArea::mousePressEvent(event);
    return;
  }
  const TerminalPosition at = positionAt(event->position().toPoint());
  const qint64 now = QDateTime::currentMSecsSinceEpoch();
  // A press soon after a double click is a triple click and selects the line. Resetting the time
  // makes the next press an ordinary one, and returning here leaves selecting_ off, so a drag does
  // not change the line selection.
  if (lastDoubleClickMs_ >= 0 && now - lastDoubleClickMs_ < QGuiApplication::styleHints()->mouseDoubleClickInterval()) {
    lastDoubleClickMs_ = -1;
    selectLineAt(at);
    return;
  }
  if (event->modifiers() & Qt::ShiftModifier) {
    // Shift keeps the anchor and moves only the other end, which extends the selection.
    cursor_ = at;
  } else {
    anchor_ = cursor_ = at;
  }
  selecting_ = true;
  viewport()->update();
}

void TerminalInputView::mouseMoveEvent(QMouseEvent* event) {
  if (!selecting_ || !(event->buttons() & Qt::LeftButton)) return;
  const QPoint point = event->position().toPoint();
  // Dragging past an edge scrolls that way.
  if (point.y() < 0) scrollRows(-1);
  if (point.y() > viewport()->height()) scrollRows(1);
  // Looked up after the scrolling, because positionAt works on the rows in view at that moment.
  cursor_ = positionAt(point);
  viewport()->update();
}

void TerminalInputView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !selecting_) return;
  selecting_ = false;
  // The primary selection is set once at the end of the drag, not at every move.
  selectionChanged();
}

void TerminalInputView::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  lastDoubleClickMs_ = QDateTime::currentMSecsSinceEpoch();
  // Keeps moves and the release that follow from changing or offering the word again.
  selecting_ = false;
  selectWordAt(positionAt(event->position().toPoint()));
}

void TerminalInputView::wheelEvent(QWheelEvent* event) {
  // Three rows a notch.
  wheelRemainder_ += event->angleDelta().y();
  // A usual notch is 120 units, and 120 / 40 = 3 rows. Smaller steps add up: 50 scrolls one row
  // and leaves 10 for the next event.
  const int rows = wheelRemainder_ / 40;
  wheelRemainder_ -= rows * 40;
  // A positive angle means the wheel turned away from the user, which moves the view up, hence the
  // sign.
  if (rows != 0) scrollRows(-rows);
  event->accept();
}

void TerminalInputView::resizeEvent(QResizeEvent* event) {
  // Read before the new width changes the row count, after which refresh() would work the flag out
  // anew.
  const bool follow = atEnd_ && !hasSelection();
  QAbstractScrollArea::resizeEvent(event);
  reindex();
  if (follow) {
    scrollToEnd();
  } else {
    refresh();
  }
}

void TerminalInputView::changeEvent(QEvent* event) {
  QAbstractScrollArea::changeEvent(event);
  if (event->type() == QEvent::FontChange) {
    // The cell size sets the columns, and the columns set the rows, so these three calls keep this
    // order.
    measureFont();
    reindex();
    refresh();
  }
}

// --- keyboard and clipboard ----------------------------------------------------

bool TerminalInputView::event(QEvent* e) {
  // Every key belongs to the terminal: no focus change on Tab and no
  // application shortcut takes Ctrl combinations away from it.
  if (ptyWriter && e->type() == QEvent::ShortcutOverride) {
    // Accepting the override makes Qt deliver the combination as a key press instead of triggering
    // a shortcut.
    e->accept();
    return true;
  }
  if (ptyWriter && e->type() == QEvent::KeyPress) {
    // Calling the handler directly skips the base class, which would use Tab to move the focus.
    // Without a writer, keys take the base class's usual path.
    keyPressEvent(static_cast<QKeyEvent*>(e));
    return true;
  }
  return QAbstractScrollArea::event(e);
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
  // Ctrl with Alt goes on to the branches below, so characters typed with AltGr, which some
  // platforms report as Ctrl+Alt, still reach the terminal.
  if (control && !alt) {
    const QChar c = unmodifiedCharacter(event);
    // Pressing Ctrl alone, or with an arrow key or Return, gives no printable character and sends
    // nothing.
    if (c.isNull()) return;
    if (const std::optional<QString> byte = controlByte(c)) ptyWriter(*byte);
    return;
  }
  if (const std::optional<QString> sequence = keySequence(event->key())) {
    ptyWriter(*sequence);
    return;
  }
  // Pressing a modifier on its own carries no text and is dropped here.
  if (!event->text().isEmpty()) ptyWriter(event->text());
}

void TerminalInputView::inputMethodEvent(QInputMethodEvent* event) {
  // Composed text (dead keys, input methods) goes to the terminal as typed.
  if (ptyWriter && !event->commitString().isEmpty()) ptyWriter(event->commitString());
  // Only committed text was sent; text still being composed is neither sent nor drawn.
  event->accept();
}

QVariant TerminalInputView::inputMethodQuery(Qt::InputMethodQuery query) const {
  switch (query) {
    case Qt::ImEnabled:
      return true;
    case Qt::ImCursorRectangle: {
      // Where the output ends, which is where the shell's cursor usually is.
      const QList<Row> rows = rowsInView();
      const int y = rows.isEmpty() ? kInset : rows.last().y;
      // Row positions are relative to the viewport, so its offset within the widget is added. When
      // the view is scrolled up, this is the last row in view, not the end of the output.
      return QRect(viewport()->geometry().topLeft() + QPoint(kInset, y), QSize(1, lineHeight_));
    }
    default:
      return QAbstractScrollArea::inputMethodQuery(query);
  }
}

void TerminalInputView::copyToClipboard() {
  const QString text = hasSelection() ? selectedText() : toPlainText();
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
  // The view is the parent and deletes the menu at the latest with itself.
  auto* menu = new QMenu(this);
  menu->addAction(QStringLiteral("Copy"), this, &TerminalInputView::copyToClipboard);
  menu->addAction(QStringLiteral("Paste"), this, &TerminalInputView::pasteFromPTY);
  return menu;
}

void TerminalInputView::contextMenuEvent(QContextMenuEvent* event) {
  QMenu* menu = createTerminalMenu();
  // popup() returns at once, so the menu deletes itself when closed; otherwise each right click
  // would leave one behind for as long as the view lives.
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->popup(event->globalPos());
}

}  // namespace korvantis
