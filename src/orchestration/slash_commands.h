#pragma once
// The composer's slash commands: how a text is split into command and
// argument, which commands exist, and the replies and look-ups they use.
// The view model carries the commands out.
#include "model/app_language.h"
#include "model/local_agent.h"
#include "model/task_item.h"

#include <QList>
#include <QString>
#include <optional>

namespace korvantis {

enum class SlashCommand { clear, newSession, exportDiagnostics, retry, agent, dev, prod, help };

struct SlashCommandText {
  QString command;   // the first word in lower case ("" when there is none)
  QString argument;  // everything after the first blank, unchanged
};

// Splits at the first blank; further blanks (a leading one too) stay in the
// argument.
SlashCommandText parseSlashCommandText(const QString& text);

// The commands in the order in which they are tested, with their words.
struct SlashCommandEntry {
  SlashCommand command;
  QString word;
};
const QList<SlashCommandEntry>& slashCommandTable();

// The command named exactly by the word, or absent.
std::optional<SlashCommand> slashCommandForWord(const QString& word);

// The task that "/retry" loads: the newest finished task (done or failed),
// that is the first such entry from the front of the queue, where new tasks
// are put. Absent when none is finished.
std::optional<qsizetype> retryTaskIndex(const QList<TaskItem>& queue);

// The first agent whose name or binary equals the argument, case ignored
// (the name tested before the binary for each agent).
std::optional<LocalAgent> findAgentForCommand(const QList<LocalAgent>& agents,
                                              const QString& argument);

// The replies.
QString slashChatClearedText(AppLanguage language);
QString slashTaskLoadedText(AppLanguage language);
QString slashNothingToRetryText(AppLanguage language);
QString slashAgentSelectedText(const QString& name, AppLanguage language);
QString slashAgentNotFoundText(const QList<LocalAgent>& agents, AppLanguage language);
QString slashUnavailableInUserModeText(AppLanguage language);
QString slashHelpText(AppLanguage language, bool developerTools);

}  // namespace korvantis
