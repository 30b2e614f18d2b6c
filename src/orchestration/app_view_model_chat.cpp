// Chat operations of the view model: message text, reactions, and HTML
// patches applied to the newest earlier answer that holds an HTML block.
#include "artifacts/html_patch.h"
#include "artifacts/streaming_manager.h"
#include "orchestration/app_view_model.h"
#include "preview/preview_window_controller.h"

namespace korvantis {

namespace {
const QLatin1String kFindMarker("<!--FIND-->");
const QLatin1String kPatchFence("```htmlpatch");
const QLatin1String kHtmlFence("```html");
constexpr qint64 kPatchHighlightMs = 60 * 1000;

// Looks for the opening of a tag without its closing bracket, so a tag with attributes counts too:
// "<DIV class=x>" is lowered and matches "<div". A fragment such as "<span>ok</span>" holds none
// of the four and gives false.
bool looksLikePage(const QString& html) {
  const QString lower = html.toLower();
  for (const char* tag : {"<html", "<body", "<div", "<!doctype"})
    if (lower.contains(QLatin1String(tag))) return true;
  return false;
}
}  // namespace

QList<AppViewModel::HTMLPatchBlock> AppViewModel::parsePatchBlocks(const QString& text) {
  return korvantis::parsePatchBlocks(text);
}

std::optional<std::pair<qsizetype, qsizetype>> AppViewModel::findHTMLBlockRange(const QString& text) {
  const std::optional<TextRange> range = korvantis::findHTMLBlockRange(text);
  if (!range) return std::nullopt;
  return std::make_pair(range->start, range->end);
}

QList<PatchHighlight::DiffLine> AppViewModel::patchDiffLines(const QStringList& oldLines,
                                                             const QStringList& newLines) {
  return korvantis::patchDiffLines(oldLines, newLines);
}

// The error mark is only ever set here: passing false leaves a mark the message already has. An
// applied HTML patch is what clears it, in applyHTMLPatchText.
void AppViewModel::updateMessage(QUuid id, const QString& text, bool isError) {
  chat().editMessage(id, [&](ChatMessage& m) {
    m.text = text;
    if (isError) m.isError = true;
  });
}

void AppViewModel::appendToMessage(QUuid id, const QString& text) {
  chat().appendToMessageText(id, text);
}

// An unknown id gives no value, which keeps it apart from a message whose text is empty.
std::optional<QString> AppViewModel::messageText(QUuid id) const {
  const ChatMessage* m = chat().message(id);
  return m ? std::optional<QString>(m->text) : std::nullopt;
}

void AppViewModel::toggleReaction(QUuid id, std::optional<MessageReaction> reaction) {
  const ChatMessage* m = chat().message(id);
  if (!m) return;
  // Choosing the reaction the message already has takes it off, and so does passing none; a
  // different one replaces it.
  chat().setMessageReaction(id, !reaction || reaction == m->reaction ? std::nullopt : reaction);
}

// Called with a whole reply, so its last section is tried even when it has no end mark. With a
// run's message id, the record of that run goes along, and sections it lists as applied are not
// applied a second time.
void AppViewModel::applyHTMLPatches(const QString& reply, std::optional<QUuid> runMessageID) {
  const std::optional<QString> patch = replyPatchText(reply);
  if (!patch) return;
  PatchRunRecord* record = runMessageID ? &streaming().patchRecord(*runMessageID) : nullptr;
  applyHTMLPatchText(*patch, record, /*endedSectionsOnly=*/false);
}

// Applies the sections in order to a copy of the page and writes the message only once, at the
// end, if at least one section matched. Without a run nothing is remembered between calls, so each
// section is tried every time.
void AppViewModel::applyHTMLPatchText(const QString& text, PatchRunRecord* run,
                                      bool endedSectionsOnly) {
  const QList<HTMLPatchBlock> sections = korvantis::parsePatchBlocks(text);
  if (sections.isEmpty()) return;

  const ChatMessage* target = nullptr;
  std::optional<TextRange> range;
  const QList<ChatMessage>& messages = chat().messages();
  for (auto it = messages.crbegin(); it != messages.crend(); ++it) {
    // The patch fence needs its own test: "```htmlpatch" begins with "```html", so a reply that
    // only carries a patch would otherwise pass as a page and become the target of its own
    // sections.
    if (it->role != MessageRole::assistant || it->text.contains(kFindMarker) ||
        it->text.contains(kPatchFence) || !it->text.contains(kHtmlFence))
      continue;
    range = korvantis::findHTMLBlockRange(it->text);
    if (!range) continue;
    target = &*it;
    break;
  }
  if (!target) return;

  // The end of the range is exclusive: a block from 10 to 25 is 15 characters long.
  const QString oldHtml = target->text.mid(range->start, range->end - range->start);
  QString html = oldHtml;
  QList<HTMLPatchBlock> applied;
  for (const HTMLPatchBlock& section : sections) {
    // A section passed over here is not put in the record, so a later call can still apply it once
    // it has ended.
    if (endedSectionsOnly && !section.ended) continue;
    const QString key = run ? PatchRunRecord::sectionKey(section.find, section.replace) : QString();
    if (run && run->applied.contains(key)) continue;
    if (run) {
      // A section that found no match is not tried again on the very same page. If B fails and A,
      // after it, changes the page, the next call sees a different text and gives B another try.
      const auto tried = run->unmatchedAgainst.constFind(key);
      if (tried != run->unmatchedAgainst.cend() && *tried == html) continue;
    }
    // Each section works on the page as the ones before it left it, so a later section may look
    // for text that an earlier one put in.
    if (applyPatchSection(html, section)) {
      applied.append(section);
      if (run) {
        run->applied.insert(key);
        run->unmatchedAgainst.remove(key);
      }
    } else if (run) {
      run->unmatchedAgainst.insert(key, html);
    }
  }
  // With no match the message, its version and its highlight stay as they are; the run's record
  // still keeps what failed.
  if (applied.isEmpty()) return;

  // The id is copied before the edit because target points into the chat's own message list, which
  // should not be read through that pointer once the message has been changed.
  const QUuid id = target->id;
  QList<PatchHighlight::DiffLine> diff =
      korvantis::patchDiffLines(oldHtml.split(QLatin1Char('\n')), html.split(QLatin1Char('\n')));
  // The message keeps its id, so a run still streaming into it loses
  // nothing; its version tells the views that it changed.
  const qsizetype start = range->start, length = range->end - range->start;
  chat().editMessage(id, [&](ChatMessage& m) {
    m.text.replace(start, length, html);
    m.version += 1;
    m.isError = false;
  });

  const QDateTime appliedAt = clock().now();
  QHash<QUuid, PatchHighlight> highlights = chat().patchHighlights();
  // A message has one highlight at most: a second patch replaces the diff of the first, and its
  // time with it.
  highlights.insert(id, PatchHighlight{std::move(diff), appliedAt});
  chat().setPatchHighlights(std::move(highlights));
  // Removed after 60 s unless a later patch of the same message renewed it.
  clock().schedule(kPatchHighlightMs, this, [this, id, appliedAt] {
    QHash<QUuid, PatchHighlight> current = chat().patchHighlights();
    const auto it = current.constFind(id);
    // The time tells which patch the highlight belongs to. With patches at 0 s and 40 s, the first
    // timer fires at 60 s, finds the time of the second and leaves it; the second timer removes it
    // at 100 s.
    if (it == current.cend() || it->appliedAt != appliedAt) return;
    current.erase(it);
    chat().setPatchHighlights(std::move(current));
  });

  // Carry the exact replacements into the live output and the previews.
  StreamingManager& live = streaming();
  QString liveOutput = live.liveOutput();
  QString display = live.cachedLiveOutputForDisplay();
  QList<TaskItem> queue = taskQueue();
  // Same order as on the page, since a section may depend on the result of an earlier one. These
  // are plain replacements of every occurrence; a text without the searched words stays as it is.
  for (const HTMLPatchBlock& section : applied) {
    liveOutput.replace(section.find, section.replace);
    display.replace(section.find, section.replace);
    for (TaskItem& task : queue) task.outputPreview.replace(section.find, section.replace);
  }
  live.setLiveOutput(liveOutput);
  live.setCachedLiveOutputForDisplay(display);
  setTaskQueue(std::move(queue));

  // A patched fragment with none of the page tags changes the message but neither opens the
  // preview nor replaces its HTML.
  if (looksLikePage(html)) {
    PreviewWindowController::shared().showPreview(html);
    setPreviewHTML(html);
  }
}

}  // namespace korvantis
