#pragma once
// What the window reads off the task queue: the clearing menu's filters, the
// history and other tab badges, and the two observers of the main panel.
#include "main_tab.h"
#include "model/task_item.h"

#include <QColor>
#include <QList>
#include <QSet>
#include <QUuid>
#include <optional>

namespace korvantis {

// Keep queued, running and done tasks, in order.
QList<TaskItem> withoutFailedTasks(const QList<TaskItem>& queue);
// Keep only queued and running tasks, in order.
QList<TaskItem> withoutFinishedTasks(const QList<TaskItem>& queue);
// The id of the task nearest the end of the queue with that state.
std::optional<QUuid> lastTaskIdWithState(const QList<TaskItem>& queue, TaskState state);

// The badge of one tab.
struct TabBadge {
  enum class Kind { none, number, indicator };
  Kind kind = Kind::none;
  int count = 0;
  QColor color;
};
struct TabBadgeInputs {
  int chatMessages = 0;
  int artifacts = 0;
  bool hasPreviewHtml = false;
  int finishedTasks = 0;  // done or failed tasks in the queue
  bool operator==(const TabBadgeInputs&) const = default;
};
TabBadge tabBadge(ContentViewMainTab tab, const TabBadgeInputs& inputs);
int finishedTaskCount(const QList<TaskItem>& queue);

// Watches the queue for tasks reaching one state (done or failed). It acts
// once per task that has reached the state since the last look: of those,
// the one nearest the end of the queue. A task that stays in that state
// while the queue changes around it acts no more.
class TaskQueueWatch {
 public:
  explicit TaskQueueWatch(TaskState state) : state_(state) {}
  // The task to act on now, if any.
  std::optional<QUuid> update(const QList<TaskItem>& queue);
  // Takes the tasks in that state as known, acting on none (tasks that were
  // finished before the window looked, or that a restored session brings).
  void acknowledge(const QList<TaskItem>& queue) { update(queue); }

 private:
  TaskState state_;
  QSet<QUuid> inState_;
};

}  // namespace korvantis
