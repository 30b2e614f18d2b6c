#pragma once
// Texts of the window's small views that follow rules: times of tasks and the
// name of the mode that receives the next task.
#include "model/app_language.h"
#include "model/local_agent.h"
#include "model/task_item.h"

#include <QString>
#include <optional>

namespace korvantis {

// The time a finished task took, for its sidebar row: "42s", "3m 7s";
// absent when the task has no finish time. Negative times read "0s".
std::optional<QString> miniTaskElapsedText(const TaskItem& task);
// The running time in the top bar's status capsule: "42s", "3:07".
QString runningTimeShort(qint64 seconds);
// The running time in the timer pill: "45s" / "45с", then "3:07".
QString runningTimeTimer(qint64 seconds, AppLanguage language);
// Whole seconds of a time span, never negative.
qint64 wholeSeconds(double seconds);

// The last component of a folder's path, as the bars show a project.
QString folderName(const QString& path);

// Who receives the next task, in the order the send tests it: "Flow",
// "Team" / "Команда", "Auto", the agent chosen by hand, else "—".
QString statusBarModeLabel(bool teamFlowMode, bool orchestratedMode, bool autoRoute,
                           const std::optional<LocalAgent>& selectedAgent, AppLanguage language);

}  // namespace korvantis
