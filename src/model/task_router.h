#pragma once
// Picks an agent for a task text by keywords, when the user lets the program
// choose.
#include "model/local_agent.h"

#include <QList>
#include <QString>
#include <optional>

namespace korvantis {

class TaskRouter {
 public:
  // Each candidate scores 3 per keyword found in the lower-cased text; the
  // highest score wins and ties go to the earlier candidate, so with no match
  // the first candidate wins. Absent only when there are no candidates.
  std::optional<LocalAgent> route(const QString& text, const QList<LocalAgent>& candidates) const;
};

}  // namespace korvantis
