/*
 * Parses reply text into a flat list of blocks, groups the blocks into sections, and hands
 * finished parses from one thread to another. parseMarkdownBlocks goes through the lines once and
 * records where each block starts; reparseMarkdownBlocks relies on those places to parse a grown
 * text again from its last block on. prepareMarkdown joins parsing and cutting, and its result can
 * wait in a single slot guarded by a mutex until takePreparedMarkdown asks for the same text. The
 * count of live takers tells whether filling that slot is worthwhile.
 */
#include "markdown_blocks.h"

#include "artifacts/live_output_state.h"
#include "artifacts/text_lines.h"
#include "base/regex.h"

#include <QMutex>
#include <QStringList>
#include <atomic>
#include <utility>

namespace korvantis {

namespace {

// Numbered item: digits (or nothing) up to the first full stop, then one
// space. Returns the position of the item text or -1.
qsizetype numberedItemText(const QString& trimmed) {
  // For "12. Run" the dot is at 2 and the result is 4. With nothing before the dot, as in ". Run",
  // the digit check has nothing to refuse and the result is 2.
  const qsizetype dot = trimmed.indexOf(u'.');
  if (dot < 0) return -1;
  for (qsizetype i = 0; i < dot; ++i)
    if (!trimmed[i].isNumber()) return -1;
  if (dot + 1 >= trimmed.size() || trimmed[dot + 1] != u' ') return -1;
  return dot + 2;
}

// Where a source line stands in the whole text, even when a tail of it is being parsed. The offset
// is that of the line's start, before any indentation.
struct SourcePlace {
  int line = 0;
  qsizetype offset = 0;
};

// One paragraph per non-blank line, each trimmed, at the given places.
void appendParagraphs(QList<MarkdownBlock>& blocks, const QStringList& lines,
                      const QList<SourcePlace>& places) {
  for (qsizetype i = 0; i < lines.size(); ++i) {
    const QString t = lines[i].trimmed();
    if (t.isEmpty()) continue;
    MarkdownBlock b;
    b.kind = MarkdownBlock::Kind::paragraph;
    b.segments = parseMarkdownInline(t);
    b.sourceLine = places.value(i).line;
    b.sourceOffset = places.value(i).offset;
    blocks.append(b);
  }
}

}  // namespace

QList<MarkdownBlock> parseMarkdownBlocks(const QString& text, int firstLine,
                                         qsizetype firstOffset) {
  static const QRegularExpression heading = makeRegex(QStringLiteral("^(#{1,3})\\s+"));
  const QStringList lines = text.split(QLatin1Char('\n'));
  QList<MarkdownBlock> blocks;
  QList<qsizetype> offsets;
  offsets.reserve(lines.size());
  // The added 1 is the line feed that split() took out: "ab" and "cd" parsed from offset 10 get
  // the offsets 10 and 13.
  for (qsizetype i = 0, at = firstOffset; i < lines.size(); ++i) {
    offsets << at;
    at += lines[i].size() + 1;
  }
  // Paragraph lines wait here until a blank line, another kind of block or the end of the text.
  // Each branch that appends a block must flush first, or the blocks would leave source order.
  QStringList pending;
  QList<SourcePlace> pendingLines;
  auto flush = [&] {
    appendParagraphs(blocks, pending, pendingLines);
    pending.clear();
    pendingLines.clear();
  };
  for (qsizetype i = 0; i < lines.size(); ++i) {
    const int lineNo = firstLine + int(i);
    const SourcePlace place{lineNo, offsets[i]};
    const QString trimmed = lines[i].trimmed();
    if (isFenceLine(lines[i])) {
      flush();
      QStringList collected;
      // Without a closing fence the loop runs to the end of the text, so a block still being
      // streamed is already shown as code.
      qsizetype j = i + 1;
      while (j < lines.size() && !isFenceLine(lines[j])) collected << lines[j++];
      const QString language = fenceTag(lines[i]);
      const CodeAndProse split = splitTrailingProse(collected, language);
      MarkdownBlock code;
      code.kind = MarkdownBlock::Kind::codeBlock;
      code.language = language;
      code.code = split.code.join(QLatin1Char('\n'));
      code.sourceLine = lineNo;
      code.sourceOffset = place.offset;
      blocks.append(code);
      const QString prose = split.prose.join(QLatin1Char('\n')).trimmed();
      if (!prose.isEmpty()) {
        const QStringList proseLines = prose.split(QLatin1Char('\n'));
        // Prose split off the code gets the place of the opening fence, not its own line.
        // reparseMarkdownBlocks thereby sees that it belongs to the code block and restarts at the
        // fence rather than inside the code.
        appendParagraphs(blocks, proseLines, QList<SourcePlace>(proseLines.size(), place));
      }
      i = j;  // the closing line (or the end) is consumed
      continue;
    }
    // The expression runs just for lines that begin with "#". Four signs do not match, since white
    // space must follow the first one to three, and such a line goes on as a paragraph.
    const QRegularExpressionMatch h =
        trimmed.startsWith(QLatin1Char('#')) ? heading.match(trimmed) : QRegularExpressionMatch();
    if (h.hasMatch()) {
      flush();
      MarkdownBlock b;
      b.kind = MarkdownBlock::Kind::heading;
      b.level = int(h.capturedLength(1));
      b.text = trimmed.mid(h.capturedLength(0));
      b.sourceLine = lineNo;
      b.sourceOffset = place.offset;
      blocks.append(b);
      continue;
    }
    qsizetype itemText = -1;
    QString marker;
    if (trimmed.startsWith(QLatin1String("- ")) || trimmed.startsWith(QLatin1String("* ")) ||
        trimmed.startsWith(QLatin1String("+ "))) {
      itemText = 2;
    } else {
      itemText = numberedItemText(trimmed);
      // The number shows where a bullet would; a full stop alone is a bullet.
      if (itemText > 2) marker = trimmed.left(itemText - 1);
    }
    // Tested against 0 rather than for a marker, because bullets leave the marker empty. "12. Run"
    // arrives here with itemText 4 and the marker "12.".
    if (itemText >= 0) {
      flush();
      MarkdownBlock b;
      b.kind = MarkdownBlock::Kind::listItem;
      b.text = trimmed.mid(itemText);
      b.marker = marker;
      b.segments = parseMarkdownInline(b.text);
      b.sourceLine = lineNo;
      b.sourceOffset = place.offset;
      blocks.append(b);
      continue;
    }
    if (trimmed.isEmpty()) {
      flush();
    } else {
      pending << lines[i];
      pendingLines << place;
    }
  }
  flush();
  return blocks;
}

QList<InlineSegment> parseMarkdownInline(const QString& line) {
  // Underscores emphasise only outside words, so identifiers such as
  // my_var_name keep their underscores.
  static const QRegularExpression pattern = makeRegex(QStringLiteral(
      "`([^`]+)`|\\*\\*(.+?)\\*\\*|\\*(.+?)\\*|(?<![\\p{L}\\p{N}])_(.+?)_(?![\\p{L}\\p{N}])"));
  QList<InlineSegment> out;
  // Most lines have no marker at all: no need to run the expression.
  if (!line.contains(QLatin1Char('`')) && !line.contains(QLatin1Char('*')) && !line.contains(QLatin1Char('_'))) {
    if (!line.isEmpty()) out.append({InlineSegment::Kind::plain, line});
    return out;
  }
  // End of the last match; the text between it and the next match becomes a plain run. "a *b* c"
  // gives plain "a ", italic "b" and plain " c".
  qsizetype last = 0;
  auto it = pattern.globalMatch(line);
  while (it.hasNext()) {
    const QRegularExpressionMatch m = it.next();
    if (m.capturedStart(0) > last)
      out.append({InlineSegment::Kind::plain, line.mid(last, m.capturedStart(0) - last)});
    InlineSegment s;
    // A group that took no part in the match has the start -1, which tells the alternatives apart.
    // Captured text is not parsed again, so markers nested in it stay as characters.
    if (m.capturedStart(1) >= 0) s = {InlineSegment::Kind::code, m.captured(1)};
    else if (m.capturedStart(2) >= 0) s = {InlineSegment::Kind::bold, m.captured(2)};
    else if (m.capturedStart(3) >= 0) s = {InlineSegment::Kind::italic, m.captured(3)};
    else s = {InlineSegment::Kind::italic, m.captured(4)};
    out.append(s);
    last = m.capturedEnd(0);
  }
  if (last < line.size()) out.append({InlineSegment::Kind::plain, line.mid(last)});
  return out;
}

IncrementalParse reparseMarkdownBlocks(const QString& previousText, QList<MarkdownBlock>& blocks,
                                       const QString& text, std::optional<bool> extends) {
  IncrementalParse result;
  // Without a usable earlier parse everything is parsed anew: firstChanged stays 0 and all old
  // blocks are returned as replaced.
  if (blocks.isEmpty() || !(extends ? *extends : text.startsWith(previousText))) {
    result.replaced = std::exchange(blocks, parseMarkdownBlocks(text));
    return result;
  }
  // Every block starts on a line where the parser holds nothing open, so
  // parsing from the last block's first line gives the same tail.
  const MarkdownBlock last = blocks.last();
  // Steps back over the blocks that share the last one's source line. If a code block at index 2
  // is followed by two paragraphs split from it, all three are dropped and parsed again from the
  // fence.
  int firstKept = int(blocks.size()) - 1;
  while (firstKept > 0 && blocks[firstKept - 1].sourceLine == last.sourceLine) --firstKept;
  result.firstChanged = firstKept;
  result.replaced = blocks.mid(firstKept);
  blocks.resize(firstKept);
  // Passing the old line and offset keeps the new blocks' places relative to the whole text, which
  // the next call depends on.
  blocks += parseMarkdownBlocks(text.mid(last.sourceOffset), last.sourceLine, last.sourceOffset);
  return result;
}

qsizetype markdownBlockCharacters(const MarkdownBlock& b) {
  qsizetype inline_ = 0;
  for (const InlineSegment& segment : b.segments) inline_ += segment.text.size();
  // A list item's marker: its number and two spaces, or a bullet and two.
  const qsizetype marker = b.kind != MarkdownBlock::Kind::listItem ? 0 : b.marker.isEmpty() ? 3 : b.marker.size() + 2;
  // A list item "12. Run" counts 3 for its text, 5 for the marker with two spaces and 1 for the
  // line break, so 9.
  return (b.segments.isEmpty() ? b.text.size() : inline_) + marker + 1;
}

void addToMarkdownSections(std::vector<MarkdownSection>& sections, const QList<MarkdownBlock>& blocks, int index) {
  const MarkdownBlock& block = blocks[index];
  if (block.kind == MarkdownBlock::Kind::codeBlock) {
    sections.push_back({true, index, 1, 0});
    return;
  }
  // The size is checked before the block is added, so a section may pass the limit by its last
  // block. At exactly 8192 characters it still takes one more.
  if (sections.empty() || sections.back().code || sections.back().characters > kProseSectionCharacters)
    sections.push_back({false, index, 0, 0});
  ++sections.back().blockCount;
  sections.back().characters += markdownBlockCharacters(block);
}

std::vector<MarkdownSection> cutMarkdownSections(const QList<MarkdownBlock>& blocks) {
  std::vector<MarkdownSection> sections;
  for (int i = 0; i < blocks.size(); ++i) addToMarkdownSections(sections, blocks, i);
  return sections;
}

PreparedMarkdown prepareMarkdown(const QString& text) {
  PreparedMarkdown prepared;
  // The copy shares its data with the caller's string, which lets takePreparedMarkdown recognise
  // the text without comparing characters.
  prepared.text = text;
  prepared.blocks = parseMarkdownBlocks(text);
  prepared.sections = cutMarkdownSections(prepared.blocks);
  return prepared;
}

namespace {

struct ParseAhead {
  QMutex mutex;
  std::optional<PreparedMarkdown> held;
};

ParseAhead& parseAhead() {
  static ParseAhead ahead;
  return ahead;
}

std::atomic<int> parseAheadTakers{0};

}  // namespace

MarkdownParseAheadTaker::MarkdownParseAheadTaker() { ++parseAheadTakers; }

MarkdownParseAheadTaker::~MarkdownParseAheadTaker() {
  // The last one gone: a parse held for it would never be taken.
  if (--parseAheadTakers == 0) {
    // Declared before the lock and so destroyed after it: the blocks are freed once the mutex is
    // released.
    std::optional<PreparedMarkdown> dropped;
    ParseAhead& ahead = parseAhead();
    QMutexLocker lock(&ahead.mutex);
    dropped.swap(ahead.held);
  }
}

// A momentary answer, as takers may come or go right after it.
bool markdownParseAheadWanted() { return parseAheadTakers.load() > 0; }

void keepPreparedMarkdown(PreparedMarkdown prepared) {
  std::optional<PreparedMarkdown> dropped(std::move(prepared));
  ParseAhead& ahead = parseAhead();
  QMutexLocker lock(&ahead.mutex);
  dropped.swap(ahead.held);
  lock.unlock();
  // What was held before goes with `dropped`, outside the lock.
}

std::optional<PreparedMarkdown> takePreparedMarkdown(const QString& text) {
  ParseAhead& ahead = parseAhead();
  QMutexLocker lock(&ahead.mutex);
  if (!ahead.held) return std::nullopt;
  const QString& held = ahead.held->text;
  // The same data is the same text; another buffer is compared only when
  // the lengths agree.
  if (held.size() != text.size() || (held.constData() != text.constData() && held != text)) return std::nullopt;
  std::optional<PreparedMarkdown> taken;
  // Moves the parse out and leaves the slot empty, so a parse is handed out once. A request for a
  // different text returned earlier and left the slot as it was.
  taken.swap(ahead.held);
  return taken;
}

}  // namespace korvantis
