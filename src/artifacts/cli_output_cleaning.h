#pragma once
// The cleaning of command-line agent output: carriage returns become line
// feeds, terminal colour and cursor sequences go, and the lines that are
// only console noise (status words, bare counters, echoed prompt headers)
// are dropped. Noise is a property of a whole line, so output that arrives
// in pieces is cleaned by a stream that decides on each line only once
// enough of it has arrived.
#include <QString>
#include <QStringView>

namespace korvantis {

// Cleans a whole text: the kept lines joined by line feeds, runs of three or
// more line feeds made two.
QString cleanCliOutput(const QString& text);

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
// an escape sequence cut by the chunk's end waits for its end, and so does
// the first half of a character cut by it.
class CliOutputStream {
 public:
  QString feed(const QString& chunk);
  // The end of the output: what was held back, cleaned as the last line.
  QString finish();
  // True while text is held back.
  bool holdsText() const { return !held_.isEmpty() || !line_.isEmpty(); }

 private:
  void process(QStringView text, QString& out);
  void append(QString& out, QStringView text);

  QString held_;           // an unfinished escape sequence, half a character
  QString line_;           // the current line while undecided
  bool lineKept_ = false;  // the current line is decided kept (its start handed on)
  int trailingLineFeeds_ = 0;  // at the end of what was handed on
};

// The live output's line rules over the cleaned text of one run: a noise
// line is dropped (a second look, for text that stands alone as a line only
// here), and so is a line that repeats the line before it (both trimmed),
// except in fenced code, where equal lines in a row belong to the code. A
// line is handed on once no more of it can change what happens to it, else
// at its line feed or at the end of the run.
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
