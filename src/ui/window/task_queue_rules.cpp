/*
 * Answers questions about a snapshot of the task queue, which the functions read and leave
 * unchanged. The filters return copies in queue order, and the badge is worked out from its inputs
 * alone. Only TaskQueueWatch remembers anything between calls, so its answer depends on the queues
 * it saw before.
 */
#include "task_queue_rules.h"

#include "theme.h"

namespace korvantis {

QList<TaskItem> withoutFailedTasks(const QList<TaskItem>& queue) {
  QList<TaskItem> kept;
  for (const TaskItem& t : queue)
    if (t.state != TaskState::failed) kept.append(t);
  return kept;
}

QList<TaskItem> withoutFinishedTasks(const QList<TaskItem>& queue) {
  QList<TaskItem> kept;
  for (const TaskItem& t : queue)
    if (!taskStateIsTerminal(t.state)) kept.append(t);
  return kept;
}

std::optional<QUuid> lastTaskIdWithState(const QList<TaskItem>& queue, TaskState state) {
  for (auto it = queue.crbegin(); it != queue.crend(); ++it)
    if (it->state == state) return it->id;
  return std::nullopt;
}

int finishedTaskCount(const QList<TaskItem>& queue) {
  int n = 0;
  for (const TaskItem& t : queue)
    if (taskStateIsTerminal(t.state)) ++n;
  return n;
}

TabBadge tabBadge(ContentViewMainTab tab, const TabBadgeInputs& in) {
  TabBadge b;
  switch (tab) {
    case ContentViewMainTab::chat:
      if (in.chatMessages > 0) b = {TabBadge::Kind::number, in.chatMessages, theme::accent()};
      break;
    case ContentViewMainTab::files:
      if (in.artifacts > 0) b = {TabBadge::Kind::number, in.artifacts, theme::orange()};
      break;
    case ContentViewMainTab::preview:
      if (in.hasPreviewHtml) b = {TabBadge::Kind::indicator, 0, theme::green()};
      break;
    case ContentViewMainTab::history:
      if (in.finishedTasks > 0) b = {TabBadge::Kind::number, in.finishedTasks, theme::violet()};
      break;
    // A tab without a rule, like a count of zero, keeps the default badge of kind none.
    default:
      break;
  }
  return b;
}

std::optional<QUuid> TaskQueueWatch::update(const QList<TaskItem>& queue) {
  QSet<QUuid> now;
  std::optional<QUuid> found;
  for (auto it = queue.crbegin(); it != queue.crend(); ++it) {
    if (it->state != state_) continue;
    now.insert(it->id);
    // The scan goes on after a find, so that older tasks are recorded too. With A and B both newly
    // in the state, B is returned and A is never reported later unless it leaves the state.
    if (!found && !inState_.contains(it->id)) found = it->id;
  }
  // Replacing the set forgets tasks that left the state or the queue, so one that comes back
  // counts as new.
  inState_ = now;
  return found;
}

}  // namespace korvantis
