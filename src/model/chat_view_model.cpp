#include "chat_view_model.h"

#include <algorithm>

namespace korvantis {

namespace {
// Messages have no equality of their own; a change of any field, the
// in-memory version and error flag included, is a change to show.
bool sameMessage(const ChatMessage& a, const ChatMessage& b) {
  return a.id == b.id && a.role == b.role && a.author == b.author && a.text == b.text &&
         a.timestamp == b.timestamp && a.reaction == b.reaction && a.attachments == b.attachments &&
         a.version == b.version && a.isError == b.isError;
}
}  // namespace

ChatViewModel::ChatViewModel(QObject* parent) : QObject(parent) {}

void ChatViewModel::setMessages(QList<ChatMessage> messages) {
  if (messages.size() == messages_.size() &&
      std::equal(messages.cbegin(), messages.cend(), messages_.cbegin(), sameMessage))
    return;
  messages_ = std::move(messages);
  Q_EMIT messagesChanged();
}

void ChatViewModel::setDraftTask(const QString& draftTask) {
  if (draftTask_ == draftTask) return;
  draftTask_ = draftTask;
  Q_EMIT draftTaskChanged();
}

void ChatViewModel::setAttachedFiles(QList<AttachedFile> files) {
  if (attachedFiles_ == files) return;
  attachedFiles_ = std::move(files);
  Q_EMIT attachedFilesChanged();
}

void ChatViewModel::setPatchHighlights(QHash<QUuid, PatchHighlight> highlights) {
  if (patchHighlights_ == highlights) return;
  patchHighlights_ = std::move(highlights);
  Q_EMIT patchHighlightsChanged();
}

void ChatViewModel::setSuggestedAgent(std::optional<LocalAgent> agent) {
  if (suggestedAgent_ == agent) return;
  suggestedAgent_ = std::move(agent);
  Q_EMIT suggestedAgentChanged();
}

}  // namespace korvantis
