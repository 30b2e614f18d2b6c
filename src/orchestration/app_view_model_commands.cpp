// Slash commands, the guardrail scan and the execution profile switch.
#include "orchestration/app_view_model.h"
#include "orchestration/guardrails.h"
#include "orchestration/slash_commands.h"

namespace korvantis {

// Returns false only for a word that is no command, with the draft and the chat untouched, so the
// caller can treat the text as an ordinary message. A known command gives true even when it could
// do nothing, such as an agent that was not found; the chat then says why.
bool AppViewModel::handleSlashCommand(const QString& text) {
  const SlashCommandText parsed = parseSlashCommandText(text);
  const std::optional<SlashCommand> command = slashCommandForWord(parsed.command);
  if (!command) return false;
  const AppLanguage language = appLanguage();
  const QString author = QStringLiteral("System");
  switch (*command) {
    case SlashCommand::clear:
      // The notice is posted after the messages are emptied, or it would be wiped with them. The
      // cached contexts go too, as they were built from the messages just removed.
      chat().setMessages({});
      contextCache.clear();
      postSystemMessage(author, slashChatClearedText(language));
      chat().setDraftTask(QString());
      break;
    case SlashCommand::newSession:
      // The command is what the field holds: the session archived keeps no
      // "/new" as its draft (restored, it would be sent again).
      chat().setDraftTask(QString());
      newSession();
      break;
    case SlashCommand::exportDiagnostics:
      chat().setDraftTask(QString());
      exportDiagnostics();  // runs on; nothing waits for it
      break;
    case SlashCommand::retry:
      // Retry sends nothing by itself: it puts the text of the task into the draft and selects its
      // agent, and the user sends it from there. This is the one command that can leave a filled
      // draft behind.
      if (const std::optional<qsizetype> index = retryTaskIndex(taskQueue())) {
        // A copy of the task, so that the calls below do not depend on the queue staying as it is.
        const TaskItem task = taskQueue().at(*index);
        chat().setDraftTask(task.text);
        selectAgentManually(task.agent);
        postSystemMessage(author, slashTaskLoadedText(language));
      } else {
        postSystemMessage(author, slashNothingToRetryText(language));
        chat().setDraftTask(QString());
      }
      break;
    case SlashCommand::agent:
      if (const std::optional<LocalAgent> agent =
              findAgentForCommand(agentVM().localAgents(), parsed.argument)) {
        selectAgentManually(*agent);
        chat().setDraftTask(QString());
        postSystemMessage(author, slashAgentSelectedText(agent->name, language));
      } else {
        postSystemMessage(author, slashAgentNotFoundText(agentVM().localAgents(), language));
        chat().setDraftTask(QString());
      }
      break;
    case SlashCommand::dev:
      // Without the developer tools the profile stays as it is and the chat says the command is
      // unavailable; the draft is emptied either way.
      if (developerToolsEnabled())
        setExecutionProfile(ExecutionProfile::development);
      else
        postSystemMessage(author, slashUnavailableInUserModeText(language));
      chat().setDraftTask(QString());
      break;
    case SlashCommand::prod:
      // Switches to development as well: production only comes from a
      // restored session.
      setExecutionProfile(ExecutionProfile::development);
      chat().setDraftTask(QString());
      break;
    case SlashCommand::help:
      postSystemMessage(author, slashHelpText(language, developerToolsEnabled()));
      chat().setDraftTask(QString());
      break;
  }
  return true;
}

std::optional<QString> AppViewModel::checkGuardrails(const QString& text) const {
  return korvantis::checkGuardrails(text, appLanguage());
}

// The only change made here is to development. A request for production is ignored without a word,
// and asking for development when it is already on returns before the notice, so a second "/dev"
// in a row posts nothing.
void AppViewModel::setExecutionProfile(ExecutionProfile profile) {
  if (profile == ExecutionProfile::production) return;
  if (executionProfile() == ExecutionProfile::development) return;
  assignExecutionProfile(ExecutionProfile::development);
  postSystemMessage(QStringLiteral("Guardrails"),
                    bilingual(appLanguage(), QStringLiteral("Development mode enabled."),
                              QStringLiteral("Включен DEV-режим.")));
}

}  // namespace korvantis
