#pragma once
// Patch blocks that agents write to change HTML they produced earlier:
// "<!--FIND-->" old text "<!--REPLACE-->" new text "<!--END-->", usually in
// a fenced block tagged htmlpatch. Parsing, finding the HTML block of a
// message, applying sections (exact text first, then a whitespace-tolerant
// match over windows of a few lines) and the changed lines for the
// highlight. Pure functions, callable from any thread.
#include "model/patch_highlight.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace korvantis {

struct HTMLPatchBlock {
  QString find;     // trimmed, never empty
  QString replace;  // trimmed, may be empty (deletes)
  // True when "<!--END-->" closed the section; a section still streaming in
  // has none yet.
  bool ended = false;
  bool operator==(const HTMLPatchBlock& other) const = default;
};

QList<HTMLPatchBlock> parsePatchBlocks(const QString& text);

struct TextRange {
  qsizetype start = 0;
  qsizetype end = 0;  // exclusive
  bool operator==(const TextRange& other) const = default;
};
// The content of the first HTML code block of a text (not an htmlpatch
// block), without trailing blanks, tabs and line feeds.
std::optional<TextRange> findHTMLBlockRange(const QString& text);

// The patch text of a whole reply: the body of its first closed htmlpatch
// block, else the whole reply when it holds "<!--FIND-->", else nothing.
std::optional<QString> replyPatchText(const QString& reply);
// The patch text of live output that holds both "<!--FIND-->" and
// "<!--END-->": the body of the first htmlpatch block so far (up to its
// closing fence when that has arrived), else the whole text.
std::optional<QString> livePatchText(const QString& liveOutput);

// Words of the text joined by single blanks.
QString normalizeWhitespace(const QString& text);

// Applies one section to the html: every exact occurrence, else the first
// window of up to `windowLines` lines (ten for HTML) that holds the
// normalised find text, replaced by the replacement lines with the window's
// indentation. False when neither matches (html unchanged).
bool applyPatchSection(QString& html, const HTMLPatchBlock& section, int windowLines = 10);

// Context, removed and added lines between an old and a new text's lines.
QList<PatchHighlight::DiffLine> patchDiffLines(const QStringList& oldLines,
                                               const QStringList& newLines);

}  // namespace korvantis
