#include "terminal_row_index.h"

#include "process/terminal_screen_rows.h"

#include <algorithm>

namespace korvantis {

void TerminalRowIndex::update(const TerminalScreen& screen, int columns) {
  if (columns != columns_) {
    cache_.clear();
    columns_ = columns;
  }
  ++generation_;
  blocks_.clear();
  blockStart_.clear();
  firstOffset_ = screen.firstOffset();
  lineCount_ = screen.lineCount();
  qsizetype row = 0;
  bool first = true;
  for (const std::shared_ptr<const TerminalScreen::Block>& block : screen.blocks()) {
    BlockRows& entry = cache_[block.get()];
    if (entry.block.expired() || entry.before.size() != size_t(block->size()) + 1) {
      entry.block = block;
      entry.before.assign(1, 0);
      entry.before.reserve(size_t(block->size()) + 1);
      for (const TerminalLine& line : *block)
        entry.before.push_back(entry.before.back() + terminalRowCount(line.text, columns));
    }
    entry.seen = generation_;
    blocks_.push_back(&entry);
    // The lines of the first block before the picture's first are no rows.
    blockStart_.push_back(first ? -entry.before[size_t(firstOffset_)] : row);
    row = blockStart_.back() + entry.before.back();
    first = false;
  }
  totalRows_ = std::max<qsizetype>(row, 1);
  // Blocks no picture of ours holds any more are forgotten.
  for (auto it = cache_.begin(); it != cache_.end();) {
    if (it->second.seen != generation_) {
      it = cache_.erase(it);
    } else {
      ++it;
    }
  }
}

qsizetype TerminalRowIndex::rowsOf(qsizetype line) const {
  if (blocks_.empty()) return 1;
  const qsizetype at = firstOffset_ + std::clamp<qsizetype>(line, 0, lineCount_ - 1);
  const std::vector<qsizetype>& before = blocks_[size_t(at / TerminalScreenModel::kBlockLines)]->before;
  const size_t i = size_t(at % TerminalScreenModel::kBlockLines);
  return before[i + 1] - before[i];
}

qsizetype TerminalRowIndex::firstRowOf(qsizetype line) const {
  if (blocks_.empty()) return 0;
  const qsizetype at = firstOffset_ + std::clamp<qsizetype>(line, 0, lineCount_ - 1);
  const size_t block = size_t(at / TerminalScreenModel::kBlockLines);
  return blockStart_[block] + blocks_[block]->before[size_t(at % TerminalScreenModel::kBlockLines)];
}

std::pair<qsizetype, qsizetype> TerminalRowIndex::lineAt(qsizetype row) const {
  if (blocks_.empty()) return {0, 0};
  row = std::clamp<qsizetype>(row, 0, totalRows_ - 1);
  // The last block starting at or before the row, then the line within it.
  const auto next = std::upper_bound(blockStart_.begin(), blockStart_.end(), row);
  const size_t block = size_t(std::max<std::ptrdiff_t>(0, next - blockStart_.begin() - 1));
  const std::vector<qsizetype>& before = blocks_[block]->before;
  const qsizetype within = row - blockStart_[block];
  size_t i = size_t(std::upper_bound(before.begin(), before.end(), within) - before.begin()) - 1;
  // Lines of no rows never hold one; every line has at least one.
  i = std::min(i, before.size() - 2);
  qsizetype line = qsizetype(block) * TerminalScreenModel::kBlockLines + qsizetype(i) - firstOffset_;
  if (line < 0) return {0, 0};
  if (line >= lineCount_) return {lineCount_ - 1, rowsOf(lineCount_ - 1) - 1};
  return {line, within - before[i]};
}

}  // namespace korvantis
