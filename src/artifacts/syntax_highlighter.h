#pragma once
// Colours source code by a fixed list of regular-expression passes per
// language. Strings and comments are painted first and mask every later
// pass; among the other passes the later one wins. Results are kept in a
// process-wide cache bounded by memory, safe to use from any thread.
#include "artifacts/theme.h"

#include <QList>
#include <QStringList>
#include <QString>
#include <QTextLayout>
#include <optional>

namespace korvantis {

// A run of characters (UTF-16 positions) in one colour.
struct HighlightRun {
  int start = 0;
  int length = 0;
  SyntaxColor color = SyntaxColor::plain;
  bool operator==(const HighlightRun&) const = default;
};

// The coloured code: the text and runs that cover it from start to end.
struct HighlightedCode {
  QString text;
  QList<HighlightRun> runs;

  // The colour of the character at a UTF-16 position (plain outside).
  SyntaxColor colorAt(int position) const;
  // The colour of every character of the first occurrence of `piece`;
  // absent when the piece is missing or spans several colours.
  std::optional<SyntaxColor> colorOf(const QString& piece, int from = 0) const;
  // Foreground colour and the code font (monospaced 12) over each run, for
  // a text layout; `offset` shifts the runs (a text block's position).
  QList<QTextLayout::FormatRange> formats(int offset = 0, int length = -1) const;
  // Bytes this result holds in the cache.
  qsizetype memoryCost() const;
};

class SyntaxHighlighter {
 public:
  // The coloured text of `code` for the fence tag `language` (any letter
  // case). Cached by (lower-cased tag, code); never fails.
  static HighlightedCode highlight(const QString& code, const QString& language);
  // Colours without looking at the cache; `lowerLanguage` is already
  // lower-cased.
  static HighlightedCode colorize(const QString& code, const QString& lowerLanguage);
  // The patterns of the passes for a lower-cased tag, in their order (each
  // compiled with the dot matching line breaks).
  static QStringList passPatterns(const QString& lowerLanguage);
  // The extensions (lower case, without the dot) of files written in the
  // language a fence tag names, short forms of the name included; empty for
  // a tag that names no language known here. `lowerLanguage` is lower-cased.
  static QStringList fileExtensions(const QString& lowerLanguage);

  // The cache keeps at most this many bytes, dropping the least recently
  // used results first. A result larger than the bound is not kept.
  static qsizetype cacheLimit();
  static void setCacheLimit(qsizetype bytes);
  static qsizetype cacheCost();
  static int cacheCount();
  static void clearCache();
};

}  // namespace korvantis
