#include "slash_commands.h"

namespace korvantis {

SlashCommandText parseSlashCommandText(const QString& text) {
  // Empty pieces are dropped: leading blanks do not make an empty command.
  qsizetype start = 0;
  while (start < text.size() && text.at(start) == QLatin1Char(' ')) ++start;
  if (start >= text.size()) return {};
  const qsizetype space = text.indexOf(QLatin1Char(' '), start);
  if (space < 0) return {text.mid(start).toLower(), QString()};
  return {text.mid(start, space - start).toLower(), text.mid(space + 1)};
}

const QList<SlashCommandEntry>& slashCommandTable() {
  static const QList<SlashCommandEntry> table{
      {SlashCommand::clear, QStringLiteral("/clear")},
      {SlashCommand::newSession, QStringLiteral("/new")},
      {SlashCommand::exportDiagnostics, QStringLiteral("/export")},
      {SlashCommand::retry, QStringLiteral("/retry")},
      {SlashCommand::agent, QStringLiteral("/agent")},
      {SlashCommand::dev, QStringLiteral("/dev")},
      {SlashCommand::prod, QStringLiteral("/prod")},
      {SlashCommand::help, QStringLiteral("/help")},
  };
  return table;
}

std::optional<SlashCommand> slashCommandForWord(const QString& word) {
  for (const SlashCommandEntry& entry : slashCommandTable())
    if (entry.word == word) return entry.command;
  return std::nullopt;
}

std::optional<qsizetype> retryTaskIndex(const QList<TaskItem>& queue) {
  for (qsizetype i = 0; i < queue.size(); ++i) {
    const TaskState state = queue.at(i).state;
    if (state == TaskState::done || state == TaskState::failed) return i;
  }
  return std::nullopt;
}

std::optional<LocalAgent> findAgentForCommand(const QList<LocalAgent>& agents,
                                              const QString& argument) {
  const QString wanted = argument.toLower();
  for (const LocalAgent& agent : agents) {
    if (agent.name.toLower() == wanted || agent.binary.toLower() == wanted) return agent;
  }
  return std::nullopt;
}

QString slashChatClearedText(AppLanguage language) {
  return bilingual(language, QStringLiteral("Chat cleared."), QStringLiteral("Чат очищен."));
}

QString slashTaskLoadedText(AppLanguage language) {
  return bilingual(language, QStringLiteral("Task loaded — press Enter."),
                   QStringLiteral("Задача загружена — нажми Enter."));
}

QString slashNothingToRetryText(AppLanguage language) {
  return bilingual(language, QStringLiteral("No completed tasks to retry."),
                   QStringLiteral("Нет завершённых задач для повтора."));
}

QString slashAgentSelectedText(const QString& name, AppLanguage language) {
  return bilingual(language, QStringLiteral("Agent: "), QStringLiteral("Агент: ")) + name;
}

QString slashAgentNotFoundText(const QList<LocalAgent>& agents, AppLanguage language) {
  QStringList names;
  for (const LocalAgent& agent : agents) names << agent.name;
  return bilingual(language, QStringLiteral("Agent not found. Available: "),
                   QStringLiteral("Агент не найден. Доступны: ")) +
         names.join(QStringLiteral(", "));
}

QString slashUnavailableInUserModeText(AppLanguage language) {
  return bilingual(language, QStringLiteral("Command is unavailable in user mode."),
                   QStringLiteral("Команда недоступна в пользовательском режиме."));
}

QString slashHelpText(AppLanguage language, bool developerTools) {
  const bool en = language == AppLanguage::en;
  QStringList lines{
      QStringLiteral("/clear — ") + (en ? QStringLiteral("clear chat") : QStringLiteral("очистить чат")),
      QStringLiteral("/new — ") + (en ? QStringLiteral("new session") : QStringLiteral("новая сессия")),
      QStringLiteral("/retry — ") +
          (en ? QStringLiteral("retry last task") : QStringLiteral("повторить последнюю задачу")),
      QStringLiteral("/agent <name> — ") +
          (en ? QStringLiteral("select agent") : QStringLiteral("выбрать агента")),
      QStringLiteral("/export — ") +
          (en ? QStringLiteral("export diagnostics") : QStringLiteral("экспорт диагностики")),
  };
  if (developerTools)
    lines << QStringLiteral("/dev — ") +
                 (en ? QStringLiteral("development mode") : QStringLiteral("режим разработки"));
  return lines.join(QLatin1Char('\n'));
}

}  // namespace korvantis
