#pragma once
// One queued, running or finished task, with its state, phase and the rules
// from which views show its progress and times.
#include "base/json.h"
#include "model/local_agent.h"
#include "model/task_artifact.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUuid>
#include <optional>

namespace korvantis {

// Stored as the Russian words in both interface languages.
enum class TaskState { queued, running, done, failed };

QString taskStateRawValue(TaskState state);
std::optional<TaskState> taskStateFromRawValue(const QString& text);
bool taskStateIsTerminal(TaskState state);

enum class TeamTaskPhase { planning, implementation, review, final };

QString teamTaskPhaseRawValue(TeamTaskPhase phase);
std::optional<TeamTaskPhase> teamTaskPhaseFromRawValue(const QString& text);

struct TaskItem {
  QUuid id;
  QString text;
  LocalAgent agent;
  QDateTime createdAt;
  std::optional<TeamTaskPhase> phase;
  TaskState state = TaskState::queued;
  QString outputPreview;
  QList<TaskArtifact> artifacts;
  std::optional<QDateTime> startedAt;
  std::optional<QDateTime> finishedAt;
  std::optional<double> expectedDuration;  // seconds
  double progress = 0;                     // 0…1
  QString statusDetail = taskStateRawValue(TaskState::queued);
  bool isBookmarked = false;

  // Seconds the task has run, never negative.
  double elapsed(const QDateTime& now) const;
  // Seconds left by the estimate, or absent when not running or no estimate.
  std::optional<double> remaining(const QDateTime& now) const;
  // The progress to draw, in 0…1.
  double displayProgress(const QDateTime& now) const;

  bool operator==(const TaskItem& other) const = default;

  QJsonObject toJson() const;
  // Tolerant of later keys being missing; strict about malformed ones.
  static std::optional<TaskItem> fromJson(const QJsonObject& object, QString* error = nullptr);
  // The fields, written and read by the one description both of the above use.
  void write(JsonWriter& writer) const;
  static std::optional<TaskItem> read(JsonReader& reader, QString* error = nullptr);
};

}  // namespace korvantis
