#pragma once
// The fenced code blocks of the live output, a text that grows at its end
// and loses its front once it holds more than it keeps: which block, if
// any, the text left after a cut begins inside. Followed a piece at a time
// as the text grows, never read again from its start.
#include "base/text.h"

#include <QString>
#include <QStringView>
#include <deque>
#include <utility>

namespace korvantis {

// A text that continues a fenced block opened before its start, made to
// read so on its own: the block's opening line put in front of it. Without
// an opening line (the text begins outside code), the text as it is.
QString withOpenFence(const QString& text, const QString& openFence);

// Positions count code units from the start of all that the text has held
// since it was last reset.
class LiveOutputFences {
 public:
  // Starts afresh: the text, empty, is read from the state `openFence` (the
  // opening line of the block it begins inside; empty outside code).
  void reset(const QString& openFence = QString());
  // The text grew at its end.
  void append(QStringView piece);
  // The opening line of the block that the text from `head` on begins
  // inside, empty when it begins outside code: the state in which every
  // reader of that text, reading it from its start, reads each of its whole
  // lines as it stands in the whole text. `fromHead` is the text from `head`
  // on (its first line at least); `midLine` says that `head` falls inside a
  // line, whose rest is then its first line. Heads only move on.
  QString openFenceAt(qsizetype head, QStringView fromHead, bool midLine);
  // The head moved on to `head`: what lies behind it is forgotten.
  void passHead(qsizetype head);
  // Whether a fence line has been written (its backticks have come, wherever
  // in the pieces appended they stood) since the last call.
  bool takeFenceWritten() { return std::exchange(fenceWritten_, false); }

  // The most of a fence line kept: of its indentation (a reader only tells
  // whether there is any), and of the rest, enough for its language tag.
  // An indentation of any length is shortened, never the backticks cut off.
  static constexpr qsizetype kFenceLineLimit = 256;

 private:
  struct Change {
    qsizetype lineStart;  // of a fence line
    QString openFence;    // the state after it
  };
  std::deque<Change> changes_;  // of the whole lines after the head, in order
  QString beforeChanges_;       // the state before the first of them
  QString state_;               // the state after the last whole line
  qsizetype end_ = 0;           // the text's end
  qsizetype lineStart_ = 0;     // the start of its last line, not ended yet
  FenceLineReader line_;        // that line so far
  QString fenceLine_;           // and its text, while it is or may become a fence line
  qsizetype indentKept_ = 0;    // units of its indentation in fenceLine_
  qsizetype restKept_ = 0;      // units after the indentation in fenceLine_
  bool pastIndent_ = false;     // the line has gone past its indentation
  bool fenceWritten_ = false;
  void takeLinePart(QStringView part);
  void endLine();
};

}  // namespace korvantis
