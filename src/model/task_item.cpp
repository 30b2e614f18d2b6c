/*
 * Stores a task as JSON and works out its times and progress for a moment the caller names.
 * remaining() and displayProgress() both build on elapsed(), and none of the three changes the
 * task, so calls given the same `now` agree with each other. State and phase are stored as their
 * texts, and read() fills in defaults for several missing fields.
 */
#include "task_item.h"

#include "base/dates.h"
#include "base/ids.h"
#include "base/json.h"
#include "model/json_records.h"

#include <algorithm>

namespace korvantis {

using namespace Qt::StringLiterals;

// These texts are what the file holds under "state", and read() also uses them as a default status
// detail. Changing one makes tasks saved with the old text unrecognisable to
// taskStateFromRawValue().
QString taskStateRawValue(TaskState state) {
  switch (state) {
    case TaskState::queued:
      return QStringLiteral("В очереди");
    case TaskState::running:
      return QStringLiteral("В работе");
    case TaskState::done:
      return QStringLiteral("Готово");
    case TaskState::failed:
      break;
  }
  return QStringLiteral("Ошибка");
}

std::optional<TaskState> taskStateFromRawValue(const QString& text) {
  return enumerationFromRawValue<TaskState>(
      text, {TaskState::queued, TaskState::running, TaskState::done, TaskState::failed},
      taskStateRawValue);
}

bool taskStateIsTerminal(TaskState state) {
  return state == TaskState::done || state == TaskState::failed;
}

QString teamTaskPhaseRawValue(TeamTaskPhase phase) {
  switch (phase) {
    case TeamTaskPhase::planning:
      return QStringLiteral("План");
    case TeamTaskPhase::implementation:
      return QStringLiteral("Реализация");
    case TeamTaskPhase::review:
      return QStringLiteral("Ревью");
    case TeamTaskPhase::final:
      break;
  }
  return QStringLiteral("Финал");
}

std::optional<TeamTaskPhase> teamTaskPhaseFromRawValue(const QString& text) {
  return enumerationFromRawValue<TeamTaskPhase>(
      text,
      {TeamTaskPhase::planning, TeamTaskPhase::implementation, TeamTaskPhase::review,
       TeamTaskPhase::final},
      teamTaskPhaseRawValue);
}

// In seconds. A finish time wins over the state; without one, only a running task counts up to
// `now`, and any other has end equal to start and gives 0. A task never started counts from its
// creation. Start 12:00:00.000 and finish 12:00:01.500 give 1.5; an end before the start, as after
// a clock change, gives 0 rather than a negative time.
double TaskItem::elapsed(const QDateTime& now) const {
  const QDateTime start = startedAt.value_or(createdAt);
  QDateTime end = start;
  if (finishedAt)
    end = *finishedAt;
  else if (state == TaskState::running)
    end = now;
  return std::max(0.0, double(start.msecsTo(end)) / 1000.0);
}

std::optional<double> TaskItem::remaining(const QDateTime& now) const {
  // No value means there is nothing to estimate from, while 0 means the estimate is used up: 60 s
  // expected and 75 s elapsed give 0.
  if (state != TaskState::running || !expectedDuration || *expectedDuration <= 0)
    return std::nullopt;
  return std::max(0.0, *expectedDuration - elapsed(now));
}

double TaskItem::displayProgress(const QDateTime& now) const {
  switch (state) {
    case TaskState::done:
    case TaskState::failed:
      return 1.0;
    case TaskState::queued:
      return progress;
    case TaskState::running:
      break;
  }
  // The check for a positive duration also keeps the division below from dividing by zero.
  if (expectedDuration && *expectedDuration > 0) {
    // With 40 s expected, 10 s elapsed give 0.25, and a reported progress of 0.4 lifts that to
    // 0.4. After 60 s the ratio of 1.5 is held at 0.95, so time alone never shows a running task
    // as complete.
    const double estimated = std::clamp(elapsed(now) / *expectedDuration, 0.05, 0.95);
    return std::max(estimated, progress);
  }
  // Without an estimate the reported progress stands, held within bounds: 0 shows as 0.05 and 1.0
  // as 0.92.
  return std::clamp(progress, 0.05, 0.92);
}

QJsonObject TaskItem::toJson() const { return JsonWriter::recordJson(*this); }

std::optional<TaskItem> TaskItem::fromJson(const QJsonObject& object, QString* error) {
  JsonReader r(object);
  return read(r, error);
}

// Written in the order of the keys, as the compact text has them.
void TaskItem::write(JsonWriter& w) const {
  w.record("agent"_L1, agent);
  w.recordList("artifacts"_L1, artifacts);
  w.isoDate("createdAt"_L1, createdAt);
  // An absent optional field leaves its key out altogether, and read() takes the missing key back
  // as absent.
  if (expectedDuration) w.number("expectedDuration"_L1, *expectedDuration);
  if (finishedAt) w.isoDate("finishedAt"_L1, *finishedAt);
  w.uuid("id"_L1, id);
  w.boolean("isBookmarked"_L1, isBookmarked);
  w.string("outputPreview"_L1, outputPreview);
  if (phase) w.string("phase"_L1, teamTaskPhaseRawValue(*phase));
  w.number("progress"_L1, progress);
  if (startedAt) w.isoDate("startedAt"_L1, *startedAt);
  w.string("state"_L1, taskStateRawValue(state));
  w.string("statusDetail"_L1, statusDetail);
  w.string("text"_L1, text);
}

std::optional<TaskItem> TaskItem::read(JsonReader& r, QString* error) {
  TaskItem t;
  t.id = r.uuid(QStringLiteral("id"));
  t.text = r.string(QStringLiteral("text"));
  t.agent = readRecord<LocalAgent>(r, QStringLiteral("agent"));
  t.createdAt = r.isoDate(QStringLiteral("createdAt"));
  t.phase = r.optEnumeration<TeamTaskPhase>(QStringLiteral("phase"), teamTaskPhaseFromRawValue);
  // A task without a state is read as queued. This comes before the status detail, whose default
  // depends on it.
  t.state = r.optEnumeration<TaskState>(QStringLiteral("state"), taskStateFromRawValue)
                .value_or(TaskState::queued);
  t.outputPreview = r.optString(QStringLiteral("outputPreview")).value_or(QString());
  t.artifacts = readRecordList<TaskArtifact>(r, QStringLiteral("artifacts"), QList<TaskArtifact>());
  t.startedAt = r.optIsoDate(QStringLiteral("startedAt"));
  t.finishedAt = r.optIsoDate(QStringLiteral("finishedAt"));
  t.expectedDuration = r.optNumber(QStringLiteral("expectedDuration"));
  // Brought into 0 to 1 here because displayProgress() returns a queued task's progress as it
  // stands.
  t.progress = std::clamp(r.optNumber(QStringLiteral("progress")).value_or(0.0), 0.0, 1.0);
  t.statusDetail = r.optString(QStringLiteral("statusDetail")).value_or(QString());
  // Covers a missing detail and an empty one alike, so a task written with an empty detail comes
  // back with the text of its state.
  if (t.statusDetail.isEmpty()) t.statusDetail = taskStateRawValue(t.state);
  t.isBookmarked = r.optBoolean(QStringLiteral("isBookmarked")).value_or(false);
  return readerResult(r, std::move(t), error);
}

}  // namespace korvantis
