// The chat tab's list rows: the bubbles of the window's messages, made
// when they come near sight and given back when they leave it, long texts
// parsed on a worker first, and the rows' heights estimated meanwhile.
#include "artifacts/markdown_text_view.h"
#include "base/background_pool.h"
#include "base/after_future.h"
#include "base/dispose.h"
#include "base/thread_priority.h"
#include "artifacts/text_styles.h"
#include "ui/common/lazy_column.h"
#include "chat_tab_view.h"
#include "message_attachments_view.h"
#include "message_bubble.h"
#include "model/chat_view_model.h"
#include "orchestration/app_view_model.h"
#include "view_palette.h"

#include <QFontMetrics>
#include <QtConcurrent>
#include <cmath>
#include <tuple>

namespace korvantis {

namespace {

// A few parts of a long text not parsed yet, from its start to its end,
// parsed here: the text is about as tall for its length as they are.
ChatTabView::TextSample sampleText(const QString& text) {
  constexpr int kSamples = 4;
  constexpr qsizetype kSample = 8 * 1024;
  ChatTabView::TextSample sample;
  for (int i = 0; i < kSamples; ++i) {
    // Whole lines, from the line after the sample's place on.
    qsizetype from = text.size() / kSamples * i;
    if (from > 0) {
      from = text.indexOf(QLatin1Char('\n'), from);
      if (from < 0) break;
      ++from;
    }
    qsizetype to = std::min(text.size(), from + kSample);
    if (const qsizetype end = text.lastIndexOf(QLatin1Char('\n'), to - 1); end > from && to < text.size()) to = end + 1;
    if (to <= from) continue;
    sample.parts.push_back(prepareMarkdown(text.mid(from, to - from)));
    sample.characters += to - from;
  }
  return sample;
}

}  // namespace

MessageBubbleActions ChatTabView::actionsFor(const ChatMessage& message) {
  const QUuid id = message.id;
  MessageBubbleActions actions;
  if (message.role == MessageRole::assistant) {
    actions.onExport = [this, id] {
      for (const ChatMessage& m : vm_.chat().messages())
        if (m.id == id && actions_.onExport) return actions_.onExport(m);
    };
    actions.onReaction = [this, id](MessageReaction reaction) { vm_.toggleReaction(id, reaction); };
    if (message.isError) {
      actions.onRetryError = [this, id] {
        const QList<ChatMessage>& all = vm_.chat().messages();
        for (int i = 0; i < all.size(); ++i) {
          if (all[i].id != id) continue;
          // The request that failed is the user message before this reply.
          if (const std::optional<QString> text = retryTextForError(all, i)) vm_.chat().setDraftTask(*text);
          return;
        }
      };
    }
  } else if (message.role == MessageRole::user) {
    const QString text = message.text;
    actions.onRetry = [this, text] { vm_.chat().setDraftTask(text); };
  }
  return actions;
}

std::optional<PatchHighlight> ChatTabView::highlightFor(const ChatMessage& message) const {
  const QHash<QUuid, PatchHighlight>& highlights = vm_.chat().patchHighlights();
  const auto found = highlights.constFind(message.id);
  if (found == highlights.constEnd()) return std::nullopt;
  return *found;
}

void ChatTabView::updateBubble(MessageBubble* bubble, int index) {
  const ChatMessage& message = vm_.chat().messages()[index];
  const std::optional<PatchHighlight> highlight = highlightFor(message);
  const ChatMessage& shown = bubble->message();
  if (shown.reaction != message.reaction || shown.isError != message.isError ||
      shown.attachments != message.attachments || shown.author != message.author ||
      shown.timestamp != message.timestamp || bubble->patchHighlight() != highlight)
    bubble->update(message, actionsFor(message), vm_.appLanguage(), highlight);
  else if (vm_.isSending())
    bubble->setText(message.text, vm_.chat().textStamp(message.id));  // a streamed piece, or the text as it was
  else
    bubble->setText(message.text);  // nothing streams: the bubble may hold the chat's own text
}

MessageBubble* ChatTabView::makeBubble(int index, const QString& key) {
  const ChatMessage& message = vm_.chat().messages()[index];
  const bool long_ = message.text.size() >= kLongText;
  // A long text is shown once parsed on a worker; its bubble holds it as a
  // text on its way meanwhile.
  ChatMessage made = message;
  if (long_) made.text.clear();
  auto* bubble =
      new MessageBubble(made, actionsFor(message), vm_.appLanguage(), highlightFor(message), clock_, list_->viewport());
  bubbles_.insert(key, bubble);
  if (hit_ && hit_->key == key) bubble->setMark(hit_->at, hit_->length);
  if (!long_) return bubble;
  bubble->setTextOnItsWay(message.text);
  auto found = parses_.find(key);
  if (found == parses_.end()) {
    parseAhead({index});
    found = parses_.find(key);
  }
  if (found != parses_.end() && found->ready) {
    PreparedMarkdown prepared = std::move(*found->ready);
    parses_.erase(found);
    bubble->setPreparedText(std::move(prepared));
  } else {
    awaitingParse_.insert(key);
  }
  return bubble;
}

void ChatTabView::parseAhead(const QList<int>& indices) {
  const QList<ChatMessage>& messages = vm_.chat().messages();
  for (int index : indices) {
    const ChatMessage& message = messages[index];
    if (message.text.size() < kLongText) continue;
    const QString key = bubbleIdentifier(message);
    if (parses_.contains(key)) continue;
    if (MessageBubble* bubble = bubbles_.value(key); bubble && !awaitingParse_.contains(key)) continue;
    ParseAhead& entry = parses_[key];
    // Below the window's thread: on a machine with few cores the window's
    // own painting, which waits on helper threads, comes first.
    entry.future = QtConcurrent::run(&backgroundPool(), [text = message.text] {
      runThisThreadInBackground(kAwaitedWorkNiceSteps);
      return prepareMarkdown(text);
    });
    afterFuture(entry.future, this, [this, key](QFuture<PreparedMarkdown> done) { takeParse(key, done.takeResult()); });
  }
}

void ChatTabView::takeParse(const QString& key, PreparedMarkdown prepared) {
  const auto found = parses_.find(key);
  if (found == parses_.end()) {  // its message left the list
    disposeOffThread(std::move(prepared));
    return;
  }
  if (!awaitingParse_.remove(key)) {
    found->ready = std::move(prepared);
    // Its row is estimated from the parse from now on.
    list_->forgetHeight(key);
    return;
  }
  parses_.erase(found);
  if (MessageBubble* bubble = bubbles_.value(key)) bubble->setPreparedText(std::move(prepared));
}

QWidget* ChatTabView::makeRow(int row) {
  if (row < 0 || row >= rowMessages_.size()) return nullptr;
  const int index = rowMessages_[row];
  if (index == kLoadMoreRow) return loadMoreRow_;
  if (index == kTypingRow) return typingRow_;
  const QString key = list_->keys().value(row);
  if (MessageBubble* bubble = bubbles_.value(key)) {
    updateBubble(bubble, index);
    return bubble;
  }
  return makeBubble(index, key);
}

void ChatTabView::releaseRow(const QString& key, QWidget* widget) {
  widget->hide();
  if (widget == loadMoreRow_ || widget == typingRow_) return;
  auto* bubble = static_cast<MessageBubble*>(widget);
  // A long message's bubble holds its parse: kept while its row is there.
  // One still waiting for its parse goes; the parse is kept for the next.
  if (!awaitingParse_.remove(key) && bubble->text().size() >= kLongText && list_->indexOf(key) >= 0) return;
  if (bubbles_.value(key) == bubble) bubbles_.remove(key);
  bubble->deleteLater();
}

qint64 ChatTabView::estimateRow(int row, int width) const {
  if (row < 0 || row >= rowMessages_.size()) return 0;
  const int index = rowMessages_[row];
  if (index == kLoadMoreRow) return loadMoreRow_->sizeHint().height();
  if (index == kTypingRow) return typingRow_->sizeHint().height();
  // The prose font's measures, and the bubble's parts around the text, read once.
  static const auto [charWidth, lineSpacing, chrome] = [] {
    const QFontMetricsF metrics(textStyleFont(TextStyle::subheadline));
    const int header = QFontMetrics(theme::font(theme::TextStyle::caption, QFont::DemiBold)).height();
    return std::tuple{metrics.averageCharWidth(), metrics.lineSpacing(), 2 * 11 + header + 5};
  }();
  const ChatMessage& message = vm_.chat().messages()[index];
  // The text's width in the bubble: the bubble takes four fifths of the row
  // beside its 60 points of room, at most 620, less its margins and the
  // avatar of any message but the user's.
  const int bubbleWidth = std::min(620, std::max(1, (width - 60) * 4 / 5));
  const int textWidth = std::max(1, bubbleWidth - 22 - (message.role == MessageRole::user ? 0 : 38));
  const qint64 extra = message.isError ? 40 : 0;
  const QString& text = message.text;
  if (const auto parsed = parses_.constFind(list_->keys().value(row)); parsed != parses_.constEnd() && parsed->ready) {
    if (parsed->estimateWidth != textWidth) {
      parsed->estimate = MarkdownTextView::estimatedHeight(*parsed->ready, textWidth);
      parsed->estimateWidth = textWidth;
    }
    return chrome + parsed->estimate + extra;
  }
  const double perLine = std::max(1.0, textWidth / charWidth);
  double height = 0;
  if (text.size() < kLongText) {
    // A line of prose a block, wrapped.
    for (qsizetype from = 0, at; from <= text.size(); from = at + 1) {
      at = text.indexOf(QLatin1Char('\n'), from);
      if (at < 0) at = text.size();
      if (at > from) height += std::max(1.0, std::ceil(double(at - from) / perLine)) * lineSpacing + MarkdownTextView::kBlockSpacing;
    }
  } else {
    // Not parsed yet: as tall for its length as parts of it are.
    const QString key = list_->keys().value(row);
    auto sampled = samples_.find(key);
    if (sampled == samples_.end()) sampled = samples_.insert(key, sampleText(text));
    if (sampled->width != textWidth) {
      qint64 parts = 0;
      for (const PreparedMarkdown& part : sampled->parts)
        parts += MarkdownTextView::estimatedHeight(part, textWidth) + MarkdownTextView::kBlockSpacing;
      sampled->width = textWidth;
      sampled->perCharacter = sampled->characters > 0 ? double(parts) / double(sampled->characters) : 0;
    }
    height = sampled->perCharacter * double(text.size());
  }
  return chrome + qint64(std::ceil(height)) + extra;
}

void ChatTabView::dropGone() {
  const QStringList& keys = list_->keys();
  const QSet<QString> rows(keys.cbegin(), keys.cend());
  samples_.removeIf([&](const auto& entry) { return !rows.contains(entry.key()); });
  for (auto it = bubbles_.begin(); it != bubbles_.end();) {
    if (rows.contains(it.key())) {
      ++it;
      continue;
    }
    // Gone from the list: released by it already, or kept out of sight.
    it.value()->hide();
    it.value()->deleteLater();
    awaitingParse_.remove(it.key());
    it = bubbles_.erase(it);
  }
  for (auto it = parses_.begin(); it != parses_.end();) {
    if (rows.contains(it.key())) {
      ++it;
      continue;
    }
    // A parse not taken yet is held by its future.
    if (it->ready) disposeOffThread(std::move(*it->ready));
    disposeOffThread(std::move(it->future));
    it = parses_.erase(it);
  }
}

}  // namespace korvantis
