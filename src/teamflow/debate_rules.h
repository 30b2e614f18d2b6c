#pragma once
// The rules and texts of a debate that need no view model: its notices, the
// judge and the judge's prompt, the winner named by the verdict, and the page
// the preview shows afterwards.
#include "agents/agent_view_model.h"
#include "model/app_language.h"
#include "model/local_agent.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>

namespace korvantis {

// Each answer enters the judge's prompt cut to this many characters.
constexpr int kDebateVariantLimit = 6000;

// "Debate" / "Дебаты".
QString debateNoticeAuthor(AppLanguage language);
QString debateTooFewAgentsNotice(AppLanguage language);
QString debateStartedNotice(int participants, AppLanguage language);
QString debateJudgingNotice(AppLanguage language);
QString debateJudgeTaskTitle(AppLanguage language);
QString debateCompleteNotice(AppLanguage language);

// The first participant whose name holds "claude" (any case), else the first.
std::optional<LocalAgent> debateJudge(const QList<LocalAgent>& participants);

// The judge's prompt (always Russian): the task, every answer as a variant,
// and the answer format with one score line per answer.
QString debateJudgePrompt(const QString& task, const QList<std::pair<QString, QString>>& answers);

// The winner named by the verdict: the first line holding "победитель" or
// "winner" (any case) that names one of `names` as a whole word decides,
// longer names tried first; none when no such line names anyone.
std::optional<QString> debateWinner(const QString& verdict, const QStringList& names);

// The panels' pages by lower-cased name, a later panel replacing an earlier
// one of the same name.
QHash<QString, QString> debatePageTable(const QList<DebateAgentPanel>& panels);

// The page for the preview after the verdict: the verdict's own page, else
// the winner's page, else the page of the first panel that arrived.
std::optional<QString> debatePreviewPage(const std::optional<QString>& verdictPage,
                                         const std::optional<QString>& winner,
                                         const QList<DebateAgentPanel>& panels);

}  // namespace korvantis
