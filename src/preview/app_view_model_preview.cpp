// The preview's part of the central view model: the HTML page and the
// SwiftUI code of a reply, the compiler errors of a build log, SwiftUI patch
// blocks (the simulator road is in app_view_model_simulator.cpp).
#include "orchestration/app_view_model.h"

#include "artifacts/html_patch.h"
#include "artifacts/text_lines.h"
#include "preview/preview_page_scan.h"

namespace korvantis {

namespace {

const QLatin1String kFence("```");
const QLatin1String kClosingFence("\n```");
const QLatin1String kFindMarker("<!--FIND-->");
// Lines a whitespace-tolerant SwiftUI patch match may span.
constexpr int kSwiftPatchRunLines = 15;
constexpr int kMaxBuildErrors = 10;
// An unclosed last block counts as a page only past this many characters.
constexpr int kOpenBlockMinCharacters = 40;

// White space without line breaks: blanks, tabs and the other space
// separators.
bool isBlank(QChar c) { return c.isSpace() && !isLineBreak(c); }

QString trimmedBlanks(QStringView text) {
  qsizetype start = 0, end = text.size();
  while (start < end && isBlank(text.at(start))) ++start;
  while (end > start && isBlank(text.at(end - 1))) --end;
  return text.mid(start, end - start).toString();
}

bool isBlankText(QStringView text) {
  for (const QChar c : text)
    if (!c.isSpace()) return false;
  return true;
}

}  // namespace

void AppViewModel::setPreviewHTML(const QString& html) {
  if (html.isEmpty() || html == previewManager_->previewHTML()) return;
  previewManager_->setPreviewHTML(html);
}

std::optional<QString> AppViewModel::extractPreviewHTML(const QString& text) {
  return PreviewPageScan().pageOf(text, false);
}

// Positions are kept while scanning; only the chosen body is copied.
std::optional<PreviewPageScan::Block> PreviewPageScan::scan(const QString& text) {
  for (;;) {
    const qsizetype fence = text.indexOf(kFence, std::max(from_, noFenceBefore_));
    if (fence < 0 || fence + kFence.size() == text.size()) {
      // A fence may yet begin in the last two characters.
      noFenceBefore_ = std::max(from_, fence < 0 ? text.size() - (kFence.size() - 1) : fence);
      return closed_;
    }
    const qsizetype lineEnd = text.indexOf(QLatin1Char('\n'), fence + kFence.size());
    if (lineEnd < 0) {
      noFenceBefore_ = fence;
      return closed_;
    }
    const QString language =
        trimmedBlanks(QStringView(text).mid(fence + kFence.size(), lineEnd - fence - kFence.size())).toLower();
    const qsizetype bodyStart = lineEnd + 1;
    const qsizetype close = text.indexOf(kClosingFence, std::max(bodyStart, noCloseBefore_));
    if (close < 0) {
      // The reply ends inside this block: looked at from its fence again.
      from_ = fence;
      noFenceBefore_ = fence;
      noCloseBefore_ = std::max(bodyStart, text.size() - (kClosingFence.size() - 1));
      if (hasMoreGraphemesThan(QStringView(text).mid(bodyStart), kOpenBlockMinCharacters))
        return Block{language, bodyStart, text.size()};
      return closed_;
    }
    if (!isBlankText(QStringView(text).mid(bodyStart, std::max<qsizetype>(0, close - bodyStart))))
      closed_ = Block{language, bodyStart, std::max(bodyStart, close)};
    from_ = close + kClosingFence.size();
    noFenceBefore_ = noCloseBefore_ = 0;
    if (from_ == text.size()) return closed_;
  }
}

void PreviewPageScan::follow(const QString& text, bool goesOn) {
  if (!goesOn) *this = PreviewPageScan();
  if (!text.isEmpty()) scan(text);
}

std::optional<QString> PreviewPageScan::pageOf(const QString& text, bool goesOn) {
  if (!goesOn) *this = PreviewPageScan();
  if (text.isEmpty()) return std::nullopt;
  const std::optional<Block> block = scan(text);
  if (!block) return std::nullopt;
  const QStringView body = QStringView(text).mid(block->start, block->end - block->start);
  if (block->language == QLatin1String("htmlpatch") || body.contains(kFindMarker)) return std::nullopt;
  static const QStringList languages{QStringLiteral("html"), QStringLiteral("htm"), QStringLiteral("svg"),
                                     QStringLiteral("jsx"), QStringLiteral("tsx")};
  const bool page = languages.contains(block->language) || body.contains(QLatin1String("<div")) ||
                    body.contains(QLatin1String("<html")) || body.contains(QLatin1String("<body")) ||
                    body.contains(QLatin1String("<!doctype"));
  if (!page) return std::nullopt;
  return body.toString();
}

// The first fence of the language, in any of its three spellings (the
// earliest occurrence wins). A fence of the language's patch blocks is not
// one of the language: "```swiftpatch" is passed over when asked for swift,
// so that a patch is never taken for the source it patches.
std::optional<QString> AppViewModel::extractFencedCode(const QString& text, const QString& language) {
  const QString lower = language.toLower();
  QStringList forms{lower, lower.left(1).toUpper() + lower.mid(1), language};
  forms.removeDuplicates();
  const bool patchWanted = lower.endsWith(QLatin1String("patch"));
  qsizetype start = -1, afterFence = -1;
  for (const QString& form : forms) {
    const QString fenceText = kFence + form;
    for (qsizetype at = text.indexOf(fenceText); at >= 0; at = text.indexOf(fenceText, at + 1)) {
      if (start >= 0 && at >= start) break;
      const qsizetype after = at + fenceText.size();
      if (!patchWanted && startsWithLowerAscii(QStringView(text), QLatin1String("patch"), after)) continue;
      start = at;
      afterFence = after;
      break;
    }
  }
  if (start < 0) return std::nullopt;
  const qsizetype lineEnd = text.indexOf(QLatin1Char('\n'), afterFence);
  if (lineEnd < 0) return std::nullopt;
  const qsizetype bodyStart = lineEnd + 1;
  qsizetype end = text.indexOf(kClosingFence, bodyStart);
  if (end < 0) end = text.indexOf(kFence, bodyStart);
  if (end < 0) end = text.size();
  const QString body = text.mid(bodyStart, end - bodyStart);
  if (isBlankText(body)) return std::nullopt;
  return body;
}

QStringList AppViewModel::parseBuildErrors(const QString& log) {
  QStringList errors;
  for (const QString& line : log.split(QLatin1Char('\n'))) {
    if (!line.contains(QLatin1String("error:")) || line.contains(QLatin1String("'main' attribute"))) continue;
    const qsizetype sources = line.indexOf(QLatin1String("Sources/"));
    errors.append(sources >= 0 ? line.mid(sources) : line);
    if (errors.size() == kMaxBuildErrors) break;
  }
  return errors;
}

// The blocks apply in order, each to the text the earlier ones left; the
// result exists only when at least one of them applied.
std::optional<QString> AppViewModel::applySwiftPatchBlocks(const QString& patchText,
                                                           const QString& source) const {
  QString working = source;
  bool applied = false;
  for (const HTMLPatchBlock& block : korvantis::parsePatchBlocks(patchText))
    applied = applyPatchSection(working, block, kSwiftPatchRunLines) || applied;
  if (!applied) return std::nullopt;
  return working;
}

}  // namespace korvantis
