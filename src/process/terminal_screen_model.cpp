/*
 * Keeps the terminal's text as lines in reference-counted blocks, and gives out fixed pictures
 * that share those blocks. Edits reach a line through lastLine() or firstLine(), which pass
 * through writable() and so copy a block that a picture still holds. Each edit also keeps the
 * length, line count and first serial in step, since pictures copy these and compute indexes and
 * offsets from them. The model holds at least one line at all times, which the lookups rely on
 * when they clamp to the last line.
 */
#include "terminal_screen_model.h"

#include <algorithm>
#include <atomic>

namespace korvantis {

namespace {

using Block = QList<TerminalLine>;

// Default pictures share this one block, so making one allocates no lines and line(0) is still
// valid.
const std::shared_ptr<const Block>& emptyBlock() {
  static const std::shared_ptr<const Block> block = std::make_shared<const Block>(Block{TerminalLine{}});
  return block;
}

// Drops the runs that start at or past the end of the line.
void trimRuns(TerminalLine& line) {
  const qsizetype size = line.text.size();
  if (size == 0) {
    line.runs.clear();
    return;
  }
  // The first run stays whatever its start, so a line with text keeps a format.
  qsizetype keep = line.runs.size();
  while (keep > 1 && line.runs[keep - 1].start >= size) --keep;
  if (keep < line.runs.size()) line.runs.resize(keep);
}

// The index just past the code point before `end` (a surrogate pair is one).
qsizetype previousCodePoint(const QString& text, qsizetype end) {
  // A surrogate without its partner counts as one unit. `end` must be at least 1.
  if (end >= 2 && text.at(end - 1).isLowSurrogate() && text.at(end - 2).isHighSurrogate())
    return end - 2;
  return end - 1;
}

}  // namespace

QTextCharFormat TerminalLine::formatAt(qsizetype column) const {
  for (qsizetype r = runs.size() - 1; r >= 0; --r) {
    if (runs[r].start <= column) return runs[r].format;
  }
  return runs.isEmpty() ? QTextCharFormat() : runs.first().format;
}

// ---------------------------------------------------------------------------

TerminalScreen::TerminalScreen() : blocks_{emptyBlock()} {}

const TerminalLine& TerminalScreen::line(qsizetype index) const {
  const qsizetype at = firstOffset_ + std::clamp<qsizetype>(index, 0, lineCount_ - 1);
  return blocks_[size_t(at / TerminalScreenModel::kBlockLines)]->at(at % TerminalScreenModel::kBlockLines);
}

qsizetype TerminalScreen::indexOf(quint64 serial) const {
  // Returning early also keeps the unsigned subtraction below from wrapping round for lines
  // already cut away.
  if (serial <= firstSerial_) return 0;
  return qsizetype(std::min<quint64>(serial - firstSerial_, quint64(lineCount_ - 1)));
}

QString TerminalScreen::plainText() const {
  QString out;
  out.reserve(length_);
  for (qsizetype i = 0; i < lineCount_; ++i) {
    if (i > 0) out += QLatin1Char('\n');
    out += line(i).text;
  }
  return out;
}

TerminalPosition TerminalScreen::clamped(TerminalPosition position) const {
  // A position on a line already cut moves to the start of the text, not to the same column of
  // another line.
  if (position.line < firstSerial_) return TerminalPosition{firstSerial_, 0};
  if (position.line > lastSerial()) return end();
  const qsizetype size = line(indexOf(position.line)).text.size();
  position.column = std::clamp<qsizetype>(position.column, 0, size);
  return position;
}

TerminalPosition TerminalScreen::end() const {
  return TerminalPosition{lastSerial(), line(lineCount_ - 1).text.size()};
}

QString TerminalScreen::text(TerminalPosition from, TerminalPosition to) const {
  from = clamped(from);
  to = clamped(to);
  if (to < from) std::swap(from, to);
  const qsizetype first = indexOf(from.line), last = indexOf(to.line);
  if (first == last) return line(first).text.mid(from.column, to.column - from.column);
  QString out = line(first).text.mid(from.column);
  for (qsizetype i = first + 1; i < last; ++i) {
    out += QLatin1Char('\n');
    out += line(i).text;
  }
  out += QLatin1Char('\n');
  out += QStringView(line(last).text).left(to.column);
  return out;
}

TerminalPosition TerminalScreen::positionAt(qsizetype offset) const {
  offset = std::clamp<qsizetype>(offset, 0, length_);
  for (qsizetype i = 0; i < lineCount_; ++i) {
    const qsizetype size = line(i).text.size();
    if (offset <= size) return TerminalPosition{firstSerial_ + quint64(i), offset};
    offset -= size + 1;
  }
  return end();
}

qsizetype TerminalScreen::offsetOf(TerminalPosition position) const {
  position = clamped(position);
  qsizetype offset = 0;
  const qsizetype index = indexOf(position.line);
  for (qsizetype i = 0; i < index; ++i) offset += line(i).text.size() + 1;
  return offset + position.column;
}

// ---------------------------------------------------------------------------

TerminalScreenModel::TerminalScreenModel() { blocks_.push_back(std::make_shared<Block>(Block{TerminalLine{}})); }

TerminalScreenModel::Block& TerminalScreenModel::writable(std::shared_ptr<Block>& block) {
  // A block that a picture still holds is copied first (its lines stay
  // shared until they change). Once no picture holds it, what the reading
  // thread did with it happened before the changes that follow.
  if (block.use_count() > 1) {
    // Only the model's pointer moves to the copy; pictures keep the old block. References taken
    // into the block before this call no longer lead to the model's text.
    block = std::make_shared<Block>(*block);
  } else {
    std::atomic_thread_fence(std::memory_order_acquire);
  }
  return *block;
}

TerminalLine& TerminalScreenModel::lastLine() { return writable(blocks_.back()).last(); }

TerminalLine& TerminalScreenModel::firstLine() { return writable(blocks_.front())[firstOffset_]; }

void TerminalScreenModel::appendLine() {
  // A new block starts only when the last is full, because line() finds a block by plain division
  // by kBlockLines.
  if (blocks_.back()->size() >= kBlockLines) {
    blocks_.push_back(std::make_shared<Block>());
    blocks_.back()->reserve(kBlockLines);
  }
  writable(blocks_.back()).append(TerminalLine{});
  ++lineCount_;
  ++length_;  // the line feed before it
}

// Moves the model's own offset and leaves the block untouched, so no copy is needed even when a
// picture holds it. The caller must make sure another line remains. The serial rises with each
// drop, so the remaining lines keep their numbers.
void TerminalScreenModel::dropFirstLine() {
  length_ -= blocks_.front()->at(firstOffset_).text.size() + 1;
  ++firstOffset_;
  --lineCount_;
  ++firstSerial_;
  if (firstOffset_ >= blocks_.front()->size()) {
    blocks_.pop_front();
    firstOffset_ = 0;
  }
}

void TerminalScreenModel::append(const QString& text, const QTextCharFormat& format) {
  if (text.isEmpty()) return;
  ++revision_;
  qsizetype from = 0;
  for (;;) {
    const qsizetype feed = text.indexOf(QLatin1Char('\n'), from);
    const qsizetype end = feed < 0 ? text.size() : feed;
    if (end > from) {
      TerminalLine& line = lastLine();
      // An empty line takes the shared run list, so consecutive lines of one format hold the same
      // list until one of them changes it.
      if (line.text.isEmpty()) {
        if (sharedRuns_.size() != 1 || !(sharedRuns_.first().format == format))
          sharedRuns_ = QList<TerminalRun>{TerminalRun{0, format}};
        line.runs = sharedRuns_;
        line.text = text.mid(from, end - from);
      } else {
        // Text in the same format extends the last run; another format opens a run at the current
        // end, so "ab" followed by a differently styled "c" adds a run starting at 2.
        if (line.runs.isEmpty() || !(line.runs.last().format == format))
          line.runs.append(TerminalRun{line.text.size(), format});
        line.text += QStringView(text).mid(from, end - from);
      }
      length_ += end - from;
    }
    if (feed < 0) break;
    // Text that ends in a line feed leaves a new empty line last, ready for the next append.
    appendLine();
    from = feed + 1;
  }
}

void TerminalScreenModel::eraseLastLine() {
  // Nothing to erase means no new revision and no copy of a shared block.
  if (blocks_.back()->last().text.isEmpty()) return;
  ++revision_;
  TerminalLine& line = lastLine();
  length_ -= line.text.size();
  line.text.clear();
  line.runs.clear();
}

void TerminalScreenModel::backspace(int count) {
  const QString& current = blocks_.back()->last().text;
  qsizetype from = current.size();
  // Finds the cut on the text as it stands, before lastLine() might copy the block. `from` is an
  // index, so it stays valid in the copy, whereas `current` may then refer to the old block.
  for (int n = 0; n < count && from > 0; ++n) from = previousCodePoint(current, from);
  if (from == current.size()) return;
  ++revision_;
  TerminalLine& line = lastLine();
  length_ -= line.text.size() - from;
  line.text.truncate(from);
  trimRuns(line);
}

void TerminalScreenModel::clear() {
  ++revision_;
  firstSerial_ += quint64(lineCount_);
  blocks_.clear();
  // A fresh block takes the place of the old ones, so pictures that hold those keep their lines.
  blocks_.push_back(std::make_shared<Block>(Block{TerminalLine{}}));
  firstOffset_ = 0;
  lineCount_ = 1;
  length_ = 0;
}

void TerminalScreenModel::cap(qsizetype capLength, qsizetype keptLength) {
  if (length_ < capLength) return;
  ++revision_;
  qsizetype drop = length_ - keptLength;
  while (lineCount_ > 1) {
    const qsizetype size = blocks_.front()->at(firstOffset_).text.size();
    // A line goes whole only if its line feed fits in the cut too. With 6 units to drop, "abc"
    // takes 4 and the next line loses its first 2; with exactly 3 to drop, "abc" is emptied below
    // but its line feed stays.
    if (size + 1 > drop) break;
    drop -= size + 1;
    dropFirstLine();
  }
  if (drop <= 0) return;
  // Fetched only once a partial cut is certain, as this may copy the block.
  TerminalLine& line = firstLine();
  // Never leave half a character behind.
  if (drop < line.text.size() && line.text.at(drop).isLowSurrogate() && line.text.at(drop - 1).isHighSurrogate())
    ++drop;
  drop = std::min(drop, line.text.size());
  line.text.remove(0, drop);
  length_ -= drop;
  // The runs move with the text; the one that held the new start begins it.
  qsizetype firstKept = 0;
  // With runs at 0, 4 and 9 and a drop of 6, the run at 4 is the last to start within the cut. It
  // becomes the first at 0, and the run at 9 moves to 3.
  for (qsizetype r = 0; r < line.runs.size(); ++r) {
    if (line.runs[r].start <= drop) firstKept = r;
  }
  if (!line.runs.isEmpty()) {
    line.runs.remove(0, firstKept);
    for (TerminalRun& run : line.runs) run.start = std::max<qsizetype>(0, run.start - drop);
  }
  trimRuns(line);
}

TerminalScreen TerminalScreenModel::screen() const {
  TerminalScreen s;
  // Copies one pointer per block and no lines. The raised use count is what makes writable() copy
  // a block before the next change to it.
  s.blocks_.assign(blocks_.begin(), blocks_.end());
  s.firstOffset_ = firstOffset_;
  s.lineCount_ = lineCount_;
  s.length_ = length_;
  s.firstSerial_ = firstSerial_;
  s.revision_ = revision_;
  return s;
}

}  // namespace korvantis
