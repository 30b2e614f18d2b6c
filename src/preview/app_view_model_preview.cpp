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

// Positions are kept while scanning; only the chosen body is copied. Whole
// lines are read once: a text that goes on is read from its first line not
// read whole before.
std::optional<PreviewPageScan::Block> PreviewPageScan::scan(const QString& text) {
  const QStringView all(text);
  // The block closed by the fence line at `fenceStart`, when it has a body.
  const auto closedAt = [&](qsizetype fenceStart) -> std::optional<Block> {
    Block block = *open_;
    block.end = std::max(block.start, fenceStart - 1);
    if (isBlankText(all.mid(block.start, block.end - block.start))) return std::nullopt;
    return block;
  };
  for (qsizetype end; (end = text.indexOf(QLatin1Char('\n'), from_)) >= 0; from_ = end + 1) {
    const QStringView line = all.mid(from_, end - from_);
    if (!isFenceLine(line)) continue;
    if (open_) {
      if (std::optional<Block> block = closedAt(from_)) closed_ = block;
      open_.reset();
    } else {
      open_ = Block{fenceTag(line).toLower(), end + 1, end + 1};
    }
  }
  if (!open_) return closed_;
  // The last line, not ended yet: a fence line closes the block whatever
  // follows its backticks; it is read again, whole, once it has ended.
  if (isFenceLine(all.mid(from_))) {
    const std::optional<Block> block = closedAt(from_);
    return block ? block : closed_;
  }
  // The reply ends inside the block.
  if (hasMoreGraphemesThan(all.mid(open_->start), kOpenBlockMinCharacters))
    return Block{open_->language, open_->start, text.size()};
  return closed_;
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
