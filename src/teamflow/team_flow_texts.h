#pragma once
// The texts a team-flow run and the debate post or keep: notices, the plan
// of a run, step labels and log lines, in the interface language.
#include "model/app_language.h"
#include "teamflow/team_flow_records.h"
#include "teamflow/team_flow_templates.h"

#include <QList>
#include <QString>
#include <optional>

namespace korvantis {

// Author of every team-flow notice, in both languages.
inline QString flowNoticeAuthor() { return QStringLiteral("Flow"); }

QString flowEmptyNotice(AppLanguage language);
// "Flow stopped due to a step failure.", then, when known, a line with the
// step that failed and why ("[n] agent • role: why").
QString flowFailedNotice(AppLanguage language, const QString& step = QString(), const QString& why = QString());
// Why a step's last attempt failed, from what it gave: the agent whose
// command is not installed (`missingCommand`), a time-out, an agent not in
// the list, or else the first line of its output, cut to 200 characters.
QString flowStepFailureReason(const QString& output, const QString& agentName,
                              const std::optional<QString>& missingCommand, qint64 timeoutSeconds,
                              AppLanguage language);
// "[n] agent • role" for the node at `position` (from 0).
QString teamFlowPathEntry(int position, const TeamFlowNode& node, AppLanguage language);
// "n. agent • role" for the skipped node at `index` (from 0).
QString skippedTeamFlowNodeEntry(int index, const TeamFlowNode& node, AppLanguage language);
// The header and one line per skipped node, or none when nothing is skipped.
std::optional<QString> skippedTeamFlowNodesText(const QList<TeamFlowNode>& allNodes,
                                                const QList<TeamFlowNode>& ordered,
                                                AppLanguage language);
// "Standalone Flow: **title**", the subtitle, then the path joined with
// " -> ", and the skipped nodes after a blank line.
QString flowPlanNotice(TeamFlowTemplate flowTemplate, const QList<TeamFlowNode>& ordered,
                       const std::optional<QString>& skipped, AppLanguage language);

QString flowAgentSwitchedOffNotice(const QString& agentName, AppLanguage language);
QString flowNodeTimeoutNotice(qint64 seconds, AppLanguage language);
// `attempt` is the number of the attempt about to start.
QString flowRetryNotice(int attempt, int position, const QString& roleTitle, AppLanguage language);
QString flowSkipFixNotice(AppLanguage language);
// "Flow • [n] role": the title of a node's tasks.
QString flowStepLabel(int position, const QString& roleTitle);
// The first 200 characters of the output, with " [attempt k/3]" unless the
// first attempt gave it.
QString flowStepLogText(const QString& output, int attempt, AppLanguage language);

QString flowAgentNotFoundText();
QString flowInvalidNodeTypeText(AppLanguage language);
QString flowApiAgentRemovedText(AppLanguage language);
QString flowApiAgentDisabledText(AppLanguage language);
QString flowCycleNotice(AppLanguage language);
QString flowSelfLinkNotice(AppLanguage language);

// Attempts per node and the pause before a further one.
constexpr int kFlowMaxAttempts = 3;
constexpr qint64 kFlowRetryPauseMs = 2000;
// A node's time-out, in seconds: negative counts as 0, more than a day as a
// day.
qint64 flowNodeTimeoutSeconds(qint64 timeoutSeconds);

}  // namespace korvantis
