/*
 * Holds the output search state and the text rules of the output cards, with no widgets involved.
 * The state's setters store the new value before they signal, so a listener reads the new one, and
 * setting the same value again signals nothing. The other functions work from their arguments
 * alone and keep nothing between calls.
 */
#include "output_logic.h"

#include "base/text.h"

#include <cmath>
#include <vector>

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
  // Without this the loop below would not end: an empty query is found at once and moves `from` by
  // nothing.
  if (query.isEmpty()) return 0;
  int count = 0;
  qsizetype from = 0;
  while (true) {
    const qsizetype at = text.indexOf(query, from, Qt::CaseInsensitive);
    if (at < 0) break;
    ++count;
    // Going on after the whole match keeps matches apart: "aa" is found twice in "aaaa", not three
    // times.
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

QString outputTailForCard(const QString& text, int segments) {
  // Fence lines: where each starts, and whether its block (up to the next
  // fence line) holds more than blanks and is no patch.
  struct Fence {
    qsizetype at;
    bool counts;
  };
  std::vector<Fence> fences;
  for (qsizetype at = 0; at < text.size();) {
    qsizetype end = text.indexOf(QLatin1Char('\n'), at);
    if (end < 0) end = text.size();
    if (isFenceLine(QStringView(text).sliced(at, end - at))) fences.push_back({at, false});
    at = end + 1;
  }
  // Opening fences are the even ones; a block counts when it has something
  // besides blanks and is not a patch.
  int counted = 0;
  // Starts at the last opening fence and goes back pair by pair: 4 fences start at index 2, 5 at
  // index 4 (a block still open, running to the end of the text), none below zero.
  for (qsizetype i = qsizetype(fences.size()) - 1 - (qsizetype(fences.size()) % 2 == 0 ? 1 : 0); i >= 0; i -= 2) {
    const qsizetype open = fences[size_t(i)].at;
    const qsizetype bodyStart = text.indexOf(QLatin1Char('\n'), open);
    if (bodyStart < 0) continue;
    const qsizetype bodyEnd = size_t(i) + 1 < fences.size() ? fences[size_t(i) + 1].at : text.size();
    const QStringView fenceLine = QStringView(text).sliced(open, bodyStart - open);
    const QStringView body = QStringView(text).sliced(bodyStart, std::max<qsizetype>(0, bodyEnd - bodyStart));
    const bool patch = fenceTag(fenceLine).compare(QLatin1String("htmlpatch"), Qt::CaseInsensitive) == 0 ||
                       body.contains(QLatin1String("<!--FIND-->"));
    if (!patch && !body.trimmed().isEmpty()) ++counted;
    // The cut falls on an opening fence, so the fences left keep their opening and closing roles.
    // With three blocks, the middle one blank, and `segments` 2, the tail starts at the first
    // block.
    if (counted >= segments) return open == 0 ? text : text.mid(open);
  }
  return text;
}

QString elapsedSecondsText(const TaskItem& task, const QDateTime& now) {
  // Rounded down: 59.9 seconds show as "59s".
  return QString::number(qint64(std::floor(task.elapsed(now)))) + QLatin1Char('s');
}

}  // namespace korvantis
