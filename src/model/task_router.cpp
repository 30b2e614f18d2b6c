#include "task_router.h"

namespace korvantis {

std::optional<LocalAgent> TaskRouter::route(const QString& text,
                                            const QList<LocalAgent>& candidates) const {
  if (candidates.isEmpty()) return std::nullopt;
  const QString lowered = text.toLower();
  qsizetype best = 0;
  int bestScore = -1;
  for (qsizetype i = 0; i < candidates.size(); ++i) {
    int score = 0;
    // Keywords are matched as given: one with a capital letter never matches.
    for (const QString& keyword : candidates[i].keywords)
      if (lowered.contains(keyword, Qt::CaseSensitive)) score += 3;
    if (score > bestScore) {  // strictly greater: ties keep the earlier candidate
      best = i;
      bestScore = score;
    }
  }
  return candidates[best];
}

}  // namespace korvantis
