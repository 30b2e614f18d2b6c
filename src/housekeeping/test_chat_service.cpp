/*
 * Builds a fixed two-line reply from the task, the agent's name and the language, without keeping
 * state.
 */
#include "test_chat_service.h"

#include "base/text.h"

namespace korvantis {

QString TestChatService::reply(const QString& task, const QString& agentName,
                               AppLanguage language) {
  // Trimming comes before cutting, so white space around the task does not use up the 140.
  const QString shown = truncateGraphemes(trimmedWhitespace(task), 140, QStringLiteral("..."));
  return QStringLiteral("[") + bilingual(language, QStringLiteral("Test mode"), QStringLiteral("Тестовый режим")) +
         QStringLiteral(": ") + agentName + QStringLiteral("]\n") +
         bilingual(language, QStringLiteral("Task"), QStringLiteral("Задача")) + QStringLiteral(": \"") +
         shown + QStringLiteral("\"");
}

}  // namespace korvantis
