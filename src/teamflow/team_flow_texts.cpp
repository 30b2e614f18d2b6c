/*
 * Words the notices, log lines and failure texts of a flow, and limits a node's timeout. Plan
 * texts are built in layers: agentAndRole feeds the path and skipped-node entries, and
 * flowPlanNotice joins the path with a skipped block such as skippedTeamFlowNodesText returns.
 * flowStepFailureReason turns a step's raw output into a readable cause. Positions and indexes
 * come in counted from 0 and are shown from 1, while attempt numbers are shown as given.
 */
#include "team_flow_texts.h"

#include "base/text.h"

#include <QSet>
#include <QStringList>
#include <algorithm>

namespace korvantis {

namespace {

QString agentAndRole(const TeamFlowNode& node, AppLanguage language) {
  return teamFlowAgentName(node.agent) + QStringLiteral(" • ") +
         teamFlowNodeRoleTitle(node.role, language);
}

}  // namespace

QString flowEmptyNotice(AppLanguage language) {
  return bilingual(language, QStringLiteral("Flow is empty. Open builder and add nodes."),
                   QStringLiteral("Flow пуст. Открой конструктор и добавь ноды."));
}

// The cause is used only together with a step; an empty step leaves the general sentence alone.
QString flowFailedNotice(AppLanguage language, const QString& step, const QString& why) {
  QString text = bilingual(language, QStringLiteral("Flow stopped due to a step failure."),
                           QStringLiteral("Flow остановлен из-за ошибки на одном из шагов."));
  if (!step.isEmpty()) text += QLatin1Char('\n') + step + QStringLiteral(": ") + why;
  return text;
}

// Causes are tested in a fixed order: a missing command wins over whatever the output says, then
// come two exact marker texts, then the first non-blank line of the output. Output without such a
// line gets the last message.
QString flowStepFailureReason(const QString& output, const QString& agentName,
                              const std::optional<QString>& missingCommand, qint64 timeoutSeconds,
                              AppLanguage language) {
  // The two-string arg() fills %1 and %2 in one pass, so a "%2" inside the agent's name is not
  // taken for a placeholder.
  if (missingCommand)
    return bilingual(language, QStringLiteral("the agent %1 is not installed: the command \u201c%2\u201d was not found."),
                     QStringLiteral("агент %1 не установлен: команда «%2» не найдена."))
        .arg(agentName, *missingCommand);
  if (output == QLatin1String("timeout"))
    return bilingual(language, QStringLiteral("no answer within %1 s."), QStringLiteral("нет ответа за %1 с."))
        .arg(timeoutSeconds);
  if (output == flowAgentNotFoundText())
    return bilingual(language, QStringLiteral("the agent %1 is not in the agent list."),
                     QStringLiteral("агента %1 нет в списке агентов."))
        .arg(agentName);
  // The first line that says anything.
  for (qsizetype from = 0; from <= output.size();) {
    // The last line has no break after it, so it ends at the text's end; from then becomes size +
    // 1 and stops the loop. An empty output takes one empty round.
    qsizetype end = output.indexOf(QLatin1Char('\n'), from);
    if (end < 0) end = output.size();
    // The cap of 4,096 code units keeps a single huge line from being copied in full just to show
    // 200 characters of it.
    const QString said = trimmedWhitespace(output.mid(from, std::min<qsizetype>(end - from, 4096)));
    if (!said.isEmpty()) return truncateGraphemes(said, 200, QStringLiteral("…"));
    from = end + 1;
  }
  return bilingual(language, QStringLiteral("the agent gave no output."), QStringLiteral("агент ничего не вывел."));
}

QString teamFlowPathEntry(int position, const TeamFlowNode& node, AppLanguage language) {
  return QStringLiteral("[%1] ").arg(position + 1) + agentAndRole(node, language);
}

QString skippedTeamFlowNodeEntry(int index, const TeamFlowNode& node, AppLanguage language) {
  return QString::number(index + 1) + QStringLiteral(". ") + agentAndRole(node, language);
}

// Nullopt means there is nothing to report. Nodes are matched by id, keep the order of allNodes
// and are numbered among themselves: with A, B, C, D and a run of A and C, the entries are "1. B"
// and "2. D", each followed by its role.
std::optional<QString> skippedTeamFlowNodesText(const QList<TeamFlowNode>& allNodes,
                                                const QList<TeamFlowNode>& ordered,
                                                AppLanguage language) {
  if (allNodes.isEmpty()) return std::nullopt;
  QSet<QUuid> run;
  for (const TeamFlowNode& node : ordered) run.insert(node.id);
  QStringList lines;
  for (const TeamFlowNode& node : allNodes)
    if (!run.contains(node.id)) lines << skippedTeamFlowNodeEntry(int(lines.size()), node, language);
  if (lines.isEmpty()) return std::nullopt;
  return bilingual(language, QStringLiteral("Skipped nodes (not connected to start):"),
                   QStringLiteral("Пропущено нод (нет связи со стартовой):")) +
         QLatin1Char('\n') + lines.join(QLatin1Char('\n'));
}

QString flowPlanNotice(TeamFlowTemplate flowTemplate, const QList<TeamFlowNode>& ordered,
                       const std::optional<QString>& skipped, AppLanguage language) {
  QStringList path;
  for (qsizetype i = 0; i < ordered.size(); ++i)
    path << teamFlowPathEntry(int(i), ordered.at(i), language);
  QString text = QStringLiteral("Standalone Flow: **") + teamFlowTemplateTitle(flowTemplate, language) +
                 QStringLiteral("**\n") + teamFlowTemplateSubtitle(flowTemplate, language) +
                 QStringLiteral("\n\n") + path.join(QStringLiteral(" -> "));
  if (skipped) text += QStringLiteral("\n\n") + *skipped;
  return text;
}

QString flowAgentSwitchedOffNotice(const QString& agentName, AppLanguage language) {
  return bilingual(language, QStringLiteral("Agent %1 is disabled (OFF). Flow stopped."),
                   QStringLiteral("Агент %1 выключен (OFF). Flow остановлен."))
      .arg(agentName);
}

QString flowNodeTimeoutNotice(qint64 seconds, AppLanguage language) {
  return bilingual(language, QStringLiteral("Node timeout (%1s)"), QStringLiteral("Таймаут ноды (%1с)"))
      .arg(seconds);
}

// Position 0 is shown as step [1]. The role title is added after the arg() calls, so its text is
// not searched for placeholders.
QString flowRetryNotice(int attempt, int position, const QString& roleTitle, AppLanguage language) {
  return bilingual(language, QStringLiteral("Retry %1 of %2 for step [%3] "),
                   QStringLiteral("Попытка %1 из %2 для шага [%3] "))
             .arg(attempt)
             .arg(kFlowMaxAttempts)
             .arg(position + 1) +
         roleTitle + QStringLiteral("…");
}

QString flowSkipFixNotice(AppLanguage language) {
  return bilingual(language, QStringLiteral("Review returned NEEDS_FIX=no, skipping Fix step."),
                   QStringLiteral("Ревью вернуло NEEDS_FIX=no, шаг Fix пропущен."));
}

QString flowStepLabel(int position, const QString& roleTitle) {
  return QStringLiteral("Flow • [%1] ").arg(position + 1) + roleTitle;
}

// Only the output is held to 200 characters; the attempt suffix comes on top. The arg() calls
// apply to the last literal alone, so percent signs in the output stay untouched.
QString flowStepLogText(const QString& output, int attempt, AppLanguage language) {
  QString text = firstGraphemes(output, 200);
  if (attempt > 1)
    text += QStringLiteral(" [") + bilingual(language, QStringLiteral("attempt"), QStringLiteral("попытка")) +
            QStringLiteral(" %1/%2]").arg(attempt).arg(kFlowMaxAttempts);
  return text;
}

// The same text for both languages, because flowStepFailureReason recognises this outcome by
// comparing the whole output with it.
QString flowAgentNotFoundText() { return QStringLiteral("Agent not found"); }

QString flowInvalidNodeTypeText(AppLanguage language) {
  return bilingual(language, QStringLiteral("Invalid node type."), QStringLiteral("Некорректный тип ноды."));
}

QString flowApiAgentRemovedText(AppLanguage language) {
  return bilingual(language,
                   QStringLiteral("API agent was removed from settings. Update this node in Flow Builder."),
                   QStringLiteral("API-агент удален из настроек. Обнови ноду в Flow Builder."));
}

QString flowApiAgentDisabledText(AppLanguage language) {
  return bilingual(language, QStringLiteral("API agent is disabled (OFF). Enable it in API agents."),
                   QStringLiteral("API-агент выключен (OFF). Включи его в секции API агентов."));
}

QString flowCycleNotice(AppLanguage language) {
  return bilingual(language, QStringLiteral("Connection creates a cycle. Operation cancelled."),
                   QStringLiteral("Связь создает цикл. Операция отменена."));
}

QString flowSelfLinkNotice(AppLanguage language) {
  return bilingual(language, QStringLiteral("Node cannot link to itself."),
                   QStringLiteral("Нода не может ссылаться сама на себя."));
}

// Brings a stored value into 0 to 86,400 seconds, a full day: -5 becomes 0 and 100,000 becomes
// 86,400. TeamFlowNode::fromJson lets negative and very large whole numbers through, so the range
// is set here.
qint64 flowNodeTimeoutSeconds(qint64 timeoutSeconds) {
  return std::clamp<qint64>(timeoutSeconds, 0, 86400);
}

}  // namespace korvantis
