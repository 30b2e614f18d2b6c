#include "output_logic.h"

#include <cmath>

namespace korvantis {

void OutputSearchState::setOpen(bool open) {
  if (open_ == open) return;
  open_ = open;
  Q_EMIT openChanged();
}

void OutputSearchState::setText(const QString& text) {
  if (text_ == text) return;
  text_ = text;
  Q_EMIT textChanged();
}

int outputOccurrenceCount(const QString& text, const QString& query) {
  if (query.isEmpty()) return 0;
  int count = 0;
  qsizetype from = 0;
  while (true) {
    const qsizetype at = text.indexOf(query, from, Qt::CaseInsensitive);
    if (at < 0) break;
    ++count;
    from = at + query.size();
  }
  return count;
}

QString outputSearchText(const QString& liveText, const std::optional<TaskItem>& selectedTask,
                         const std::optional<QUuid>& liveTaskID) {
  if (!selectedTask) return liveText;
  if (liveTaskID && *liveTaskID == selectedTask->id) return liveText;
  return selectedTask->outputPreview;
}

QList<TaskItem> finishedTasksForOutput(const QList<TaskItem>& queue) {
  QList<TaskItem> tasks;
  for (auto it = queue.crbegin(); it != queue.crend(); ++it) {
    if ((it->state == TaskState::done || it->state == TaskState::failed) && !it->outputPreview.isEmpty())
      tasks << *it;
  }
  return tasks;
}

QString elapsedSecondsText(const TaskItem& task, const QDateTime& now) {
  return QString::number(qint64(std::floor(task.elapsed(now)))) + QLatin1Char('s');
}

}  // namespace korvantis
