#pragma once
// The diff lines of a patch applied from a chat message, with the time of
// applying. Held in memory only.
#include <QDateTime>
#include <QList>
#include <QString>

namespace korvantis {

struct PatchHighlight {
  struct DiffLine {
    enum class Kind { removed, added, context };
    Kind kind = Kind::context;
    QString text;
    bool operator==(const DiffLine& other) const = default;
  };

  QList<DiffLine> diffLines;
  QDateTime appliedAt;

  bool operator==(const PatchHighlight& other) const = default;
};

}  // namespace korvantis
