/*
 * Holds the wording of a debate and the pure decisions around it, with no state kept between
 * calls. An agent is picked as judge, the task and answers are laid out as one prompt, and the
 * verdict text that comes back is searched for a winner. That winner, the verdict's own page and
 * the agents' panels then settle which page is previewed. A missing judge, winner or page is
 * returned as nullopt, so callers must test for it.
 */
#include "debate_rules.h"

#include "base/regex.h"
#include "orchestration/task_execution_texts.h"

#include <algorithm>

namespace korvantis {

QString debateNoticeAuthor(AppLanguage language) {
  return bilingual(language, QStringLiteral("Debate"), QStringLiteral("Дебаты"));
}

QString debateTooFewAgentsNotice(AppLanguage language) {
  return bilingual(language, QStringLiteral("At least 2 agents required for debate."),
                   QStringLiteral("Нужно минимум 2 агента для дебатов."));
}

QString debateStartedNotice(int participants, AppLanguage language) {
  return bilingual(language, QStringLiteral("Debate: %1 agents solving the same task..."),
                   QStringLiteral("Дебаты: %1 агентов решают одну задачу..."))
      .arg(participants);
}

QString debateJudgingNotice(AppLanguage language) {
  return bilingual(language, QStringLiteral("Judge evaluating responses..."),
                   QStringLiteral("Судья оценивает варианты..."));
}

QString debateJudgeTaskTitle(AppLanguage language) {
  return bilingual(language, QStringLiteral("Judge: evaluating variants"),
                   QStringLiteral("Судья: оценка вариантов"));
}

QString debateCompleteNotice(AppLanguage language) {
  return bilingual(language, QStringLiteral("Debate complete. Verdict above ⬆️"),
                   QStringLiteral("Дебаты завершены. Вердикт выше ⬆️"));
}

std::optional<LocalAgent> debateJudge(const QList<LocalAgent>& participants) {
  for (const LocalAgent& agent : participants)
    if (agent.name.toLower().contains(QLatin1String("claude"))) return agent;
  // first() needs a non-empty list, so this test has to stay ahead of it.
  if (participants.isEmpty()) return std::nullopt;
  return participants.first();
}

QString debateJudgePrompt(const QString& task, const QList<std::pair<QString, QString>>& answers) {
  QStringList variants;
  QStringList scores;
  for (qsizetype i = 0; i < answers.size(); ++i) {
    variants << judgeVariantText(int(i), answers.at(i).first, answers.at(i).second, kDebateVariantLimit);
    scores << QStringLiteral("- ") + answers.at(i).first + QStringLiteral(": [краткая оценка] ★★★☆☆");
  }
  // The heading asked for at the end carries the word debateWinner looks for; change one and the
  // other must follow. The task is joined with + and not arg(), so a "%1" inside it stays as
  // typed.
  return QStringLiteral("Ты судья AI-дебатов. ") + QString::number(answers.size()) +
         QStringLiteral(" агентов решали одну и ту же задачу. Оцени каждый вариант по качеству, полноте и "
                        "дизайну.\n\nЗадача: ") +
         task + QStringLiteral("\n\n") + variants.join(QStringLiteral("\n\n---\n\n")) +
         QStringLiteral("\n\nФОРМАТ ОТВЕТА:\n## Оценки\n") + scores.join(QLatin1Char('\n')) +
         QStringLiteral("\n\n## Победитель: [имя агента]\n[Обоснование выбора]");
}

std::optional<QString> debateWinner(const QString& verdict, const QStringList& names) {
  QStringList byLength = names;
  // With "GPT" and "GPT Mini", the line "Winner: GPT Mini" holds both as whole words; trying the
  // longer first returns "GPT Mini". Names of equal length keep their given order.
  std::stable_sort(byLength.begin(), byLength.end(),
                   [](const QString& a, const QString& b) { return a.size() > b.size(); });
  QList<std::pair<QString, QRegularExpression>> patterns;
  for (const QString& name : std::as_const(byLength)) {
    // An empty name would leave only the two lookarounds, which match almost anywhere.
    if (name.trimmed().isEmpty()) continue;
    // Lookarounds serve instead of \b, which would miss a name ending in a symbol, such as "C++"
    // before a space. Escaping keeps such symbols literal.
    patterns.append({name, makeRegex(QStringLiteral("(?<![\\p{L}\\p{N}_])") +
                                         QRegularExpression::escape(name) +
                                         QStringLiteral("(?![\\p{L}\\p{N}_])"),
                                     QRegularExpression::CaseInsensitiveOption)});
  }
  QString normalized = verdict;
  // A lone carriage return thus ends a line too; a CR LF pair merely adds an empty line.
  normalized.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  for (QStringView raw : QStringView(normalized).split(QLatin1Char('\n'))) {
    const QString line = raw.toString();
    const QString lowered = line.toLower();
    if (!lowered.contains(QStringLiteral("победитель")) && !lowered.contains(QLatin1String("winner")))
      continue;
    for (const auto& [name, pattern] : std::as_const(patterns))
      if (pattern.match(line).hasMatch()) return name;
  }
  return std::nullopt;
}

QHash<QString, QString> debatePageTable(const QList<DebateAgentPanel>& panels) {
  QHash<QString, QString> table;
  for (const DebateAgentPanel& panel : panels) table.insert(panel.name.toLower(), panel.html);
  return table;
}

std::optional<QString> debatePreviewPage(const std::optional<QString>& verdictPage,
                                         const std::optional<QString>& winner,
                                         const QList<DebateAgentPanel>& panels) {
  if (verdictPage) return verdictPage;
  const QHash<QString, QString> table = debatePageTable(panels);
  if (winner) {
    const auto it = table.constFind(winner->toLower());
    // A winner without a panel falls through to the first panel.
    if (it != table.cend()) return *it;
  }
  if (panels.isEmpty()) return std::nullopt;
  // Read through the table, so if a later panel shares the first one's name, the later page is
  // returned.
  return table.value(panels.first().name.toLower());
}

}  // namespace korvantis
