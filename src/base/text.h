#pragma once
// Character counting in user-perceived characters (grapheme clusters).
// Use these wherever a length, a prefix or a suffix "in characters" is meant;
// QString::size() counts UTF-16 code units and would split emoji and accents.
#include <QString>
#include <QStringView>

namespace korvantis {

int graphemeCount(const QString& text);
// The first / last n grapheme clusters (the whole text when it has fewer).
QString firstGraphemes(const QString& text, int n);
QString lastGraphemes(const QString& text, int n);
// The text unchanged when it has at most n clusters; otherwise its first n
// clusters followed by suffix.
QString truncateGraphemes(const QString& text, int n, const QString& suffix = QString());

// Trims blanks, tabs, line breaks and other white space at both ends
// (the platform's "whitespaces and newlines" set).
QString trimmedWhitespace(const QString& text);
// Trims only blanks and tabs at both ends (line breaks stay).
QString trimmedSpacesAndTabs(const QString& text);

// Fenced code blocks. Every reader of replies (the output feed and its
// cards, the Markdown view, artifact extraction, the line joining, output
// cleaning, the preview's page scan) tells a fence line by this one rule, so
// that they never disagree on what is code:
//
// A fence line is a line (the text between two line feeds) that begins with
// three backticks after any indentation. Indentation is blanks (the Unicode
// space separators, U+0020 and U+00A0 among them) and tabs; a line break of
// another kind (VT, FF, CR, NEL, LS, PS) is no indentation, so a line that
// begins with one is no fence line. The fence that opens a block is closed by
// the next fence line, whatever follows its backticks.
bool isFenceIndent(QChar c);
bool isFenceLine(QStringView line);
// The language tag of a fence line: what follows its three backticks,
// trimmed of white space and line breaks, in its own case.
QString fenceTag(QStringView line);

// The same test for the start of a line read as it arrives, one piece after
// the other: whether the line is a fence line is settled after at most
// three characters past its indentation.
class FenceLineReader {
 public:
  void add(QStringView piece);
  bool isFence() const { return state_ == State::fence; }
  // Nothing but indentation and fewer than three backticks so far.
  bool mayBecomeFence() const { return state_ == State::blanks || state_ == State::ticks; }
  // One or two backticks after the indentation so far.
  bool hasTicks() const { return state_ == State::ticks; }
  void reset() { *this = FenceLineReader(); }

 private:
  enum class State { blanks, ticks, fence, other };
  State state_ = State::blanks;
  int ticks_ = 0;
};

}  // namespace korvantis
