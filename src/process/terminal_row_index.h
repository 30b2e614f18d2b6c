#pragma once
// The rows of a picture of the terminal's text at one width: how many rows
// the text takes, which row a line starts on and which line a row belongs
// to. The rows of each shared block of lines are worked out once and kept
// while pictures still hold the block, so a new picture costs only its new
// lines, whatever the length of the text.
#include "process/terminal_screen_model.h"

#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

namespace korvantis {

// The rows of a picture's blocks worked out ahead, on another thread: for
// each block of the picture, in order, the rows before each of its lines and
// after the last, at `columns`.
struct TerminalBlockRows {
  int columns = 0;
  std::vector<std::shared_ptr<const std::vector<qsizetype>>> blocks;
};

class TerminalRowIndex {
 public:
  // Brings the index up to a picture at a number of columns. Rows worked out
  // ahead for this very picture at the same columns are taken as they are;
  // only the blocks they miss are counted here.
  void update(const TerminalScreen& screen, int columns, const TerminalBlockRows* ahead = nullptr);
  // The rows of the picture last brought up to, to hand to another index.
  TerminalBlockRows blockRows() const;

  qsizetype totalRows() const { return totalRows_; }
  // Rows of one line (by its index in the picture), and the row it starts on.
  qsizetype rowsOf(qsizetype line) const;
  qsizetype firstRowOf(qsizetype line) const;
  // The line a row belongs to and the row within that line.
  std::pair<qsizetype, qsizetype> lineAt(qsizetype row) const;

 private:
  struct BlockRows {
    // Keeps the block's memory, so its address names no other block while
    // the entry lives; never keeps its lines.
    std::weak_ptr<const TerminalScreen::Block> block;
    // Rows of the block's lines before each line, and after the last.
    std::shared_ptr<const std::vector<qsizetype>> before;
    quint64 seen = 0;
  };

  // Node-based, so that the entries blocks_ points at stay where they are.
  std::unordered_map<const void*, BlockRows> cache_;
  std::vector<const BlockRows*> blocks_;
  std::vector<qsizetype> blockStart_;  // the picture's row at each block's first line
  qsizetype firstOffset_ = 0;
  qsizetype lineCount_ = 0;
  qsizetype totalRows_ = 0;
  int columns_ = 0;
  quint64 generation_ = 0;
};

}  // namespace korvantis
