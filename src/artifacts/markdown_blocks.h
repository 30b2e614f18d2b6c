#pragma once
// The small line-oriented Markdown subset of reply texts: headings of three
// levels, fenced code blocks, bullet and numbered items, and paragraph lines
// with inline code, bold and italic. Anything else is plain text.
#include <QList>
#include <QString>
#include <optional>
#include <vector>

namespace korvantis {

struct InlineSegment {
  enum class Kind { plain, bold, italic, code };
  Kind kind = Kind::plain;
  QString text;  // without the markers
  bool operator==(const InlineSegment&) const = default;
};

}  // namespace korvantis

Q_DECLARE_TYPEINFO(korvantis::InlineSegment, Q_RELOCATABLE_TYPE);

namespace korvantis {

struct MarkdownBlock {
  enum class Kind { heading, codeBlock, paragraph, listItem };
  Kind kind = Kind::paragraph;
  int level = 0;                   // heading: 1…3
  QString text;                    // heading text (verbatim) or list item text
  QString marker;                  // numbered item: its number as written ("12."); bullet: empty
  QString language;                // code block tag, as written
  QString code;                    // code block lines joined by "\n"
  QList<InlineSegment> segments;   // paragraph and list item runs
  int sourceLine = 0;              // index of the line the block starts on
  qsizetype sourceOffset = 0;      // position of that line in the text
  bool operator==(const MarkdownBlock&) const = default;
};

}  // namespace korvantis

// Moved in memory as it is (a long reply has tens of thousands of blocks,
// and a growing list would otherwise move them one by one).
Q_DECLARE_TYPEINFO(korvantis::MarkdownBlock, Q_RELOCATABLE_TYPE);

namespace korvantis {

// Every non-blank text line becomes a block of its own; blank lines only
// end a run. `firstLine` and `firstOffset` place `text` inside a longer text
// (for re-parsing a tail).
QList<MarkdownBlock> parseMarkdownBlocks(const QString& text, int firstLine = 0,
                                         qsizetype firstOffset = 0);
QList<InlineSegment> parseMarkdownInline(const QString& line);

// Re-parses a grown text from the start line of its last block, keeping the
// blocks before it in place. `blocks` holds the parse of `previousText` and
// receives the parse of `text`; returns the index of the first block that may
// differ, and the blocks that were dropped from there on. `extends` says
// whether `text` begins with `previousText`, when the caller knows.
struct IncrementalParse {
  int firstChanged = 0;
  QList<MarkdownBlock> replaced;
};
IncrementalParse reparseMarkdownBlocks(const QString& previousText, QList<MarkdownBlock>& blocks,
                                       const QString& text, std::optional<bool> extends = std::nullopt);

// How a reply view cuts a text's blocks into sections: every code block
// is a section of its own, and a run of prose is cut into sections that
// end once they hold more than kProseSectionCharacters characters (so that
// what is on screen lays out a part of a long run only). About two screens
// of prose: a chat that follows a reply growing by pieces of hundreds of
// kilobytes lays out the sections at its new end at each piece, and those
// sections are all it lays out then (at 32k characters, one piece's layout
// held the window for tens of milliseconds).
constexpr qsizetype kProseSectionCharacters = 8 * 1024;
struct MarkdownSection {
  bool code = false;
  int firstBlock = 0;
  int blockCount = 0;
  qsizetype characters = 0;  // of its blocks as a prose document holds them
};
// The characters a block takes in a prose document: its text, a list
// item's marker, and its line break.
qsizetype markdownBlockCharacters(const MarkdownBlock& block);
// Adds block `index` of `blocks` to the sections cut so far (blocks are
// added in order).
void addToMarkdownSections(std::vector<MarkdownSection>& sections, const QList<MarkdownBlock>& blocks, int index);
std::vector<MarkdownSection> cutMarkdownSections(const QList<MarkdownBlock>& blocks);

// A text made ready to be shown: parsed and cut into sections. Made on a
// worker thread for a long text about to be shown (a finished reply, while
// the run winds up), so that the view given that text only takes it.
struct PreparedMarkdown {
  QString text;
  QList<MarkdownBlock> blocks;
  std::vector<MarkdownSection> sections;
};
PreparedMarkdown prepareMarkdown(const QString& text);
// One prepared text is held at a time, until it is taken or another is
// kept. The text it was made for is told by its data (a text handed on
// unchanged shares it), else by its characters. Thread-safe.
void keepPreparedMarkdown(PreparedMarkdown prepared);
std::optional<PreparedMarkdown> takePreparedMarkdown(const QString& text);

// Held by a view that takes parses made ahead (the chat's tab) while it
// exists: with none, no reply is parsed ahead for nothing.
class MarkdownParseAheadTaker {
 public:
  MarkdownParseAheadTaker();
  ~MarkdownParseAheadTaker();
  MarkdownParseAheadTaker(const MarkdownParseAheadTaker&) = delete;
  MarkdownParseAheadTaker& operator=(const MarkdownParseAheadTaker&) = delete;
};
bool markdownParseAheadWanted();

}  // namespace korvantis
