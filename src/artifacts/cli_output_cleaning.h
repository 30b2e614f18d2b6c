#pragma once
// The cleaning of command-line agent output: carriage returns become line
// feeds, terminal colour and cursor sequences go, and the lines that are
// only console noise (status words, bare counters, echoed prompt headers)
// are dropped. Noise is a property of a whole line, so output that arrives
// in pieces is cleaned by a stream that decides on each line only once
// enough of it has arrived.
//
// The inside of a fenced code block is what the agent wrote: no line there
// is dropped, its blank lines stay however many there are, and its line
// breaks stay the characters they are. Only what belongs to the terminal
// goes there too: its escape sequences, and its carriage returns (a CR LF
// ends a line as a line feed does, a lone CR is a line break). Fences are
// told as the reply views tell them (isFenceLine), on the cleaned lines.
#include "artifacts/text_lines.h"

#include <QString>
#include <QStringView>

namespace korvantis {

// Cleans a whole text: the kept lines joined by line feeds, runs of three or
// more line feeds outside fenced code made two.
QString cleanCliOutput(const QString& text);

// A finished output as the terminal left it: of a line that carriage returns
// drew again and again (a progress bar, a spinner) only the last drawing
// with something to show stays. A carriage return before a line feed ends
// the line as the line feed does.
QString lastDrawings(const QString& text);

// True when the line (without its line break) is console noise.
bool isCliNoiseLine(QStringView line);
// True when a line that begins so (no line break yet) may still turn out to
// be console noise once more of it has come.
bool cliLineMayBecomeNoise(QStringView lineSoFar);

// The same cleaning for text that arrives in chunks. What feed() and
// finish() hand on, joined, is cleanCliOutput() of the joined chunks (save a
// line feed that stays before a noise line at the very end). A line is
// handed on as soon as no more text can make it noise, so ordinary prose
// flows at once, while a line that so far reads like a counter, a status
// word or the start of one waits for more of itself or for its line break;
// code inside a fence flows at once. An escape sequence cut by the chunk's
// end waits for its end, a carriage return at the end for what follows it,
// and so does the first half of a character cut by it.
class CliOutputStream {
 public:
  QString feed(const QString& chunk);
  // The end of the output: what was held back, cleaned as the last line.
  QString finish();
  // True while text is held back.
  bool holdsText() const { return !held_.isEmpty() || !line_.isEmpty(); }
  // True when what came so far has no bearing on what comes next: a new
  // stream would clean the rest the same (nothing held, at a line's start,
  // outside a fence, no line feed to count).
  bool atRest() const {
    return !holdsText() && !lineKept_ && !inFence_ && trailingLineFeeds_ == 0 && pendingBreak_ == Break::none;
  }

 private:
  friend QString cleanCliOutput(const QString& text);
  enum class Break { none, prose, code };

  // `text` has its carriage returns made line feeds and its escape
  // sequences gone.
  void process(QStringView text, QString& out);
  void finishInto(QString& out);
  // Hands on a piece of a kept line (never a line feed in it).
  void put(QString& out, QStringView piece);
  // The line break that ends a kept line: a prose one is dropped when two
  // line feeds already end the output.
  void endLine(QString& out, Break lineBreak);
  void flushBreak(QString& out);

  QString held_;           // an unfinished escape sequence, a CR, half a character
  QString line_;           // the current prose line while undecided
  bool lineKept_ = false;  // the current line is decided kept (its start handed on)
  bool inFence_ = false;
  FenceLineReader fenceLine_;  // the start of the current line
  int trailingLineFeeds_ = 0;  // at the end of what was handed on
  // The whole-text cleaning joins the kept lines: a line's break goes out
  // only once a line after it is kept.
  bool joinLines_ = false;
  Break pendingBreak_ = Break::none;
};

// The live output's line rules over the cleaned text of one run: a noise
// line is dropped (a second look, for text that stands alone as a line only
// here), and so is a line that repeats the line before it (both trimmed),
// except in fenced code, where every line belongs to the code. A line is
// handed on once no more of it can change what happens to it, else at its
// line feed or at the end of the run.
class LiveLineFilter {
 public:
  QString feed(QStringView text);
  // The end of the run: the unfinished line is judged as it stands.
  QString finish();
  void reset() { *this = LiveLineFilter(); }
  bool holdsText() const { return !line_.isEmpty() && !kept_; }
  // The trimmed text of the last line handed on.
  const QString& lastLine() const { return lastLine_; }

 private:
  void endLine(QStringView piece, bool lineFeed, QString& out);
  bool keepsWholeLine(QStringView line);
  bool keepsLineSoFar(QStringView line) const;

  QString line_;       // the current line: undecided, or the whole of it once kept
  bool kept_ = false;  // the current line is handed on as it comes
  bool inFence_ = false;
  QString lastLine_;
};

}  // namespace korvantis
