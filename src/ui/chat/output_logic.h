#pragma once
// What the output tab decides without a screen: its search state (owned by
// whoever embeds the tab), the occurrence count, which tasks get a card and
// how long each ran.
#include "model/task_item.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>
#include <optional>

namespace korvantis {

// The search bar's flag and text. The main window owns one for the output
// tab; an embedded output view owns its own.
class OutputSearchState : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  bool isOpen() const { return open_; }
  void setOpen(bool open);
  void toggle() { setOpen(!open_); }
  const QString& text() const { return text_; }
  void setText(const QString& text);

 Q_SIGNALS:
  void openChanged();
  void textChanged();

 private:
  bool open_ = false;
  QString text_;
};

// Non-overlapping, case-insensitive occurrences of `query` in `text`, from
// left to right; 0 for an empty query.
int outputOccurrenceCount(const QString& text, const QString& query);

// The one text the output search counts in: the live display text while the
// selected task is the live one (or there is no selected task), otherwise
// the selected task's output. Two texts are never joined.
QString outputSearchText(const QString& liveText, const std::optional<TaskItem>& selectedTask,
                         const std::optional<QUuid>& liveTaskID);

// The queue's done or failed tasks that have output, oldest first (the
// queue keeps the newest first).
QList<TaskItem> finishedTasksForOutput(const QList<TaskItem>& queue);

// What a finished task's card needs of its output to show its last
// `segments` prose and code segments: a long output from the start of a code
// fence after which at least that many code blocks with something in them
// follow (the lines after a fence are joined and cut into segments as in the
// whole output), otherwise the whole output.
QString outputTailForCard(const QString& text, int segments);

// Whole seconds and "s", with no minutes: "59s", "3600s".
QString elapsedSecondsText(const TaskItem& task, const QDateTime& now);

}  // namespace korvantis
