#include "terminal_pending_edit.h"

#include "process/terminal_screen_model.h"

namespace korvantis {

namespace {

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

void TerminalPendingEdit::clear() {
  clearAll = true;
  eraseLastLine = false;
  backspaces = 0;
  text = StyledText();
}

void TerminalPendingEdit::append(const StyledText& chunk) {
  bool hasBackspace = false;
  for (const StyledRun& run : chunk.runs) hasBackspace = hasBackspace || run.text.contains(QChar(0x08));
  if (hasBackspace || hasLoneCarriageReturn(chunk)) {
    applyControlCharacters(chunk);
  } else {
    text.append(chunk);
  }
  if (text.length() >= capLength_) {
    // The cap would cut everything shown before and the start of this; do
    // it now rather than build lines that are never seen.
    keepLast(text, keptLength_);
    clearAll = true;
    eraseLastLine = false;
    backspaces = 0;
  }
}

void TerminalPendingEdit::carriageReturn() {
  if (keepUpToLastLineFeed(text)) return;
  text = StyledText();
  eraseLastLine = true;
  backspaces = 0;
}

void TerminalPendingEdit::backspace() {
  if (removeLastCharacter(text)) return;
  // Nothing pending: the shown text's last line loses a character, unless it
  // is already being erased.
  if (!eraseLastLine && !clearAll) ++backspaces;
}

void TerminalPendingEdit::applyControlCharacters(const StyledText& chunk) {
  for (qsizetype r = 0; r < chunk.runs.size(); ++r) {
    const StyledRun& run = chunk.runs[r];
    const QString& s = run.text;
    qsizetype start = 0;
    for (qsizetype i = 0; i < s.size(); ++i) {
      const char16_t c = s[i].unicode();
      if (c == 0x08) {
        text.append(s.mid(start, i - start), run.format);
        backspace();
        start = i + 1;
      } else if (c == u'\r') {
        if (nextCharacter(chunk, r, i) == QLatin1Char('\n')) continue;  // CR LF is text
        text.append(s.mid(start, i - start), run.format);
        carriageReturn();
        start = i + 1;
      }
    }
    text.append(s.mid(start), run.format);
  }
}

void TerminalPendingEdit::applyTo(TerminalScreenModel& model) {
  if (clearAll) model.clear();
  if (eraseLastLine) model.eraseLastLine();
  if (backspaces > 0) model.backspace(backspaces);
  for (qsizetype r = 0; r < text.runs.size(); ++r) {
    QString piece = text.runs[r].text;
    if (piece.contains(QLatin1Char('\r'))) {
      piece.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
      // A CR LF parted by a change of style is one line break as well.
      if (piece.endsWith(QLatin1Char('\r')) &&
          nextCharacter(text, r, text.runs[r].text.size() - 1) == QLatin1Char('\n'))
        piece.chop(1);
    }
    model.append(piece, text.runs[r].format);
  }
  model.cap(capLength_, keptLength_);
  clearAll = false;
  eraseLastLine = false;
  backspaces = 0;
  text = StyledText();
}

}  // namespace korvantis
