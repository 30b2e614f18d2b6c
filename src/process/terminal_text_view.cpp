#include "terminal_text_view.h"

#include "process/terminal_input_view.h"
#include "process/terminal_session.h"

#include <QElapsedTimer>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>

namespace korvantis {

namespace {

const QColor kBackground = QColor::fromRgbF(0.04f, 0.04f, 0.07f);
constexpr int kFrameMs = 16;

// Removes the last code point of the styled text unless it is a line feed.
// Returns false when there was nothing to remove from.
bool removeLastCharacter(StyledText& text) {
  while (!text.runs.isEmpty() && text.runs.last().text.isEmpty()) text.runs.removeLast();
  if (text.runs.isEmpty()) return false;
  QString& last = text.runs.last().text;
  if (last.endsWith(QLatin1Char('\n'))) return true;
  const bool pair = last.size() >= 2 && last.back().isLowSurrogate() &&
                    last.at(last.size() - 2).isHighSurrogate();
  last.chop(pair ? 2 : 1);
  if (last.isEmpty()) text.runs.removeLast();
  return true;
}

// Cuts the styled text after its last line feed; false when it has none.
bool keepUpToLastLineFeed(StyledText& text) {
  for (qsizetype r = text.runs.size() - 1; r >= 0; --r) {
    const qsizetype at = text.runs[r].text.lastIndexOf(QLatin1Char('\n'));
    if (at >= 0) {
      text.runs[r].text.truncate(at + 1);
      text.runs.resize(r + 1);
      return true;
    }
  }
  return false;
}

// Keeps the last `keep` units of the styled text.
void keepLast(StyledText& text, qsizetype keep) {
  qsizetype drop = text.length() - keep;
  while (drop > 0 && !text.runs.isEmpty()) {
    QString& first = text.runs.first().text;
    if (first.size() <= drop) {
      drop -= first.size();
      text.runs.removeFirst();
    } else {
      first.remove(0, drop);
      drop = 0;
    }
  }
}

// The character after position `at` of run `run`, looking into the following
// runs (a change of style may stand between a CR and its LF); null at the end.
QChar nextCharacter(const StyledText& text, qsizetype run, qsizetype at) {
  for (qsizetype r = run, i = at + 1; r < text.runs.size(); ++r, i = 0) {
    if (i < text.runs[r].text.size()) return text.runs[r].text.at(i);
  }
  return QChar();
}

// True when a CR of the text is not followed by LF: it returns to the start
// of the line, which plain appending cannot show.
bool hasLoneCarriageReturn(const StyledText& text) {
  for (qsizetype r = 0; r < text.runs.size(); ++r) {
    const QString& s = text.runs[r].text;
    for (qsizetype i = s.indexOf(QLatin1Char('\r')); i >= 0; i = s.indexOf(QLatin1Char('\r'), i + 1)) {
      if (nextCharacter(text, r, i) != QLatin1Char('\n')) return true;
    }
  }
  return false;
}

}  // namespace

TerminalOutputNSView::TerminalOutputNSView(TerminalSession* session, QWidget* parent)
    : QWidget(parent) {
  auto* textView = new TerminalInputView(this);
  QPalette palette = textView->palette();
  palette.setColor(QPalette::Base, kBackground);
  palette.setColor(QPalette::Window, kBackground);
  palette.setColor(QPalette::Text, QColor::fromRgbF(0.88f, 0.88f, 0.88f));
  textView->setPalette(palette);
  textView->setAutoFillBackground(true);
  textView->setFrameShape(QFrame::NoFrame);
  textView->document()->setDocumentMargin(12);
  textView->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  textView->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  textView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  QFont font(terminalFontFamilies().first());
  font.setStyleHint(QFont::Monospace);
  font.setPointSizeF(kTerminalFontPointSize);
  textView->setFont(font);
  textView->setCurrentCharFormat(terminalTextFormat(QColor::fromRgbF(0.88f, 0.88f, 0.88f)));

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(textView);

  coordinator_ = new Coordinator(session, textView, this);

  // Take the keyboard as soon as the terminal is shown.
  QPointer<TerminalInputView> view(textView);
  QTimer::singleShot(0, this, [view] {
    if (view && view->window()) view->setFocus(Qt::OtherFocusReason);
  });
}

TerminalOutputNSView::~TerminalOutputNSView() = default;

TerminalInputView* TerminalOutputNSView::textView() const {
  return findChild<TerminalInputView*>();
}

TerminalOutputNSView::Coordinator::Coordinator(TerminalSession* session,
                                               TerminalInputView* textView, QObject* parent)
    : QObject(parent), session_(session), textView_(textView) {
  frame_.setSingleShot(true);
  frame_.setInterval(kFrameMs);
  connect(&frame_, &QTimer::timeout, this, [this] { flush(); });
  QPointer<Coordinator> self(this);
  textView->ptyWriter = [self](const QString& text) {
    if (self) self->write(text);
  };
  connect(session, &TerminalSession::outputChunks, this,
          [this](const StyledText& chunk) { appendChunk(chunk); });
  connect(session, &TerminalSession::clearScreen, this, [this] { clear(); });
}

void TerminalOutputNSView::Coordinator::write(const QString& text) {
  if (!session_) return;
  if (!session_->isRunning() && text == QStringLiteral("\r")) {
    session_->start(QStringLiteral("/bin/zsh"));
    return;
  }
  session_->send(text);
}

void TerminalOutputNSView::Coordinator::schedule() {
  if (!frame_.isActive()) frame_.start();
}

void TerminalOutputNSView::Coordinator::clear() {
  clearAll_ = true;
  eraseLastLine_ = false;
  backspaces_ = 0;
  text_ = StyledText();
  schedule();
}

void TerminalOutputNSView::Coordinator::appendChunk(const StyledText& chunk) {
  bool backspace = false;
  for (const StyledRun& run : chunk.runs) backspace = backspace || run.text.contains(QChar(0x08));
  if (backspace || hasLoneCarriageReturn(chunk)) {
    applyControlCharacters(chunk);
  } else {
    text_.append(chunk);
  }
  if (text_.length() >= TerminalOutputNSView::kCapLength) {
    // The cap would cut everything shown before and the start of this; do
    // it now rather than lay out text that is never seen.
    keepLast(text_, TerminalOutputNSView::kKeptLength);
    clearAll_ = true;
    eraseLastLine_ = false;
    backspaces_ = 0;
  }
  schedule();
}

void TerminalOutputNSView::Coordinator::appendText(const QString& text,
                                                   const QTextCharFormat& format) {
  text_.append(text, format);
}

void TerminalOutputNSView::Coordinator::carriageReturn() {
  if (keepUpToLastLineFeed(text_)) return;
  text_ = StyledText();
  eraseLastLine_ = true;
  backspaces_ = 0;
}

void TerminalOutputNSView::Coordinator::backspace() {
  if (removeLastCharacter(text_)) return;
  // Nothing queued: the view's own last line loses a character, unless it
  // is already being erased.
  if (!eraseLastLine_ && !clearAll_) ++backspaces_;
}

void TerminalOutputNSView::Coordinator::applyControlCharacters(const StyledText& chunk) {
  for (qsizetype r = 0; r < chunk.runs.size(); ++r) {
    const StyledRun& run = chunk.runs[r];
    const QString& s = run.text;
    qsizetype start = 0;
    for (qsizetype i = 0; i < s.size(); ++i) {
      const char16_t c = s[i].unicode();
      if (c == 0x08) {
        appendText(s.mid(start, i - start), run.format);
        backspace();
        start = i + 1;
      } else if (c == u'\r') {
        if (nextCharacter(chunk, r, i) == QLatin1Char('\n')) continue;  // CR LF is text
        appendText(s.mid(start, i - start), run.format);
        carriageReturn();
        start = i + 1;
      }
    }
    appendText(s.mid(start), run.format);
  }
}

void TerminalOutputNSView::Coordinator::flush() {
  QElapsedTimer spent;
  spent.start();
  applyQueued();
  // Under a flood of output the view refreshes less often, so that reading
  // keeps most of the time.
  frame_.setInterval(int(qBound(qint64(kFrameMs), 2 * spent.elapsed(), qint64(250))));
}

void TerminalOutputNSView::Coordinator::applyQueued() {
  frame_.stop();
  if (!textView_) return;
  if (!clearAll_ && !eraseLastLine_ && backspaces_ == 0 && text_.isEmpty()) return;
  TerminalInputView* view = textView_;
  QTextDocument* doc = view->document();
  const bool hadSelection = view->textCursor().hasSelection();
  QScrollBar* bar = view->verticalScrollBar();
  // The plain text view scrolls by lines.
  const int slackLines = qMax(1, kBottomSlack / qMax(1, view->fontMetrics().lineSpacing()));
  const bool atBottom = bar->maximum() - bar->value() <= slackLines;

  QTextCursor cursor(doc);
  cursor.beginEditBlock();
  if (clearAll_) {
    cursor.select(QTextCursor::Document);
    cursor.removeSelectedText();
  }
  cursor.movePosition(QTextCursor::End);
  if (eraseLastLine_) {
    cursor.movePosition(QTextCursor::StartOfBlock, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
  }
  if (backspaces_ > 0) {
    // One code point per backspace (the cursor's own moves would take whole
    // letters with their accents), never beyond the start of the line.
    const QString line = cursor.block().text();
    qsizetype from = line.size();
    for (int n = 0; n < backspaces_ && from > 0; ++n) {
      from -= (from >= 2 && line.at(from - 1).isLowSurrogate() &&
               line.at(from - 2).isHighSurrogate())
                  ? 2
                  : 1;
    }
    cursor.setPosition(cursor.block().position() + int(from), QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
  }
  for (qsizetype r = 0; r < text_.runs.size(); ++r) {
    QString text = text_.runs[r].text;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // A CR LF parted by a change of style is one line break as well.
    if (text.endsWith(QLatin1Char('\r')) &&
        nextCharacter(text_, r, text_.runs[r].text.size() - 1) == QLatin1Char('\n'))
      text.chop(1);
    cursor.insertText(text, text_.runs[r].format);
  }
  const qsizetype length = doc->characterCount() - 1;
  if (length >= TerminalOutputNSView::kCapLength) {
    cursor.setPosition(0);
    cursor.setPosition(int(length - TerminalOutputNSView::kKeptLength), QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
  }
  cursor.endEditBlock();
  clearAll_ = false;
  eraseLastLine_ = false;
  backspaces_ = 0;
  text_ = StyledText();

  if (atBottom && !hadSelection) bar->setValue(bar->maximum());
}

}  // namespace korvantis
