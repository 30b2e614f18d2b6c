#pragma once
// What the terminal shows: its text as lines of styled runs, with the edits
// the output makes (append, erase the last line, backspace, clear, cap).
// `TerminalScreenModel` is changed by one thread; every `TerminalScreen` it
// hands out is a fixed picture of it that another thread may read for as long
// as it likes while the model goes on changing. Lines are kept in blocks that
// the two share; the model copies a block before it changes one a picture
// still holds, so handing out a picture costs the same however long the text.
#include <QList>
#include <QString>
#include <QTextCharFormat>
#include <deque>
#include <memory>
#include <vector>

namespace korvantis {

// A run of one format from `start` to the next run's start (the last one to
// the end of the line).
struct TerminalRun {
  qsizetype start = 0;
  QTextCharFormat format;
};

struct TerminalLine {
  QString text;
  QList<TerminalRun> runs;

  // The format of the unit at `column` (the last run's past the end).
  QTextCharFormat formatAt(qsizetype column) const;
};

// A line of the text by its serial number: lines are numbered from the first
// ever shown, so a line keeps its number while older ones are cut away.
struct TerminalPosition {
  quint64 line = 0;
  qsizetype column = 0;

  bool operator==(const TerminalPosition&) const = default;
  auto operator<=>(const TerminalPosition&) const = default;
};

class TerminalScreen {
 public:
  // An empty text: one empty line.
  TerminalScreen();

  // Lines, from 0 (the oldest kept) to lineCount() - 1 (the one being written).
  qsizetype lineCount() const { return lineCount_; }
  const TerminalLine& line(qsizetype index) const;
  // The serial number of line 0.
  quint64 firstSerial() const { return firstSerial_; }
  quint64 lastSerial() const { return firstSerial_ + quint64(lineCount_) - 1; }
  // The index of a line by its serial number, clamped to the lines kept.
  qsizetype indexOf(quint64 serial) const;
  // The text's length in UTF-16 units, line feeds counted.
  qsizetype length() const { return length_; }
  // Grows with every change of the model the picture was taken from.
  quint64 revision() const { return revision_; }

  QString plainText() const;

  // The shared blocks of lines behind the picture: line 0 is line
  // firstOffset() of the first block; every block but the last holds
  // TerminalScreenModel::kBlockLines lines. A block never changes.
  using Block = QList<TerminalLine>;
  const std::vector<std::shared_ptr<const Block>>& blocks() const { return blocks_; }
  qsizetype firstOffset() const { return firstOffset_; }
  // The text between two positions (either order), lines joined by line feeds.
  QString text(TerminalPosition from, TerminalPosition to) const;
  // Positions in the whole text (0 … length()) and back.
  TerminalPosition positionAt(qsizetype offset) const;
  qsizetype offsetOf(TerminalPosition position) const;
  // A position moved onto a line kept and within it.
  TerminalPosition clamped(TerminalPosition position) const;
  TerminalPosition end() const;

 private:
  friend class TerminalScreenModel;
  std::vector<std::shared_ptr<const Block>> blocks_;
  qsizetype firstOffset_ = 0;  // of line 0 in the first block
  qsizetype lineCount_ = 1;
  qsizetype length_ = 0;
  quint64 firstSerial_ = 0;
  quint64 revision_ = 0;
};

class TerminalScreenModel {
 public:
  // Lines per shared block.
  static constexpr qsizetype kBlockLines = 256;

  TerminalScreenModel();

  // Appends text; its line feeds start new lines. Carriage returns are no
  // concern of the model: callers resolve them first.
  void append(const QString& text, const QTextCharFormat& format);
  // Erases everything after the last line feed.
  void eraseLastLine();
  // Removes up to `count` code points from the end of the last line, never
  // past its start.
  void backspace(int count);
  void clear();
  // When the text is `capLength` units or longer, cuts its start so that the
  // last `keptLength` remain.
  void cap(qsizetype capLength, qsizetype keptLength);

  qsizetype length() const { return length_; }
  qsizetype lineCount() const { return lineCount_; }
  // A picture of the text as it is now.
  TerminalScreen screen() const;

 private:
  using Block = QList<TerminalLine>;
  TerminalLine& lastLine();
  TerminalLine& firstLine();
  Block& writable(std::shared_ptr<Block>& block);
  void appendLine();
  void dropFirstLine();

  std::deque<std::shared_ptr<Block>> blocks_;
  qsizetype firstOffset_ = 0;
  qsizetype lineCount_ = 1;
  qsizetype length_ = 0;
  quint64 firstSerial_ = 0;
  quint64 revision_ = 0;
  // Lines of one format share their list of runs.
  QList<TerminalRun> sharedRuns_;
};

}  // namespace korvantis
