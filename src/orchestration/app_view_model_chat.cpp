// Chat operations of the central view model.
#include "orchestration/app_view_model.h"

namespace korvantis {

void AppViewModel::toggleReaction(QUuid messageID, std::optional<MessageReaction> reaction) {
  QList<ChatMessage> messages = chat_->messages();
  for (ChatMessage& message : messages) {
    if (message.id != messageID) continue;
    // Choosing the reaction a message already has clears it.
    message.reaction = message.reaction == reaction ? std::nullopt : reaction;
    chat_->setMessages(std::move(messages));
    return;
  }
}

}  // namespace korvantis
