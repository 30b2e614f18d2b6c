#pragma once
// What a team-flow node asks its agent: the role's instructions, the user's
// task and the condensed output of the node before it; and how a reviewer's
// "NEEDS_FIX" line is read.
#include "model/app_language.h"
#include "teamflow/team_flow_records.h"

#include <QString>
#include <optional>

namespace korvantis {

// The hand-off limit of a node's prompt, in characters.
constexpr int kTeamFlowHandOffLimit = 30000;

// Line breaks normalised (CR becomes LF) and the text trimmed; a text of more
// than `limit` characters becomes its first 500, a marker and its last ones
// (at most 1,500), or only its last `limit` when that does not fit. Counts
// user-perceived characters; reads only as much of a long text as it keeps.
QString condenseFlowOutput(const QString& text, int limit);

// The prompt of a node: the role preface when the trimmed note is not empty,
// the role's opening, the task, and (except for planning) a heading with the
// condensed hand-off ("none" / "нет" for review, fix and final without one).
QString teamFlowPrompt(const TeamFlowNode& node, const QString& task, const QString& handOff,
                       AppLanguage language);

// A reviewer's verdict: the first line containing "needs_fix" (any case) that
// holds "yes", "true", "да" or "1" gives true, else one holding "no",
// "false", "нет" or "0" gives false; none when no line decides. Plain
// substring tests, the yes-words first.
std::optional<bool> parseNeedsFix(const QString& text);

}  // namespace korvantis
