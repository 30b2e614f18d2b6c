/*
 * Translates between lines of a terminal picture and the rows they wrap into, by running sums of
 * row counts kept for each block. update() fills the cache, the block list and the starting rows;
 * the lookups only read that state, so they answer for the picture last given to update(). Before
 * a first update() they fall back to a single line of one row.
 */
#include "terminal_row_index.h"

#include "process/terminal_screen_rows.h"

#include <algorithm>

namespace korvantis {

void TerminalRowIndex::update(const TerminalScreen& screen, int columns,
                              const TerminalBlockRows* ahead) {
  // Row counts hold for one width only, so a new width empties the cache.
  if (columns != columns_) {
    cache_.clear();
    columns_ = columns;
  }
  if (ahead && (ahead->columns != columns || ahead->blocks.size() != screen.blocks().size()))
    ahead = nullptr;
  ++generation_;
  blocks_.clear();
  blockStart_.clear();
  firstOffset_ = screen.firstOffset();
  lineCount_ = screen.lineCount();
  qsizetype row = 0;
  bool first = true;
  size_t index = 0;
  for (const std::shared_ptr<const TerminalScreen::Block>& block : screen.blocks()) {
    // An address not met before gets an empty entry here, whose expired pointer leads to the count
    // below.
    BlockRows& entry = cache_[block.get()];
    const size_t rowsSize = size_t(block->size()) + 1;
    if (entry.block.expired() || !entry.before || entry.before->size() != rowsSize) {
      entry.block = block;
      const std::shared_ptr<const std::vector<qsizetype>>& counted =
          ahead ? ahead->blocks[index] : nullptr;
      if (counted && counted->size() == rowsSize) {
        entry.before = counted;
      } else {
        // Lines of 1, 3 and 2 rows give 0, 1, 4, 6: one value more than there are lines, so the
        // last is the block's total.
        auto before = std::make_shared<std::vector<qsizetype>>();
        before->reserve(rowsSize);
        before->push_back(0);
        for (const TerminalLine& line : *block)
          before->push_back(before->back() + terminalRowCount(line.text, columns));
        entry.before = std::move(before);
      }
    }
    entry.seen = generation_;
    blocks_.push_back(&entry);
    // The lines of the first block before the picture's first are no rows.
    blockStart_.push_back(first ? -(*entry.before)[size_t(firstOffset_)] : row);
    // With those sums and a first offset of 1, the first block starts at row -1 and the next at -1
    // + 6 = 5, the rows of the two lines still shown.
    row = blockStart_.back() + entry.before->back();
    first = false;
    ++index;
  }
  totalRows_ = std::max<qsizetype>(row, 1);
  // Blocks no picture of ours holds any more are forgotten.
  for (auto it = cache_.begin(); it != cache_.end();) {
    // Entries that blocks_ points at carry the current generation, so this sweep leaves no
    // dangling pointer there.
    if (it->second.seen != generation_) {
      it = cache_.erase(it);
    } else {
      ++it;
    }
  }
}

// Shares the counted vectors instead of copying them.
TerminalBlockRows TerminalRowIndex::blockRows() const {
  TerminalBlockRows rows;
  rows.columns = columns_;
  rows.blocks.reserve(blocks_.size());
  for (const BlockRows* entry : blocks_) rows.blocks.push_back(entry->before);
  return rows;
}

qsizetype TerminalRowIndex::rowsOf(qsizetype line) const {
  if (blocks_.empty()) return 1;
  const qsizetype at = firstOffset_ + std::clamp<qsizetype>(line, 0, lineCount_ - 1);
  const std::vector<qsizetype>& before = *blocks_[size_t(at / TerminalScreenModel::kBlockLines)]->before;
  const size_t i = size_t(at % TerminalScreenModel::kBlockLines);
  return before[i + 1] - before[i];
}

qsizetype TerminalRowIndex::firstRowOf(qsizetype line) const {
  if (blocks_.empty()) return 0;
  const qsizetype at = firstOffset_ + std::clamp<qsizetype>(line, 0, lineCount_ - 1);
  const size_t block = size_t(at / TerminalScreenModel::kBlockLines);
  return blockStart_[block] + (*blocks_[block]->before)[size_t(at % TerminalScreenModel::kBlockLines)];
}

std::pair<qsizetype, qsizetype> TerminalRowIndex::lineAt(qsizetype row) const {
  if (blocks_.empty()) return {0, 0};
  row = std::clamp<qsizetype>(row, 0, totalRows_ - 1);
  // The last block starting at or before the row, then the line within it.
  const auto next = std::upper_bound(blockStart_.begin(), blockStart_.end(), row);
  const size_t block = size_t(std::max<std::ptrdiff_t>(0, next - blockStart_.begin() - 1));
  const std::vector<qsizetype>& before = *blocks_[block]->before;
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
