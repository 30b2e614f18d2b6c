#pragma once
// A task for the window's tests: a new id, the first built-in agent.
#include "base/ids.h"
#include "model/task_item.h"

namespace korvantis::test {

inline TaskItem windowTask(TaskState state, const QString& text,
                           const QDateTime& createdAt = QDateTime::currentDateTimeUtc()) {
  TaskItem t;
  t.id = newUuid();
  t.text = text;
  t.state = state;
  t.agent = LocalAgent::builtInAgents().first();
  t.createdAt = createdAt;
  return t;
}

}  // namespace korvantis::test
