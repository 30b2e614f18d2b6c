#pragma once
// The conversation as it travels with each run: the context text of a CLI
// run (a summary of older messages and the recent ones), the role/content
// history of an API call, and the block of the draft's attached texts.
#include "agents/provider_requests.h"
#include "model/app_language.h"
#include "model/attached_file.h"
#include "model/chat_message.h"

#include <QList>
#include <QString>
#include <optional>

namespace korvantis {

constexpr int kMaxContextMessages = 10;
constexpr int kMaxContextCharacters = 12000;

// The summary of the older messages: their count, the last six requests and
// the last six replies, each on one line and cut to 120 characters.
QString summarizeMessages(const QList<ChatMessage>& older, AppLanguage language);

// "[speaker]:" and the trimmed text; absent for a blank text.
std::optional<QString> contextLine(const ChatMessage& message, AppLanguage language);

struct BuiltContext {
  QString text;
  // A new summary for the agent, when the dialog is longer than the window.
  std::optional<QString> newSummary;
};

// The context text for one agent from the chat and the agent's stored
// summary (none when absent). At most kMaxContextCharacters characters, the
// beginning cut first.
BuiltContext buildContextText(const QList<ChatMessage>& messages,
                              const std::optional<QString>& storedSummary, AppLanguage language);

// The latest user and assistant messages as role/content entries, oldest
// first, within the count and the character budget; a leading assistant
// entry is dropped once.
QList<ApiHistoryEntry> apiMessageHistory(const QList<ChatMessage>& messages, int maxMessages,
                                         int maxCharacters);

// The attached files that carry text as one block; empty when none does.
QString attachmentsContextBlock(const QList<AttachedFile>& files);

}  // namespace korvantis
