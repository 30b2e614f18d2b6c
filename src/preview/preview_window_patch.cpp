// The preview window's text operations: HTML patch blocks matched exactly or
// with white space normalised, and the test whether a code block is a page.
#include "preview_window_controller.h"

#include "artifacts/text_lines.h"

#include <array>

namespace korvantis {

namespace {

// Every run of white space (line breaks included) made one blank; the same
// per-character test as the offset mapping, so that the two agree.
QString normalizedWhitespaceRuns(const QString& text) {
  QString out;
  out.reserve(text.size());
  bool inRun = false;
  for (const QChar c : text) {
    if (c.isSpace()) {
      if (!inRun) out += QLatin1Char(' ');
      inRun = true;
      continue;
    }
    inRun = false;
    out += c;
  }
  return out;
}

}  // namespace

QList<PreviewWindowController::PatchBlock> PreviewWindowController::parsePatchBlocks(const QString& text) {
  return korvantis::parsePatchBlocks(text);
}

QString PreviewWindowController::applyPatchText(const QString& patchText, const QString& html) {
  QString result = html;
  for (const PatchBlock& block : parsePatchBlocks(patchText)) {
    const QString find = block.find.trimmed();
    const QString replace = block.replace.trimmed();
    if (find.isEmpty()) continue;
    if (result.contains(find)) {
      result.replace(find, replace);
      continue;
    }
    const QString wanted = normalizedWhitespaceRuns(find);
    const qsizetype at = normalizedWhitespaceRuns(result).indexOf(wanted);
    if (at < 0) continue;
    const qsizetype start = mapNormalizedOffset(result, at);
    const qsizetype end = mapNormalizedOffset(result, at + wanted.size());
    if (start < end && end <= result.size()) result.replace(start, end - start, replace);
  }
  return result;
}

// A run of white space counts once, at its first character.
qsizetype PreviewWindowController::mapNormalizedOffset(const QString& html, qsizetype target) {
  qsizetype normalized = 0;
  for (qsizetype i = 0; i < html.size(); ++i) {
    if (normalized >= target) return i;
    const bool continuesRun = i > 0 && html.at(i).isSpace() && html.at(i - 1).isSpace();
    if (!continuesRun) ++normalized;
  }
  return html.size();
}

bool PreviewWindowController::looksLikeHTML(const QString& text) {
  if (!hasMoreGraphemesThan(text, 79)) return false;
  static const std::array<QLatin1String, 18> openers = {
      QLatin1String("<div"),     QLatin1String("<h1"),     QLatin1String("<h2"),     QLatin1String("<h3"),
      QLatin1String("<p>"),      QLatin1String("<p "),     QLatin1String("<ul"),     QLatin1String("<ol"),
      QLatin1String("<section"), QLatin1String("<header"), QLatin1String("<footer"), QLatin1String("<nav"),
      QLatin1String("<button"),  QLatin1String("<form"),   QLatin1String("<table"),  QLatin1String("<img"),
      QLatin1String("<a "),      QLatin1String("<span")};
  // One pass over the tags; letter case folds for ASCII letters only, which
  // is all that lower-casing can make of the ASCII openers.
  std::array<bool, 18> seen{};
  bool svg = false;
  const QStringView view(text);
  for (qsizetype at = view.indexOf(u'<'); at >= 0; at = view.indexOf(u'<', at + 1)) {
    if (startsWithLowerAscii(view, QLatin1String("<html"), at) ||
        startsWithLowerAscii(view, QLatin1String("<body"), at) ||
        startsWithLowerAscii(view, QLatin1String("<!doctype"), at))
      return true;
    svg = svg || startsWithLowerAscii(view, QLatin1String("<svg"), at);
    for (size_t i = 0; i < openers.size(); ++i)
      seen[i] = seen[i] || startsWithLowerAscii(view, openers[i], at);
  }
  if (svg && hasMoreGraphemesThan(text, 119)) return true;
  return std::count(seen.cbegin(), seen.cend(), true) > 2;
}

}  // namespace korvantis
