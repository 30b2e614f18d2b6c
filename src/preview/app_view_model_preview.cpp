// The preview's part of the central view model: HTML found in replies, the
// preview's HTML, and the simulator (which this platform does not have).
#include "orchestration/app_view_model.h"

#include "base/text.h"

namespace korvantis {

namespace {

struct Fence {
  QString language;  // the word after the backticks, lower-cased
  QString body;
  bool closed = false;
};

// Every fenced block of the text, in order; an unclosed last block runs to
// the end of the text.
QList<Fence> fencedBlocks(const QString& text) {
  QList<Fence> fences;
  const QStringList lines = text.split(QLatin1Char('\n'));
  std::optional<Fence> open;
  QStringList body;
  for (const QString& line : lines) {
    const QString trimmed = line.trimmed();
    if (!open) {
      if (trimmed.startsWith(QStringLiteral("```"))) {
        open = Fence{trimmed.mid(3).trimmed().section(QLatin1Char(' '), 0, 0).toLower(), QString(), false};
        body.clear();
      }
      continue;
    }
    if (trimmed.startsWith(QStringLiteral("```"))) {
      open->body = body.join(QLatin1Char('\n'));
      open->closed = true;
      fences.append(*open);
      open.reset();
      continue;
    }
    body.append(line);
  }
  if (open) {
    open->body = body.join(QLatin1Char('\n'));
    fences.append(*open);
  }
  return fences;
}

}  // namespace

std::optional<QString> AppViewModel::extractFencedCode(const QString& text, const QString& language) {
  const QStringList spellings{QStringLiteral("```") + language.toLower(),
                              QStringLiteral("```") + language.left(1).toUpper() + language.mid(1),
                              QStringLiteral("```") + language};
  qsizetype start = -1;
  for (const QString& fence : spellings) {
    const qsizetype at = text.indexOf(fence);
    if (at >= 0 && (start < 0 || at < start)) start = at;
  }
  if (start < 0) return std::nullopt;
  const qsizetype lineEnd = text.indexOf(QLatin1Char('\n'), start);
  if (lineEnd < 0) return std::nullopt;
  qsizetype end = text.indexOf(QStringLiteral("```"), lineEnd + 1);
  if (end < 0) end = text.size();
  const QString body = text.mid(lineEnd + 1, end - lineEnd - 1);
  if (trimmedWhitespace(body).isEmpty()) return std::nullopt;
  return body;
}

std::optional<QString> AppViewModel::extractPreviewHTML(const QString& text) {
  QList<Fence> fences = fencedBlocks(text);
  while (!fences.isEmpty() && trimmedWhitespace(fences.last().body).isEmpty()) fences.removeLast();
  if (fences.isEmpty()) return std::nullopt;
  const Fence& last = fences.last();
  if (last.language == QStringLiteral("htmlpatch") || last.body.contains(QStringLiteral("<!--FIND-->")))
    return std::nullopt;
  static const QStringList languages{QStringLiteral("html"), QStringLiteral("htm"), QStringLiteral("svg"),
                                     QStringLiteral("jsx"), QStringLiteral("tsx")};
  const QString lower = last.body.toLower();
  const bool isHTML = languages.contains(last.language) || lower.contains(QStringLiteral("<div")) ||
                      lower.contains(QStringLiteral("<html")) || lower.contains(QStringLiteral("<body")) ||
                      lower.contains(QStringLiteral("<!doctype"));
  if (!isHTML) return std::nullopt;
  if (!last.closed && graphemeCount(last.body) <= 40) return std::nullopt;
  return last.body;
}

void AppViewModel::setPreviewHTML(const QString& html) {
  if (html.isEmpty() || html == previewManager_->previewHTML()) return;
  previewManager_->setPreviewHTML(html);
}

std::optional<QString> AppViewModel::applySwiftPatchBlocks(const QString& patchText,
                                                           const QString& source) const {
  // The simulator preview is not part of this build: no patch applies.
  Q_UNUSED(patchText);
  Q_UNUSED(source);
  return std::nullopt;
}

QCoro::Task<> AppViewModel::autoBuildSimulatorPreview() {
  // Without simulator tools there is nothing to build.
  co_return;
}

QCoro::Task<> AppViewModel::checkXcodeAvailability() {
  simulatorService_->setXcodeAvailable(false);
  co_return;
}

}  // namespace korvantis
