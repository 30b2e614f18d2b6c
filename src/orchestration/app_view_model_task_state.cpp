// Progress of running tasks, their completion, and the learned durations.
#include "app_view_model.h"

#include "base/ids.h"
#include "base/text.h"

#include <algorithm>
#include <cstdio>

namespace korvantis {

namespace {

// Seconds assumed for a phase with no learned average yet. recordPhaseDuration also starts its
// averaging from this figure, so changing one shifts the first learned values as well. The 75
// after the switch is reached only by a value outside the four enumerators.
double defaultPhaseDuration(TeamTaskPhase phase) {
  switch (phase) {
    case TeamTaskPhase::planning: return 40;
    case TeamTaskPhase::implementation: return 95;
    case TeamTaskPhase::review: return 60;
    case TeamTaskPhase::final: return 45;
  }
  return 75;
}

// Signed: the result is negative when the second time lies before the first. Milliseconds survive
// as a fraction, so 1500 ms gives 1.5.
double secondsBetween(const QDateTime& from, const QDateTime& to) {
  return double(from.msecsTo(to)) / 1000.0;
}

}  // namespace

double AppViewModel::estimatedDuration(std::optional<TeamTaskPhase> phase) const {
  if (!phase) return standaloneDurationAverage;
  return phaseDurationAverages.value(*phase, defaultPhaseDuration(*phase));
}

QString AppViewModel::phaseStatusText(std::optional<TeamTaskPhase> phase) const {
  if (!phase) return bilingual(appLanguage_, QStringLiteral("Running"), QStringLiteral("Выполняется"));
  switch (*phase) {
    case TeamTaskPhase::planning:
      return bilingual(appLanguage_, QStringLiteral("Planning: in progress"), QStringLiteral("План: выполняется"));
    case TeamTaskPhase::implementation:
      return bilingual(appLanguage_, QStringLiteral("Implementation: in progress"),
                       QStringLiteral("Реализация: выполняется"));
    case TeamTaskPhase::review:
      return bilingual(appLanguage_, QStringLiteral("Review: in progress"), QStringLiteral("Ревью: выполняется"));
    case TeamTaskPhase::final:
      return bilingual(appLanguage_, QStringLiteral("Final: in progress"), QStringLiteral("Финал: выполняется"));
  }
  return QString();
}

QString AppViewModel::completionStatusText(bool success) const {
  return success ? bilingual(appLanguage_, QStringLiteral("Completed"), QStringLiteral("Завершено"))
                 : bilingual(appLanguage_, QStringLiteral("Execution error"),
                             QStringLiteral("Ошибка выполнения"));
}

// Moves the average a fraction durationEstimateAlpha towards the newest run. With an alpha of
// 0.25, a first planning run of 60 s would turn the default 40 into 0.75 * 40 + 0.25 * 60 = 45.
// Clamping first limits how far one extreme or negative measurement can pull the estimate.
// std::clamp needs durationEstimateMaxSeconds to be at least 1.
void AppViewModel::recordPhaseDuration(std::optional<TeamTaskPhase> phase, double seconds) {
  const double clamped = std::clamp(seconds, 1.0, durationEstimateMaxSeconds);
  const double keep = 1.0 - durationEstimateAlpha;
  if (phase) {
    const double previous = phaseDurationAverages.value(*phase, defaultPhaseDuration(*phase));
    phaseDurationAverages.insert(*phase, keep * previous + durationEstimateAlpha * clamped);
  } else {
    standaloneDurationAverage = keep * standaloneDurationAverage + durationEstimateAlpha * clamped;
  }
}

void AppViewModel::updateTaskProgress(QUuid taskID, const QString& outputPreview,
                                      std::optional<TeamTaskPhase> phase) {
  // The edit is made on a copy and handed over whole through setTaskQueue, so both early returns
  // below leave the queue as it was.
  QList<TaskItem> queue = taskQueue_;
  auto it = std::find_if(queue.begin(), queue.end(), [&](const TaskItem& t) { return t.id == taskID; });
  if (it == queue.end()) return;
  // A task that has ended keeps its outcome; a late chunk changes nothing.
  if (taskStateIsTerminal(it->state)) return;
  // An expectation already stored on the task wins over the current estimate, and the result is
  // stored back below. Averages learned during the run therefore do not shift the scale of a
  // running task. The floor of 1 keeps the division below away from zero.
  const double expected = std::max(it->expectedDuration.value_or(estimatedDuration(phase)), 1.0);
  const QDateTime start = it->startedAt.value_or(it->createdAt);
  const double elapsed = secondsBetween(start, clock_->now());
  // Progress is mostly elapsed time, plus a fixed 0.05 and a small share for output, which is full
  // at 144 graphemes (0.06 * 2400). For example, 30 s of an expected 40 s with 72 graphemes gives
  // 0.75 + 0.05 + 0.03 = 0.83.
  const double timePart = std::min(elapsed / expected, 0.9);
  const double textPart = std::min(graphemeCount(outputPreview) / 2400.0, 0.06);
  const double candidate = timePart + 0.05 + textPart;
  // Taking the larger of the new and the stored value keeps the bar from moving backwards when the
  // preview shrinks or the clock is set back. The cap of 0.95 leaves the full bar to writeTaskEnd.
  const double progress = std::min(std::max(candidate, it->progress), 0.95);
  it->state = TaskState::running;
  it->outputPreview = outputPreview;
  it->expectedDuration = expected;
  it->progress = std::clamp(progress, 0.0, 1.0);
  it->statusDetail = phaseStatusText(phase);
  setTaskQueue(std::move(queue));
}

void AppViewModel::finishTask(QUuid taskID, std::optional<TeamTaskPhase> phase,
                              const AgentResponse& response, const QString& outputPreview,
                              QList<TaskArtifact> artifacts) {
  const double duration = secondsBetween(response.startedAt, response.finishedAt);
  // Recorded before writeTaskEnd, whose call to estimatedDuration then already includes this run.
  // Successful and failed runs both feed the average.
  recordPhaseDuration(phase, duration);
  writeTaskEnd(taskID, phase, response, outputPreview, std::move(artifacts));
  environment_.sound->playCompletionSound(response.success);
  // The sound has played by now in either case. The notification is left out only when the
  // application is active and the run took 30 s or less.
  if (isApplicationActive() && duration <= 30.0) return;
  postCompletionNotification(response, duration, outputPreview);
}

void AppViewModel::writeTaskEnd(QUuid taskID, std::optional<TeamTaskPhase> phase,
                                const AgentResponse& response, const QString& outputPreview,
                                QList<TaskArtifact> artifacts) {
  const double duration = secondsBetween(response.startedAt, response.finishedAt);
  const double estimate = estimatedDuration(phase);
  QList<TaskItem> queue = taskQueue_;
  auto it = std::find_if(queue.begin(), queue.end(), [&](const TaskItem& t) { return t.id == taskID; });
  // A task no longer in the queue is skipped here, yet finishTask still learns its duration, plays
  // the sound and may notify.
  if (it != queue.end()) {
    it->state = response.success ? TaskState::done : TaskState::failed;
    it->outputPreview = outputPreview;
    it->startedAt = response.startedAt;
    it->finishedAt = response.finishedAt;
    // The stored expectation is never below the real duration: an estimate of 40 s for a run of 52
    // s is stored as 52.
    it->expectedDuration = std::max({estimate, duration, 1.0});
    it->progress = 1.0;
    it->statusDetail = completionStatusText(response.success);
    it->artifacts = std::move(artifacts);
    setTaskQueue(std::move(queue));
  }
}

void AppViewModel::postCompletionNotification(const AgentResponse& response, double duration,
                                              const QString& outputPreview) {
  const QString word = response.success
                           ? bilingual(appLanguage_, QStringLiteral("done"), QStringLiteral("готово"))
                           : bilingual(appLanguage_, QStringLiteral("error"), QStringLiteral("ошибка"));
  const QString unit = bilingual(appLanguage_, QStringLiteral("s"), QStringLiteral("с"));
  // The C library's "%.0f" (halves to even), as the title is specified.
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.0f", duration);
  const QString seconds = QString::fromLatin1(buffer);
  const QString title = response.agentName + QStringLiteral(" — ") + word + QStringLiteral(" (") +
                        seconds + unit + QLatin1Char(')');
  environment_.notifier->post(uuidText(newUuid()), title, firstGraphemes(outputPreview, 120));
}

// A selected id that is no longer in the queue falls back to the first task, just as having no
// selection does. Only an empty queue gives no task.
std::optional<TaskItem> AppViewModel::selectedTask() const {
  if (selectedTaskID_) {
    for (const TaskItem& task : taskQueue_)
      if (task.id == *selectedTaskID_) return task;
  }
  if (taskQueue_.isEmpty()) return std::nullopt;
  return taskQueue_.first();
}

void AppViewModel::toggleBookmark(QUuid taskID) {
  QList<TaskItem> queue = taskQueue_;
  for (TaskItem& task : queue) {
    if (task.id != taskID) continue;
    task.isBookmarked = !task.isBookmarked;
    // The queue has been moved from at this point, so the loop must not go on; hence the return
    // right after it. An unknown id never gets here and publishes nothing.
    setTaskQueue(std::move(queue));
    return;
  }
}

}  // namespace korvantis
